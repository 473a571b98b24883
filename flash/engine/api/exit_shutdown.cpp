#include "exit_shutdown.h"

#include "library.h"

#ifndef _WIN32
#include <mutex>

// The handler belongs to the module it is in (the shared object, or the
// program the library is linked into): an unload runs it and takes it off
// the process's list, so it never runs in unmapped code. Plain atexit does
// the same, but interposers may register it for the process instead.
extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* module);

namespace {

void shut_down(void*) {
  if (library_attached()) library_detach();
}

}  // namespace

void library_shut_down_before_exit() {
  static std::once_flag registered;
  std::call_once(registered, [] { __cxa_atexit(shut_down, nullptr, &__dso_handle); });
}
#else
void library_shut_down_before_exit() {}
#endif
