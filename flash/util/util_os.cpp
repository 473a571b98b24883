/*
 * Turns system version numbers, file version data and error codes into text in fixed-size buffers.
 * The data comes from the platform layer, and the system name, the system file version and the
 * error text each have a fallback wording when no usable answer is found. Version texts go to the
 * caller's buffer, while error texts share one static buffer that the next os_error_text call
 * overwrites.
 */
#include "util_os.h"

#include "platform/os_info.h"
#include "util_path.h"
#include "util_string_s.h"

#include <cstdio>
#include <string>

namespace {

struct KnownVersion {
  unsigned long platform_id;
  unsigned long major;
  unsigned long minor;
  const char* name;
};

// Entries match only on the exact platform, major and minor numbers; an unlisted system gets its
// numbers as text.
constexpr KnownVersion kKnownVersions[] = {
    {1, 4, 0, "Win95"},   {1, 4, 10, "Win98"},   {1, 4, 90, "WinME"},           {2, 4, 0, "WinNT"},
    {2, 5, 0, "Win2000"}, {2, 5, 1, "WinXP"},    {2, 5, 2, "Win2003 Server"},   {2, 6, 0, "Vista"},
    {2, 6, 1, "Windows 7"},
};

char g_os_error_text[kOsErrorTextSize];

}  // namespace

void os_name_for(unsigned long platform_id, unsigned long major, unsigned long minor, unsigned long build,
                 char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  for (const KnownVersion& known : kKnownVersions) {
    if (known.platform_id == platform_id && known.major == major && known.minor == minor) {
      util_strncpy_s(out, size, known.name, -1);
      return;
    }
  }
  // The "l" after each number is part of the text hosts have always seen.
  char numbers[96];
  // Here %u is the conversion and l a literal letter, so 2, 10, 0, 19045 gives "2l.10l.0l.19045l".
  std::snprintf(numbers, sizeof(numbers), "%ul.%ul.%ul.%ul", static_cast<unsigned>(platform_id),
                static_cast<unsigned>(major), static_cast<unsigned>(minor), static_cast<unsigned>(build));
  util_strncpy_s(out, size, numbers, -1);
}

void get_os_name(char* out, size_t size) {
  if (out == nullptr) return;
  platform::OsVersion version;
  platform::os_version(version);
  os_name_for(version.platform_id, version.major, version.minor, version.build, out, size);
}

bool get_file_version(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) {
  platform::FileVersion version;
  // On failure the outputs keep their old values; on success a null output pointer is skipped.
  if (!platform::file_version(path, version)) return false;
  if (major != nullptr) *major = version.major;
  if (minor != nullptr) *minor = version.minor;
  if (build != nullptr) *build = version.build;
  if (revision != nullptr) *revision = version.revision;
  return true;
}

bool get_system_file_version(const char* name, char* out) {
  if (out == nullptr) return false;
  // path_append takes its buffer to be exactly this large, so the array must not be made smaller.
  char path[kPathAppendSize];
  const std::string folder = platform::system_folder();
  util_strncpy_s(path, sizeof(path), folder.empty() ? "c:\\WINDOWS\\system32" : folder.c_str(), -1);
  path_append(path, name);
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  // Four zeros count as no version and lead to "N/A", just like a failed read.
  if (get_file_version(path, &major, &minor, &build, &revision) &&
      (major != 0 || minor != 0 || build != 0 || revision != 0)) {
    util_sprintf_s(out, static_cast<int>(kSystemFileVersionSize), "%i.%i.%i.%i", major, minor, build, revision);
    return true;
  }
  util_strcpy_s(out, kSystemFileVersionSize, "N/A");
  return false;
}

bool get_version_string(char* out, const char* path, const char* string_name) {
  // Emptied before the lookup, so a failure leaves an empty text. A null out only asks whether the
  // string exists; otherwise it must hold kVersionStringSize bytes.
  if (out != nullptr) out[0] = '\0';
  std::string value;
  if (!platform::file_version_string(path, string_name, value)) return false;
  if (out != nullptr) util_strncpy_s(out, kVersionStringSize, value.c_str(), -1);
  return true;
}

const char* os_error_text(uint32_t code) {
  // Only the low 16 bits are looked up and printed, so 0x80070005 is treated as code 5.
  const uint32_t short_code = code & 0xFFFF;
  std::string text;
  if (platform::system_error_text(short_code, text)) {
    util_strncpy_s(g_os_error_text, sizeof(g_os_error_text), text.c_str(), -1);
  } else {
    util_sprintf_s(g_os_error_text, sizeof(g_os_error_text), "Unknown OS API error code: %d",
                   static_cast<int>(short_code));
  }
  return g_os_error_text;
}

void message_box(const char* text) {
  if (text == nullptr) return;
  platform::show_message_box(text, "Download DLL");
}
