/*
 * Models flash as a plain byte vector; each operation checks its range first and returns false
 * without touching a byte when part of it falls outside.
 */
#include "flash_memory.h"

#include <algorithm>
#include <cstring>

namespace sim {

FlashMemory::FlashMemory(uint32_t size, uint32_t sector_size)
    : bytes_(size, 0xFF), sector_size_(sector_size != 0 ? sector_size : 1) {}

bool FlashMemory::inside(uint32_t address, uint32_t length) const {
  // Subtracting avoids the overflow that address + length could have; an empty range right at the
  // end passes.
  return address <= bytes_.size() && length <= bytes_.size() - address;
}

bool FlashMemory::erase(uint32_t first, uint32_t last) {
  if (last < first || last >= bytes_.size()) return false;
  // With 4096-byte sectors, erasing 5000 to 9000 fills 4096 up to 12288; the clamp handles a short
  // last sector.
  const uint32_t start = first - first % sector_size_;
  const uint64_t end = std::min<uint64_t>((uint64_t{last} / sector_size_ + 1) * sector_size_, bytes_.size());
  std::fill(bytes_.begin() + start, bytes_.begin() + static_cast<size_t>(end), 0xFF);
  ++erase_count_;
  return true;
}

bool FlashMemory::program(uint32_t address, const uint8_t* data, uint32_t length) {
  if (!inside(address, length)) return false;
  uint8_t* to = bytes_.data() + address;
  uint32_t i = 0;
  // AND works bit by bit, so eight-byte steps match single bytes in any byte order, and memcpy
  // allows unaligned addresses.
  for (; i + 8 <= length; i += 8) {
    uint64_t have, put;
    std::memcpy(&have, to + i, 8);
    std::memcpy(&put, data + i, 8);
    have &= put;
    std::memcpy(to + i, &have, 8);
  }
  for (; i < length; ++i) to[i] &= data[i];
  return true;
}

bool FlashMemory::read(uint32_t address, uint8_t* out, uint32_t length) const {
  if (!inside(address, length)) return false;
  std::memcpy(out, bytes_.data() + address, length);
  return true;
}

}  // namespace sim
