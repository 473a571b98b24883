// Walks an NVM record table taken from the input. Layout: one byte choosing
// the technology (mod 3) and whether the table lies at the fallback place
// (bit 7), then the bytes from the header on. The walk must end, list each
// tag at most once and list only tags a download may offer.
#include "FlsFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool may_be_listed(uint32_t tag) {
  static const std::set<uint32_t> listable = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 18, 19};
  return listable.count(tag) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const uint32_t technology = choice % 3;
  size_t header_at = technology == 0 ? 0x414 : 0x40C14;
  if ((choice & 0x80) != 0 && technology != 0) header_at = 0x40414;

  std::vector<uint8_t> bytes(header_at, 0);
  bytes.insert(bytes.end(), data + 1, data + size);

  std::streambuf* saved = std::cout.rdbuf(nullptr);
  qorv::fls::FlsFile model("", 2);
  model.technology = technology;
  qorv::fls::DownloadFile& file = model.download_file_at(0);
  file.name = "modem.fls";
  file.memory_class = qorv::fls::class_by_code(qorv::fls::MEMORY_CLASS_CODE);
  file.regions.push_back(std::make_unique<qorv::fls::MemoryRegion>("", "code.bin", 0, 0));
  file.regions.back()->store(bytes, 0);
  try {
    const std::vector<uint32_t> tags = model.get_nvm_tags(&file);
    std::vector<uint32_t> sorted = tags;
    std::sort(sorted.begin(), sorted.end());
    require(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    require(std::all_of(tags.begin(), tags.end(), may_be_listed));
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  return 0;
}
