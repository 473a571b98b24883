#include "platform/profile.h"

#include <windows.h>

#include <vector>

namespace platform {

std::string profile_string(const std::string& file, const char* section, const char* key, const char* fallback,
                           size_t buffer_size) {
  if (buffer_size == 0) return std::string();
  std::vector<char> buffer(buffer_size, '\0');
  const DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                                static_cast<DWORD>(buffer_size), file.c_str());
  return std::string(buffer.data(), length);
}

int profile_int(const std::string& file, const char* section, const char* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

}  // namespace platform
