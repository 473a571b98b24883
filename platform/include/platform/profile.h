// Reading settings files: the Windows profile functions, or a posix reader
// that gives the same answers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// GetPrivateProfileStringA: the value, or fallback when the file, section or
// key is missing; cut to buffer_size - 1 characters.
std::string profile_string(const std::string& file, const char* section, const char* key, const char* fallback,
                           size_t buffer_size);

// The same for a file named in the system's own form (GetPrivateProfileStringW);
// the value comes back in the ANSI code page, as the 8-bit call gives it.
std::string profile_string_at(const std::filesystem::path& file, const char* section, const char* key,
                              const char* fallback, size_t buffer_size);

// GetPrivateProfileIntA as a signed value: fallback when missing or empty.
int profile_int(const std::string& file, const char* section, const char* key, int fallback);

}  // namespace platform
