/*
 * Applies access and modification times, given in 100-nanosecond units since 1601, and the
 * read-only attribute to a file; the creation time is ignored.
 */
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

timespec to_timespec(uint64_t file_time) {
  const int64_t since_unix = static_cast<int64_t>(file_time - kUnixEpochAsFileTime);
  int64_t seconds = since_unix / 10000000;
  int64_t rest = since_unix % 10000000;
  // Division truncates toward zero, but tv_nsec must not be negative: one unit before 1970 gives 0
  // and -1, which becomes second -1 and 999999900 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  timespec value{};
  value.tv_sec = static_cast<time_t>(seconds);
  value.tv_nsec = static_cast<long>(rest * 100);
  return value;
}

}  // namespace

bool set_file_times(const std::filesystem::path& path, uint64_t /*create*/, uint64_t access, uint64_t modify) {
  const timespec times[2] = {to_timespec(access), to_timespec(modify)};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool set_file_attributes(const std::filesystem::path& path, uint32_t attributes) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  mode_t mode = status.st_mode & 07777;
  if (attributes & kAttributeReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    // Only the owner regains write permission; group and others stay as they were.
    mode |= S_IWUSR;
  }
  return chmod(path.c_str(), mode) == 0;
}

}  // namespace platform
