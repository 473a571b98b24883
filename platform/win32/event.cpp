/*
 * Wraps a Windows event, with or without a name, that starts unsignalled. With manual_reset it
 * stays set until reset(); otherwise a successful wait clears it.
 */
#include "platform/event.h"

#include <windows.h>

namespace platform {

struct Event::Impl {
  HANDLE handle = nullptr;
};

Event::Event(bool manual_reset) : impl_(new Impl) {
  impl_->handle = CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr);
}

// If the name already exists, the system opens that event and ignores the reset mode given here.
Event::Event(bool manual_reset, const char* name) : impl_(new Impl) {
  impl_->handle = CreateEventA(nullptr, manual_reset ? TRUE : FALSE, FALSE, name);
}

Event::~Event() {
  if (impl_->handle != nullptr) CloseHandle(impl_->handle);
}

void Event::set() { SetEvent(impl_->handle); }
void Event::reset() { ResetEvent(impl_->handle); }

bool Event::wait_real(uint32_t milliseconds) {
  return WaitForSingleObject(impl_->handle, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace platform
