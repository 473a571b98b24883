// Operating-system names, file versions, error texts and the library's
// message box.
#pragma once

#include <cstddef>
#include <cstdint>

// The version name of the given numbers ("Windows 7", or the four numbers).
void os_name_for(unsigned long platform_id, unsigned long major, unsigned long minor, unsigned long build,
                 char* out, size_t size);
void get_os_name(char* out, size_t size);

bool get_file_version(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision);
constexpr size_t kSystemFileVersionSize = 50;
// "%i.%i.%i.%i" of a file below the system folder, or "N/A".
bool get_system_file_version(const char* name, char* out);
constexpr size_t kVersionStringSize = 100;
bool get_version_string(char* out, const char* path, const char* string_name);

constexpr size_t kOsErrorTextSize = 400;
// The system's text of a Windows error code, in one library-wide buffer.
const char* os_error_text(uint32_t code);

void message_box(const char* text);
