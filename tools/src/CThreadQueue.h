// Runs posted jobs one after another, in posting order, on one worker thread.
#pragma once

#include "tools/IGlobalTools.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class CThreadQueue final : public IGlobalTools::IThreadQueue {
 public:
  bool Start() override;
  void Stop() override;
  // Outside Start..Stop the job is refused and released unrun.
  void Post(IGlobalTools::IThreadJob* job) override;
  void Release() override;

 private:
  ~CThreadQueue() override = default;
  void WorkerLoop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<IGlobalTools::IThreadJob*> jobs_;
  std::thread worker_;
  bool running_ = false;
  bool stop_ = false;
};
