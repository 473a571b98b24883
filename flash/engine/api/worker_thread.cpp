#include "worker_thread.h"

#ifdef _WIN32
#include <windows.h>

namespace {

DWORD WINAPI run_body(LPVOID body) {
  reinterpret_cast<void (*)()>(body)();
  return 0;
}

}  // namespace

bool WorkerThread::start(void (*body)()) {
  handle_ = CreateThread(nullptr, 0, run_body, reinterpret_cast<LPVOID>(body), 0, nullptr);
  return handle_ != nullptr;
}

void WorkerThread::release() {
  if (handle_ == nullptr) return;
  // Under the loader lock the thread's end waits for that lock, inside the
  // system's code; either way it has left ours.
  WaitForSingleObject(handle_, 110);
  CloseHandle(handle_);
  handle_ = nullptr;
}

void WorkerThread::abandon(bool body_started) {
  if (handle_ == nullptr) return;
  if (!body_started) TerminateThread(handle_, 0);
  CloseHandle(handle_);
  handle_ = nullptr;
}

#else
#include <thread>

bool WorkerThread::start(void (*body)()) {
  handle_ = new std::thread(body);
  return true;
}

void WorkerThread::release() {
  auto* thread = static_cast<std::thread*>(handle_);
  if (thread == nullptr) return;
  thread->join();  // it has stopped: the join ends at once
  delete thread;
  handle_ = nullptr;
}

void WorkerThread::abandon(bool) {
  auto* thread = static_cast<std::thread*>(handle_);
  if (thread == nullptr) return;
  thread->detach();
  delete thread;
  handle_ = nullptr;
}
#endif
