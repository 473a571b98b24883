/*
 * Folds and scans transfer blocks a 32-bit word at a time, copying each word out with memcpy so
 * that alignment never matters, and turns a remaining count into a percentage. No state is shared:
 * a caller sums several blocks by passing the last result back in as running.
 */
#include "transfer_blocks.h"

#include "byte_order.h"

#include <cstring>

uint16_t xor16_fold(uint16_t running, const uint8_t* data, uint32_t length) {
  const uint32_t words = length / 2;
  uint32_t wide = 0;
  uint32_t i = 0;
  // Two words at a time; the halves are folded together at the end.
  for (; i + 2 <= words; i += 2) {
    uint32_t pair;
    std::memcpy(&pair, data + 2 * i, sizeof(pair));
    wide ^= pair;
  }
  // XOR ignores order, so folding the halves equals going word by word: 0x56781234 folds to
  // 0x444C.
  uint16_t value = static_cast<uint16_t>(running ^ (wide & 0xFFFF) ^ (wide >> 16));
  for (; i < words; ++i) value ^= read_le16(data + 2 * i);
  return value;
}

// An empty block counts as erased, since no byte contradicts it.
bool block_is_erased(const uint8_t* data, uint32_t length) {
  uint32_t i = 0;
  for (; i < length && (reinterpret_cast<uintptr_t>(data + i) & 3) != 0; ++i) {
    if (data[i] != 0xFF) return false;
  }
  for (; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, data + i, sizeof(word));
    if (word != 0xFFFFFFFFu) return false;
  }
  for (; i < length; ++i) {
    if (data[i] != 0xFF) return false;
  }
  return true;
}

uint32_t progress_percent(uint32_t remaining, uint32_t total) {
  if (total >= 10000001) {
    remaining /= 1000;
    total /= 1000;
  }
  if (total == 0) return 100;
  // The quotient rounds down, so 1 remaining of 200 already shows 100. remaining must not exceed
  // total, or the unsigned subtraction wraps.
  return 100 - remaining * 100 / total;
}
