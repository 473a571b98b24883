// Appending a name to a path held in a fixed buffer.
#pragma once

#include <cstddef>

constexpr size_t kPathAppendSize = 500;

// Adds a backslash unless the path is empty or already ends in a separator,
// then the name without one leading separator; stays within 500 bytes.
void path_append(char* path, const char* name);
