/*
 * Logs every notice, then on Windows also shows it as a box if the process has a visible window
 * station.
 */
#include "notice_box.h"

#include "util_log.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os_info.h"
#endif

namespace {

#ifdef _WIN32
bool interactive_window_station() {
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
  // With no buffer the call returns the size needed, so any set variable, even "0", gives nonzero
  // and turns boxes off.
  return (flags.dwFlags & WSF_VISIBLE) != 0 && GetEnvironmentVariableA("K270_NO_MESSAGE_BOXES", nullptr, 0) == 0;
}
#endif

}  // namespace

void notice_box(const char* text) {
  log_message(1, 0, "%s\n", text);
#ifdef _WIN32
  if (interactive_window_station()) platform::show_message_box(text, "Download DLL");
#endif
}
