#include "platform/os_info.h"
#include "platform/stand_in_root.h"

#include <cstdio>
#include <sys/utsname.h>

namespace platform {

// Platform id 0: not one of the Windows families, so callers print numbers.
bool os_version(OsVersion& out) {
  struct utsname name {};
  if (uname(&name) != 0) return false;
  out = OsVersion{};
  std::sscanf(name.release, "%lu.%lu.%lu", &out.major, &out.minor, &out.build);
  return true;
}

// Linux files carry no version resources.
bool file_version(const char*, FileVersion&) { return false; }
bool file_version_string(const char*, const char*, std::string&) { return false; }

// The stand-in system folder lies below the stand-in root.
std::string system_folder() { return stand_in_root() + "/system32"; }

std::string windows_folder() {
  const std::string root = stand_in_root();
  return root.empty() ? std::string() : root + "/windows";
}

std::filesystem::path windows_folder_path() { return std::filesystem::path(windows_folder()); }

// Windows error codes have no Linux table.
bool system_error_text(uint32_t, std::string&) { return false; }

void show_message_box(const char* text, const char* caption) {
  std::fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
}

}  // namespace platform
