/*
 * Reports the process and thread ids, the path of the running executable and the local time.
 */
#include "platform/process.h"

#include <climits>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t process_id() { return static_cast<uint32_t>(getpid()); }
uint32_t thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::string module_file_name() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length; failure gives an
  // empty path.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::filesystem::path module_file_path() { return std::filesystem::path(module_file_name()); }

LocalTime local_time_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_mon counts from zero, so January becomes 1.
  return LocalTime{parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace platform
