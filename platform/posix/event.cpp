/*
 * Implements an event as a flag under a mutex, with a condition variable to wake waiters. Setting
 * raises the flag, and since a wait tests it before sleeping, an earlier set is not missed.
 */
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

struct Event::Impl {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
  bool manual_reset = false;
};

Event::Event(bool manual_reset) : impl_(new Impl) { impl_->manual_reset = manual_reset; }
Event::Event(bool manual_reset, const char*) : Event(manual_reset) {}
Event::~Event() = default;

void Event::set() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->signalled = true;
  }
  impl_->changed.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->signalled = false;
}

bool Event::wait_real(uint32_t milliseconds) {
  std::unique_lock<std::mutex> guard(impl_->lock);
  if (!impl_->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return impl_->signalled; })) {
    return false;
  }
  // Cleared under the same lock, so one set releases one waiter although notify_all wakes them
  // all.
  if (!impl_->manual_reset) impl_->signalled = false;
  return true;
}

}  // namespace platform
