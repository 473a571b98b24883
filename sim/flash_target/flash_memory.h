// The simulated module's flash: erased bytes read 0xFF, programming can only
// clear bits, erasing works on whole sectors.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class FlashMemory {
 public:
  FlashMemory(uint32_t size, uint32_t sector_size);

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t sector_size() const { return sector_size_; }
  // Erases every sector touched by [first, last]; false when outside.
  bool erase(uint32_t first, uint32_t last);
  bool program(uint32_t address, const uint8_t* data, uint32_t length);
  bool read(uint32_t address, uint8_t* out, uint32_t length) const;
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t erase_count() const { return erase_count_; }

 private:
  bool inside(uint32_t address, uint32_t length) const;
  std::vector<uint8_t> bytes_;
  uint32_t sector_size_;
  uint32_t erase_count_ = 0;
};

}  // namespace sim
