/*
 * Wraps a named Windows mutex that separate processes can share, counting how often this object
 * has acquired it. Each successful wait needs one release, and close, which also runs on
 * destruction and before a new create, makes up any that are left.
 */
#include "platform/named_mutex.h"

#include <windows.h>

namespace platform {

struct NamedMutex::Impl {
  HANDLE handle = nullptr;
  int owned = 0;
};

NamedMutex::NamedMutex() : impl_(new Impl) {}
NamedMutex::~NamedMutex() { close(); }

bool NamedMutex::create(const std::string& name, bool& already_existed) {
  close();
  impl_->handle = CreateMutexA(nullptr, FALSE, name.c_str());
  // Opening an existing mutex also succeeds, and only the last error tells the two cases apart, so
  // it is read before any other call can change it.
  already_existed = impl_->handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return impl_->handle != nullptr;
}

bool NamedMutex::is_open() const { return impl_->handle != nullptr; }

void NamedMutex::close() {
  if (impl_->handle == nullptr) return;
  while (impl_->owned > 0) release();
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

MutexWait NamedMutex::wait(uint32_t timeout_ms) {
  if (impl_->handle == nullptr) return MutexWait::failed;
  switch (WaitForSingleObject(impl_->handle, timeout_ms == kWaitForever ? INFINITE : timeout_ms)) {
    case WAIT_OBJECT_0: ++impl_->owned; return MutexWait::acquired;
    // The previous owner ended without releasing. The caller owns the mutex now, so it is counted,
    // but the data it guards may be half changed.
    case WAIT_ABANDONED: ++impl_->owned; return MutexWait::abandoned;
    case WAIT_TIMEOUT: return MutexWait::timed_out;
    default: return MutexWait::failed;
  }
}

// Windows lets only the owning thread release a mutex, so this and close belong on the thread that
// waited. After two waits, two releases are needed before others can get in.
void NamedMutex::release() {
  if (impl_->handle == nullptr || impl_->owned == 0) return;
  --impl_->owned;
  ReleaseMutex(impl_->handle);
}

}  // namespace platform
