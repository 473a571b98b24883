// Facts about the operating system and its files that only Windows keeps:
// version numbers, file version resources, system error texts, message boxes.
// The posix stand-ins answer what a plain Linux system can.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

struct OsVersion {
  unsigned long platform_id = 0;
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
};
bool os_version(OsVersion& out);

struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};
// The fixed file version of the file's version resource.
bool file_version(const char* path, FileVersion& out);
// The named string of the file's version resource, in its first language.
bool file_version_string(const char* path, const char* name, std::string& out);

// The Windows system folder; empty when it cannot be found.
std::string system_folder();

// The Windows folder (C:\WINDOWS; posix: "<stand-in root>/windows"); empty
// when it cannot be found.
std::string windows_folder();
// The same in the system's own form (wide on Windows).
std::filesystem::path windows_folder_path();

// The system's text of an error code; false when it has none.
bool system_error_text(uint32_t code, std::string& out);

// A modal box with an OK button.
void show_message_box(const char* text, const char* caption);

}  // namespace platform
