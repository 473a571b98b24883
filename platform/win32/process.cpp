/*
 * Gives the current process and thread ids, the path of the running program and the local time.
 * The path functions return an empty value when the path cannot be read or does not fit.
 */
#include "platform/process.h"

#include <windows.h>

namespace platform {

uint32_t process_id() { return GetCurrentProcessId(); }
uint32_t thread_id() { return GetCurrentThreadId(); }

std::string module_file_name() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A cut path reports a length of MAX_PATH, so only shorter lengths are complete.
  return (length > 0 && length < MAX_PATH) ? std::string(buffer, length) : std::string();
}

std::filesystem::path module_file_path() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return (length > 0 && length < MAX_PATH) ? std::filesystem::path(std::wstring(buffer, length))
                                          : std::filesystem::path();
}

LocalTime local_time_now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The values are filled in by position, starting with the month, so their order must match the
  // fields of LocalTime.
  return LocalTime{now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace platform
