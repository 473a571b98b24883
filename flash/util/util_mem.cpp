/*
 * Wraps calloc and free; a size of 0 asks for one byte, so null can only mean a failed allocation.
 */
#include "util_mem.h"

#include "util_log.h"

#include <cstdlib>

void* MEM_malloc(size_t size) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) log_message(0, 0, "%s:%d: Memory allocation failed!\n", "MEM_malloc", 76);
  return block;
}

int MEM_free(void* block) {
  if (block == nullptr) return 1;
  std::free(block);
  return 0;
}
