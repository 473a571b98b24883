// Queue and pool: every job is Run then Released exactly once, or Released
// alone when discarded; none is lost or run after Stop.
#include "CThreadPools.h"
#include "CThreadQueue.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Shared record of what happened to each job.
struct Journal {
  // Guards the vectors while jobs may still run. The tests read them without it only after Stop
  // has returned.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> run_order;
  std::vector<int> runs;
  std::vector<int> releases;
  std::vector<int> released_unrun;
  // Runs parallel to run_order: entry i is the thread that ran job run_order[i].
  std::vector<std::thread::id> threads;
  // Open by default, so jobs pass straight through. A test shuts it before posting to hold workers
  // inside Run.
  std::atomic<bool> gate_open{true};
  std::atomic<int> running{0};

  explicit Journal(size_t jobs) : runs(jobs), releases(jobs), released_unrun(jobs) {}
  void open_gate() {
    gate_open = true;
    changed.notify_all();
  }
  // Use this only with the gate shut: with it open, a job raises and lowers the count without
  // giving up the lock, so a waiter never sees it. The time limit turns a stall into a failed
  // assertion instead of a hang.
  bool wait_running(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return running >= count; });
  }
};

// Must be made with new, because Release deletes it, and the journal must outlive it.
class RecordingJob final : public IGlobalTools::IThreadJob {
 public:
  RecordingJob(Journal& journal, int index) : journal_(journal), index_(index) {}
  void Run() override {
    {
      std::unique_lock<std::mutex> guard(journal_.lock);
      ++journal_.runs[index_];
      journal_.run_order.push_back(index_);
      journal_.threads.push_back(std::this_thread::get_id());
      ++journal_.running;
      journal_.changed.notify_all();
      // Waiting gives up the lock, which lets other jobs enter Run and be counted as running at
      // the same time.
      journal_.changed.wait(guard, [this] { return journal_.gate_open.load(); });
      --journal_.running;
    }
    // Set only once the job has passed the gate. A Release arriving while Run still waits would
    // count as unrun, and the sum in expect_each_job_finished_once would be 2.
    ran_ = true;
  }
  void Release() override {
    {
      std::lock_guard<std::mutex> guard(journal_.lock);
      ++journal_.releases[index_];
      if (!ran_) ++journal_.released_unrun[index_];
      journal_.changed.notify_all();
    }
    // The object is gone after this, so no member may be used below it.
    delete this;
  }

 private:
  Journal& journal_;
  int index_;
  bool ran_ = false;
};

// Call it after Stop, as it reads without the lock. A job that ran gives 1 + 0 and a discarded one
// 0 + 1; a lost job gives 0 + 0 and one run twice gives 2.
void expect_each_job_finished_once(Journal& journal) {
  for (size_t i = 0; i < journal.runs.size(); ++i) {
    EXPECT_EQ(journal.releases[i], 1) << "job " << i;
    EXPECT_LE(journal.runs[i], 1) << "job " << i;
    EXPECT_EQ(journal.runs[i] + journal.released_unrun[i], 1) << "job " << i << " ran or was discarded";
  }
}

TEST(ThreadQueue, RunsJobsInPostingOrderOnOneThread) {
  Journal journal(3);
  auto* queue = new CThreadQueue();
  ASSERT_TRUE(queue->Start());
  for (int i = 0; i < 3; ++i) queue->Post(new RecordingJob(journal, i));
  {
    std::unique_lock<std::mutex> guard(journal.lock);
    // Waits for the last job's release before stopping, since Stop discards jobs still queued.
    ASSERT_TRUE(journal.changed.wait_for(guard, std::chrono::seconds(10), [&] {
      return journal.releases[2] == 1;
    }));
  }
  queue->Stop();
  queue->Release();
  EXPECT_EQ(journal.run_order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(journal.threads[0], journal.threads[1]);
  EXPECT_EQ(journal.threads[1], journal.threads[2]);
  EXPECT_NE(journal.threads[0], std::this_thread::get_id());
  expect_each_job_finished_once(journal);
}

TEST(ThreadQueue, StopFinishesTheRunningJobAndDiscardsTheRest) {
  Journal journal(4);
  // Shut before the first post, so job 0 stays in Run and jobs 1 to 3 queue behind it.
  journal.gate_open = false;
  auto* queue = new CThreadQueue();
  ASSERT_TRUE(queue->Start());
  for (int i = 0; i < 4; ++i) queue->Post(new RecordingJob(journal, i));
  ASSERT_TRUE(journal.wait_running(1));
  // Stop waits for the running job, so another thread has to open the gate. The delay lets Stop
  // begin first; with the gate open earlier, the worker could go on to job 1. Keep fatal
  // assertions out of the lines before join: leaving with a joinable thread ends the process.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    journal.open_gate();
  });
  queue->Stop();
  opener.join();
  EXPECT_EQ(journal.runs[0], 1);
  EXPECT_EQ(journal.releases[0], 1) << "the running job ends before Stop returns";
  EXPECT_EQ(journal.released_unrun[1] + journal.released_unrun[2] + journal.released_unrun[3], 3);
  expect_each_job_finished_once(journal);
  queue->Release();
}

