// Zero-filled blocks for the records of the plain-function layers.
#pragma once

#include <cstddef>

// A zero-filled block; null (after a log line) when memory is exhausted:
// callers fail through their own error paths.
void* MEM_malloc(size_t size);
// 0 when freed, 1 for a null block.
int MEM_free(void* block);
