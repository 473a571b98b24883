/*
 * Sets the times and attributes of an existing file by path and reports failure as false. Times
 * are 64-bit FILETIME values, which are split into two halves for the system call.
 */
#include "platform/file_stamp.h"

#include <windows.h>

namespace platform {

namespace {

// The low 32 bits and the high 32 bits go to separate fields: 0x0000000100000002 gives low 2 and
// high 1.
FILETIME to_file_time(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

}  // namespace

bool set_file_times(const std::filesystem::path& path, uint64_t create, uint64_t access, uint64_t modify) {
  // The backup flag lets the same call open a directory too.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME created = to_file_time(create);
  const FILETIME accessed = to_file_time(access);
  const FILETIME modified = to_file_time(modify);
  const bool done = SetFileTime(file, &created, &accessed, &modified) != FALSE;
  CloseHandle(file);
  return done;
}

bool set_file_attributes(const std::filesystem::path& path, uint32_t attributes) {
  // The directory bit is not settable; a file without other bits is "normal".
  DWORD bits = attributes & ~static_cast<DWORD>(kAttributeDirectory);
  // With the directory bit alone, nothing is left after the mask, so the normal attribute is set.
  if (bits == 0) bits = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(path.c_str(), bits) != FALSE;
}

}  // namespace platform
