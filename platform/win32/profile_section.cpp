#include "platform/profile_section.h"

#include <windows.h>

namespace platform {

namespace {
constexpr DWORD kLargestBuffer = 16u << 20;
}

std::vector<std::string> profile_section(const std::string& file, const char* section) {
  std::vector<char> buffer;
  DWORD length = 0;
  // The call answers size - 2 when the section was cut; a section that just
  // fits can answer the same, so a bigger buffer settles it.
  for (DWORD size = 8192;; size *= 2) {
    buffer.assign(size, '\0');
    length = GetPrivateProfileSectionA(section, buffer.data(), size, file.c_str());
    if (length + 2 < size || size >= kLargestBuffer) break;
  }
  std::vector<std::string> entries;
  std::string entry;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] != '\0') {
      entry += buffer[i];
      continue;
    }
    entries.push_back(entry);
    entry.clear();
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

}  // namespace platform
