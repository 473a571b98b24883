// Hands posted jobs to a set of worker threads through a dispatcher thread,
// growing the set (up to a bound) when every worker is busy.
#pragma once

#include "tools/IGlobalTools.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

class CThreadPools final : public IGlobalTools::IThreadPools {
 public:
  // processors: logical processor count (0: ask the system).
  explicit CThreadPools(unsigned processors = 0);

  bool Post(IGlobalTools::IThreadJob* job) override;
  bool Start() override;
  bool Stop() override;
  void Release() override;

  size_t WorkerCount();
  size_t MaxWorkers() const { return max_workers_; }

 private:
  struct Worker;
  ~CThreadPools() override = default;

  Worker* StartWorker();
  void DispatcherLoop();
  bool Dispatch(bool grow);
  void WorkerLoop(Worker* worker);
  void ReturnIdle(Worker* worker);

  const size_t initial_workers_;
  const size_t max_workers_;

  std::mutex worker_lock_;  // guards all_workers_
  std::list<Worker*> all_workers_;
  std::mutex queue_lock_;   // guards jobs_, idle_workers_, signals_, stop_, started_
  std::list<Worker*> idle_workers_;
  std::deque<IGlobalTools::IThreadJob*> jobs_;
  std::condition_variable dispatch_wake_;
  std::condition_variable worker_returned_;
  size_t signals_ = 0;
  bool stop_ = false;
  bool started_ = false;
  std::thread dispatcher_;
};
