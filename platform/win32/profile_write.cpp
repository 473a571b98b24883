/*
 * Writes one INI value through the Windows profile call, where a null value deletes the key and a
 * null key deletes the section.
 */
#include "platform/profile_write.h"

#include <windows.h>

namespace platform {

bool profile_write_string(const std::string& file, const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, file.c_str()) != FALSE;
}

}  // namespace platform
