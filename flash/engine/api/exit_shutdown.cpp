#include "exit_shutdown.h"

#include "library.h"

#ifndef _WIN32
#include <cstdlib>
#include <mutex>

namespace {

void shut_down() {
  if (library_attached()) library_detach();
}

}  // namespace

void library_shut_down_before_exit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(shut_down); });
}
#else
void library_shut_down_before_exit() {}
#endif
