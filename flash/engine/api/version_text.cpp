#include "version_text.h"

#include "util_os.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

char g_text[100] = "?.?,?.?";

}  // namespace

const char* version_text_get(const char* path) {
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
  char built[sizeof g_text - 1];
  if (name[0] != '\0') {
    std::snprintf(built, sizeof built, "%i.%i_%s,%i.%i", major, minor, name, build, revision);
  } else {
    std::snprintf(built, sizeof built, "%i.%i,%i.%i", major, minor, build, revision);
  }
  // The text ends with a blank ("%s %s" with an empty second part).
  std::snprintf(g_text, sizeof g_text, "%s ", built);
  return g_text;
}
