// One entry of an image's memory map, and one NAND partition.
#pragma once

#include "FlsOptions.h"
#include "MemoryClass.h"

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

struct MemoryArea {
  explicit MemoryArea(uint32_t class_code) : memory_class(class_by_code(class_code)) {}

  // Such as "CODE", "..._NVM", or with a partition conversion tag ("CODE:1#5").
  std::string tag;
  MemoryClassInfo memory_class;
  OptionList options;
  uint64_t start = 0;
  uint64_t length = 0;
};

struct Partition {
  uint32_t id = 0;
  uint64_t image_type = 0;
  uint64_t load_address = 0;
  uint64_t start_block = 0;
  uint64_t end_block = 0;
  uint64_t start_reservoir_block = 0;
  uint64_t end_reservoir_block = 0;
  uint64_t options = 0;
  uint32_t reserved = 0;
  uint64_t max_blocks_in_sub_partition = 0;
};

}  // namespace fls
}  // namespace qorv
