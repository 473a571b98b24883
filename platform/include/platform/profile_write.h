// Writing one value into a settings file: WritePrivateProfileStringA, or a
// posix writer that leaves the file as Windows would.
#pragma once

#include <string>

namespace platform {

// Sets key in section to value, adding the section or the key when missing
// (names compared without case) and creating the file when needed.
bool profile_write_string(const std::string& file, const char* section, const char* key, const char* value);

}  // namespace platform
