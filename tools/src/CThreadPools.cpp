/*
 * Moves jobs from callers to worker threads through one dispatcher. Post queues a job and raises
 * signals_; the dispatcher uses up one signal at a time and hands the front job to an idle worker,
 * which runs and releases it and then goes back on the idle list. Where several locks are held,
 * the order is queue_lock_, worker_lock_, then a worker's own lock; another order can deadlock.
 * Stop ends the dispatcher before the workers, so no job reaches a worker that has left.
 */
#include "CThreadPools.h"

#include "platform/clock.h"

#include <cstdio>

// One thread and its one-job mailbox, with lock guarding stop and job. Once the thread runs, the
// Worker may be deleted only after a join.
struct CThreadPools::Worker {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  IGlobalTools::IThreadJob* job = nullptr;
  std::thread thread;
  unsigned runs = 0;
};

namespace {
unsigned processor_count(unsigned given) {
  if (given != 0) return given;
  const unsigned system = std::thread::hardware_concurrency();
  return system != 0 ? system : 1;
}
// Growth stops at this many times the starting set, so a flood of blocking
// jobs cannot start threads without end.
constexpr size_t kGrowthFactor = 4;
}  // namespace

// With 4 processors the set starts at 4 * 2 + 2 = 10 workers and may grow to 40. initial_workers_
// must stay declared before max_workers_, which is computed from it.
CThreadPools::CThreadPools(unsigned processors)
    : initial_workers_(processor_count(processors) * 2 + 2), max_workers_(initial_workers_ * kGrowthFactor) {}

size_t CThreadPools::WorkerCount() {
  std::lock_guard<std::mutex> guard(worker_lock_);
  return all_workers_.size();
}

CThreadPools::Worker* CThreadPools::StartWorker() {
  Worker* worker = new Worker;
  try {
    worker->thread = std::thread(&CThreadPools::WorkerLoop, this, worker);
  } catch (const std::system_error&) {
    delete worker;
    return nullptr;
  }
  return worker;
}

bool CThreadPools::Start() {
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    if (started_) return true;
  }
  for (size_t i = 0; i < initial_workers_; ++i) {
    Worker* worker = StartWorker();
    if (worker == nullptr) continue;
    std::lock_guard<std::mutex> queue_guard(queue_lock_);
    std::lock_guard<std::mutex> worker_guard(worker_lock_);
    all_workers_.push_back(worker);
    idle_workers_.push_back(worker);
  }
  bool started = false;
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    if (!idle_workers_.empty()) {
      stop_ = false;
      signals_ = 0;
      try {
        dispatcher_ = std::thread(&CThreadPools::DispatcherLoop, this);
        started_ = started = true;
      } catch (const std::system_error&) {
      }
    }
  }
  if (!started) Stop();
  return true;
}

// On false the job was not taken and stays the caller's to release; on true the pool releases it,
// run or not.
bool CThreadPools::Post(IGlobalTools::IThreadJob* job) {
  std::lock_guard<std::mutex> guard(queue_lock_);
  if (!started_ || stop_) return false;
  jobs_.push_back(job);
  ++signals_;
  dispatch_wake_.notify_one();
  return true;
}

void CThreadPools::DispatcherLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(queue_lock_);
      dispatch_wake_.wait(guard, [this] { return signals_ > 0 || stop_; });
      if (signals_ == 0) return;  // a waiting job takes precedence over stop
      --signals_;
    }
    if (Dispatch(false)) continue;
    // A busy worker may finish during this pause, which saves starting another thread.
    platform::sleep_ms(300);
    while (!Dispatch(true)) {
      // At the growth bound: wait for a worker to come back.
      std::unique_lock<std::mutex> guard(queue_lock_);
      // The job stays at the front of jobs_, where Stop finds it and releases it unrun.
      if (stop_) break;
      worker_returned_.wait(guard, [this] { return stop_ || !idle_workers_.empty(); });
    }
  }
}

// True means the signal is used up, even if there was no job to hand out; false leaves the job at
// the front for another try.
bool CThreadPools::Dispatch(bool grow) {
  std::lock_guard<std::mutex> queue_guard(queue_lock_);
  std::lock_guard<std::mutex> worker_guard(worker_lock_);
  if (jobs_.empty()) return true;
  IGlobalTools::IThreadJob* job = jobs_.front();
  if (job == nullptr) {
    jobs_.pop_front();
    return true;
  }
  Worker* worker = nullptr;
  if (!idle_workers_.empty()) {
    worker = idle_workers_.front();
    idle_workers_.pop_front();
  } else if (grow && all_workers_.size() < max_workers_) {
    std::printf("get free thread fail, new a thread to execute job \r\n");
    std::fflush(stdout);
    worker = StartWorker();
    if (worker == nullptr) return false;
    all_workers_.push_back(worker);
  } else {
    if (!grow) {
      std::printf("get free thread fail \r\n");
      std::fflush(stdout);
    }
    return false;
  }
  jobs_.pop_front();
  {
    std::lock_guard<std::mutex> guard(worker->lock);
    worker->job = job;
  }
  worker->wake.notify_one();
  return true;
}

void CThreadPools::WorkerLoop(Worker* worker) {
  for (;;) {
    IGlobalTools::IThreadJob* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(worker->lock);
      worker->wake.wait(guard, [worker] { return worker->stop || worker->job != nullptr; });
      if (worker->job == nullptr) return;  // a handed-out job is run before stopping
      job = worker->job;
      ++worker->runs;
    }
    job->Run();
    job->Release();
    {
      std::lock_guard<std::mutex> guard(worker->lock);
      // Clear the job before going idle: an idle worker can be given its next job at once, and a
      // later clear would wipe that out. The worker's lock is dropped first to keep the lock
      // order.
      worker->job = nullptr;
    }
    ReturnIdle(worker);
  }
}

void CThreadPools::ReturnIdle(Worker* worker) {
  std::lock_guard<std::mutex> guard(queue_lock_);
  idle_workers_.push_back(worker);
  worker_returned_.notify_all();
}

// Must not be called from a job, since it joins the thread that job runs on.
bool CThreadPools::Stop() {
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    stop_ = true;
  }
  dispatch_wake_.notify_all();
  worker_returned_.notify_all();
  if (dispatcher_.joinable()) dispatcher_.join();

  std::list<Worker*> workers;
  {
    std::lock_guard<std::mutex> guard(worker_lock_);
    workers = all_workers_;
  }
  // No pool lock is held here: a worker finishing its job must get back on
  // the idle list.
  for (Worker* worker : workers) {
    {
      std::lock_guard<std::mutex> guard(worker->lock);
      worker->stop = true;
    }
    worker->wake.notify_one();
    worker->thread.join();
  }

  std::deque<IGlobalTools::IThreadJob*> left;
  {
    std::lock_guard<std::mutex> queue_guard(queue_lock_);
    std::lock_guard<std::mutex> worker_guard(worker_lock_);
    for (Worker* worker : all_workers_) delete worker;
    all_workers_.clear();
    idle_workers_.clear();
    left.swap(jobs_);
    signals_ = 0;
    started_ = false;
  }
  for (IGlobalTools::IThreadJob* job : left) {
    if (job != nullptr) job->Release();
  }
  return true;
}

// Stop must come first after a successful Start, because destroying a std::thread that is still
// joinable terminates the process.
void CThreadPools::Release() { delete this; }
