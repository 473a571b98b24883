// The worker's thread. On Windows it is a plain system thread: a thread of
// the C++ runtime would return through code inside this library, which is
// gone once the library is unloaded.
#pragma once

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool start(void (*body)());
  // After the body reported that it stopped: waits a bounded time for the
  // thread to be out of this library's code, then lets go of it. Never a
  // join without limit, so it is safe under the loader lock.
  void release();
  // Lets go of a thread that did not stop: left running when its body
  // started; on Windows, a thread whose body never started (the loader
  // holds new threads back while it loads and unloads libraries) is ended,
  // since it would otherwise start in code that is gone.
  void abandon(bool body_started);

 private:
  void* handle_ = nullptr;
};
