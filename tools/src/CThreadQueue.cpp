/*
 * Runs jobs on a single thread, with lock_ guarding the queue and both flags. Post takes over the
 * job in every case, and Stop lets the running job finish, joins the thread and then releases what
 * is left.
 */
#include "CThreadQueue.h"

bool CThreadQueue::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (running_) return true;
  stop_ = false;
  try {
    worker_ = std::thread(&CThreadQueue::WorkerLoop, this);
  } catch (const std::system_error&) {
    return false;
  }
  running_ = true;
  return true;
}

void CThreadQueue::Post(IGlobalTools::IThreadJob* job) {
  if (job == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ && !stop_) {
      jobs_.push_back(job);
      wake_.notify_one();
      return;
    }
  }
  // A refused job is released outside the lock, so its Release may call back into the queue.
  job->Release();
}

void CThreadQueue::WorkerLoop() {
  for (;;) {
    IGlobalTools::IThreadJob* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;  // stop wins over waiting jobs; Stop releases them
      job = jobs_.front();
      jobs_.pop_front();
    }
    job->Run();
    job->Release();
  }
}

void CThreadQueue::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return;
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  std::deque<IGlobalTools::IThreadJob*> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(jobs_);
    // Until this is cleared, stop_ makes Post refuse jobs, so none can slip in behind the swap.
    running_ = false;
  }
  for (IGlobalTools::IThreadJob* job : left) job->Release();
}

void CThreadQueue::Release() { delete this; }
