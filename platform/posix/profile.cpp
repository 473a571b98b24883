/*
 * Looks up single values in INI files by loading the whole file on each call and letting IniText
 * find the section and key; nothing is cached, so a change on disk shows at the next call.
 */
#include "platform/ini_text.h"
#include "platform/profile.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

bool read_value(const std::string& file, const char* section, const char* key, std::string& value) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return IniText(text.str()).lookup(section, key, value);
}

}  // namespace

std::string profile_string(const std::string& file, const char* section, const char* key, const char* fallback,
                           size_t buffer_size) {
  std::string value;
  // A file that won't open and a missing key both give the fallback, which is then cut to size
  // like a found value.
  if (!read_value(file, section, key, value)) value = fallback != nullptr ? fallback : "";
  // Zero has to leave before buffer_size - 1 wraps round. The size counts the terminator: 4 turns
  // "COM12" into "COM".
  if (buffer_size == 0) return std::string();
  if (value.size() > buffer_size - 1) value.resize(buffer_size - 1);
  return value;
}

int profile_int(const std::string& file, const char* section, const char* key, int fallback) {
  std::string value;
  // A key with an empty value counts as absent here, unlike in profile_string.
  if (!read_value(file, section, key, value) || value.empty()) return fallback;
  return IniText::to_int(value);
}

std::string profile_string_at(const std::filesystem::path& file, const char* section, const char* key,
                              const char* fallback, size_t buffer_size) {
  return profile_string(file.string(), section, key, fallback, buffer_size);
}

}  // namespace platform
