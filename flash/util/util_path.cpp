/*
 * Joins a name onto a path in place; the path must sit in a buffer of kPathAppendSize bytes.
 */
#include "util_path.h"

#include "util_string_s.h"

#include <cstring>

void path_append(char* path, const char* name) {
  if (path == nullptr) return;
  const size_t length = util_strnlen_s_op(path, kPathAppendSize, true, nullptr);
  if (length >= kPathAppendSize) return;  // not a terminated text of the buffer
  if (length != 0 && path[length - 1] != '\\' && path[length - 1] != '/') {
    util_strcat_s(path, kPathAppendSize, "\\");
  }
  if (name == nullptr) return;
  // "C:\dir" plus "\x.dll" gives "C:\dir\x.dll" with a single separator.
  if (*name == '\\' || *name == '/') ++name;
  util_strcat_s(path, kPathAppendSize, name);
}