// The queue takes over a job even when it cannot run it, and releases it itself. The pool instead
// returns false and leaves the job to the caller.
TEST(ThreadQueue, PostOutsideStartAndStopReleasesTheJobUnrun) {
  Journal journal(2);
  auto* queue = new CThreadQueue();
  queue->Post(new RecordingJob(journal, 0));
  ASSERT_TRUE(queue->Start());
  queue->Stop();
  queue->Post(new RecordingJob(journal, 1));
  queue->Release();
  EXPECT_EQ(journal.released_unrun, (std::vector<int>{1, 1}));
  expect_each_job_finished_once(journal);
}

TEST(ThreadPools, StartsTwicetheProcessorsPlusTwoWorkers) {
  auto* pool = new CThreadPools(4);
  ASSERT_TRUE(pool->Start());
  // The constructor's 4 stands for the processor count: 2 * 4 + 2 = 10.
  EXPECT_EQ(pool->WorkerCount(), 10u);
  pool->Stop();
  EXPECT_EQ(pool->WorkerCount(), 0u);
  pool->Release();
}

TEST(ThreadPools, PostIsRefusedBeforeStartAndAfterStop) {
  Journal journal(1);
  auto* pool = new CThreadPools(1);
  RecordingJob* job = new RecordingJob(journal, 0);
  EXPECT_FALSE(pool->Post(job));
  ASSERT_TRUE(pool->Start());
  pool->Stop();
  // The same job can be offered again because the first refusal did not release it.
  EXPECT_FALSE(pool->Post(job));
  pool->Release();
  EXPECT_EQ(journal.releases[0], 0) << "a refused job stays the caller's";
  job->Release();
}

TEST(ThreadPools, GrowsAfterThePauseWhenEveryWorkerIsBusy) {
  k270test::FakeClock clock;
  Journal journal(5);
  journal.gate_open = false;
  auto* pool = new CThreadPools(1);  // 4 workers
  ASSERT_TRUE(pool->Start());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool->Post(new RecordingJob(journal, i)));
  // All four workers must be held at the gate before the fifth post, or a free one would take that
  // job and the pool would not grow.
  ASSERT_TRUE(journal.wait_running(4));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(pool->Post(new RecordingJob(journal, 4)));
  ASSERT_TRUE(journal.wait_running(5));
  // Read only once the fifth job runs, when both messages, the failed search and the new thread,
  // have been printed.
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pool->WorkerCount(), 5u);
  EXPECT_GE(clock.slept_ms(), 300u);
  EXPECT_EQ(output, "get free thread fail \r\nget free thread fail, new a thread to execute job \r\n");
  journal.open_gate();
  pool->Stop();
  pool->Release();
  expect_each_job_finished_once(journal);
}

TEST(ThreadPools, GrowthStopsAtItsBoundAndWaitingJobsStillRun) {
  k270test::FakeClock clock;
  auto* pool = new CThreadPools(1);
  // Three jobs more than the pool may have workers, so with the gate shut three must wait for a
  // worker to come free. The pool is made before the journal because it supplies this number.
  const int jobs = static_cast<int>(pool->MaxWorkers()) + 3;
  Journal journal(static_cast<size_t>(jobs));
  journal.gate_open = false;
  ASSERT_TRUE(pool->Start());
  for (int i = 0; i < jobs; ++i) ASSERT_TRUE(pool->Post(new RecordingJob(journal, i)));
  ASSERT_TRUE(journal.wait_running(static_cast<int>(pool->MaxWorkers())));
  EXPECT_EQ(pool->WorkerCount(), pool->MaxWorkers());
  journal.open_gate();
  {
    std::unique_lock<std::mutex> guard(journal.lock);
    // Every job has to be released before Stop is called, or the waiting ones could be discarded
    // and run_order would come up short.
    ASSERT_TRUE(journal.changed.wait_for(guard, std::chrono::seconds(10), [&] {
      int total = 0;
      for (int r : journal.releases) total += r;
      return total == jobs;
    }));
  }
  pool->Stop();
  pool->Release();
  EXPECT_EQ(static_cast<int>(journal.run_order.size()), jobs);
  expect_each_job_finished_once(journal);
}

TEST(ThreadPools, StopRunsHandedOutJobsAndDiscardsQueuedOnes) {
  k270test::FakeClock clock;
  constexpr int kJobs = 40;
  Journal journal(kJobs);
  journal.gate_open = false;
  auto* pool = new CThreadPools(1);
  ASSERT_TRUE(pool->Start());
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(pool->Post(new RecordingJob(journal, i)));
  // Four workers exist from the start, so this count is reached whether or not the pool has grown.
  // How many of the 40 jobs run is left open; only the single ending of each is checked.
  ASSERT_TRUE(journal.wait_running(4));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    journal.open_gate();
  });
  pool->Stop();
  opener.join();
  // Taken after Stop and compared again after Release, so a job run late by a leftover worker
  // would show.
  const size_t ran_before_return = journal.run_order.size();
  pool->Release();
  EXPECT_EQ(journal.run_order.size(), ran_before_return) << "nothing runs after Stop";
  expect_each_job_finished_once(journal);
}

}  // namespace
