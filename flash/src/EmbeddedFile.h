// Files of the image model: an embedded file with a memory class and the
// hash texts that descriptions record for it, and a memory region, which is
// the data of one load-map entry of a download file.
#pragma once

#include "FlsEmbedFile.h"
#include "FlsOptions.h"
#include "MemoryArea.h"
#include "MemoryClass.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

// Hash texts by algorithm id (HASH_SHA1 ...), ordered by id.
using HashTexts = std::map<int, std::string>;

// "0x" and four upper-case digits, as xor16 hashes are recorded.
std::string xor16_text(uint64_t checksum);
// The recorded xor16 as a number; 0 when none is recorded.
uint32_t stored_xor16(const HashTexts& hashes);

class EmbeddedFile : public FlsEmbedFile {
 public:
  using FlsEmbedFile::FlsEmbedFile;

  // Both record the new contents' xor16.
  void store(const std::vector<uint8_t>& bytes, uint64_t count) override;
  void load(const std::string& path) override;

  MemoryClassInfo memory_class = class_by_code(MEMORY_CLASS_NOT_USED);
  HashTexts hashes;
};

class MemoryRegion : public FlsEmbedFile {
 public:
  using FlsEmbedFile::FlsEmbedFile;

  // Needs an area; the old hashes go, the new contents' xor16 is recorded.
  void load(const std::string& path) override;

  MemoryArea* area() const { return area_; }
  void set_area(MemoryArea* area) { area_ = area; }

  OptionList options;
  HashTexts hashes;

 private:
  MemoryArea* area_ = nullptr;  // an entry of the model's memory map
};

}  // namespace fls
}  // namespace qorv
