/*
 * Formats a file's version numbers and internal name into one static buffer, which every call
 * returns, so callers must not free it.
 */
#include "version_text.h"

#include "util_os.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

char g_text[100] = "?.?,?.?";

}  // namespace

const char* version_text_get(const char* path) {
  // A built text begins with a digit and is kept whatever path comes later; a failed read leaves
  // the "?", so the next call tries again.
  if (g_text[0] != '?') return g_text;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
  if (path == nullptr || !get_file_version(path, &major, &minor, &build, &revision)) return g_text;
  char name[kVersionStringSize] = {0};
  get_version_string(name, path, "InternalName");
  for (char* c = name; *c != '\0'; ++c) {
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (*c == '.' || *c == ' ') *c = '_';
  }
  const std::string numbers_low = std::to_string(build) + "." + std::to_string(revision);
  std::string built = std::to_string(major) + "." + std::to_string(minor);
  if (name[0] != '\0') built += std::string("_") + name;
  built += "," + numbers_low;
  // The text ends with a blank ("%s %s" with an empty second part).
  built += " ";
  std::snprintf(g_text, sizeof g_text, "%s", built.c_str());
  return g_text;
}
