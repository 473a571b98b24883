// Runs the load-map check and the generator over a sec pack taken from the
// input. Layout: one byte region count (mod 10), a 4-byte size per region,
// one byte choosing the first area's tag, then the pack file's bytes. Every
// step must work or throw a runtime error; a pack that was generated must
// hold what the model says.
#include "DownloadFile.h"
#include "FlsMetaFile.h"
#include "SecPack.h"
#include "SecPackGenerator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qorv::fls::DownloadFile;
using qorv::fls::FlsMetaFile;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return value;
  }
  std::vector<uint8_t> rest() const {
    return at_ < size_ ? std::vector<uint8_t>(data_ + at_, data_ + size_) : std::vector<uint8_t>();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const char* const kTags[] = {"CODE", "CODE:1#5", "CODE#FFFFFFFF", "#", "CODE:zz#", "C:\\x#7"};

// The model of one download file over the input's pack.
void build(FlsMetaFile& model, Input& input) {
  const int regions = input.byte() % 10;
  std::vector<uint32_t> sizes;
  for (int j = 0; j < regions; ++j) sizes.push_back(input.word());
  const uint8_t choice = input.byte();

  model.memory_map.push_back(std::make_unique<qorv::fls::MemoryArea>(4));
  qorv::fls::MemoryArea& area = *model.memory_map.back();
  area.start = 0x1000;
  area.length = 0x100000;
  area.tag = kTags[choice % (sizeof kTags / sizeof kTags[0])];
  if (choice & 0x80) {
    model.partitions.push_back(std::make_unique<qorv::fls::Partition>());
    model.partitions.back()->id = choice;
  }

  model.download_files.push_back(std::make_unique<DownloadFile>("input.fls", 0, 0));
  DownloadFile& file = *model.download_files.back();
  file.memory_class = qorv::fls::class_by_code(choice % 21);
  const std::vector<uint8_t> pack = input.rest();
  if (!pack.empty()) file.sec_pack.store(pack, 0);
  for (size_t j = 0; j < sizes.size(); ++j) {
    file.regions.push_back(std::make_unique<qorv::fls::MemoryRegion>("input.fls", "r" + std::to_string(j), 0, 0));
    file.regions.back()->set_size(sizes[j]);
    if (j % 2 == 0) file.regions.back()->set_area(&area);
  }
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  FlsMetaFile model(2);
  Input input(data, size);
  build(model, input);
  DownloadFile& file = *model.download_files.front();
  try {
    file.check_load_map();
    qorv::fls::SecPack pack;
    pack.read_from(file.sec_pack);
    for (size_t j = 0; j < file.regions.size(); ++j) {
      require(pack.child("LoadMap", static_cast<int>(j)).get_uint32("UsedLength") == file.regions[j]->size());
    }
  } catch (const std::runtime_error&) {
  }
  try {
    qorv::fls::generate_sec_pack(model, file);
    require(file.sec_pack.size() == 2048);
    qorv::fls::SecPack pack;
    pack.read_from(file.sec_pack);
    require(pack.get_uint32("Type") == file.memory_class.code);
    for (size_t j = 0; j < file.regions.size(); ++j) {
      require(pack.child("LoadMap", static_cast<int>(j)).get_uint32("UsedLength") == file.regions[j]->size());
    }
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  return 0;
}
