// Little helpers the loader uses to read requests and build answers.
#pragma once

#include "target_replies.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline uint32_t read_le(const uint8_t* p, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}

inline void put_le(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An IndErrorMsg payload: eight entries of 8 bytes, the first one filled.
inline std::vector<uint8_t> error_entry(const replies::ErrorEntry& entry) {
  std::vector<uint8_t> out(64, 0);
  const uint16_t fields[4] = {entry.module, entry.line, entry.kind, entry.code};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  return out;
}

}  // namespace sim
