// A small but complete image model for the meta.json and FLS3 tests, and a
// text dump of everything a description carries, for comparing models.
#pragma once

#include "Crypto.h"
#include "FlsMetaFile.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace k270test {

using namespace qorv::fls;

// Byte i is seed + 13 * i modulo 256: with seed 3, byte 20 is 263 - 256 = 7. As 13 is odd, the
// values repeat only after 256 bytes, so shifted or shortened content is noticed. Different seeds
// give files that can be told apart; a count of 0 gives an empty vector.
inline std::vector<uint8_t> pattern_bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// Areas, one above 32 bits; a partition; a meta, a boot and a download file
// whose first region is linked and second is empty and unlinked. Contents
// are held in memory.
inline void fill_sample_model(FlsMetaFile& model) {
  model.tool_version = "K270 test";
  model.creation_date = "2020-01-02 03:04:05 +0000";
  model.chip_name = "VEKT7360";
  model.chip_version = "B0";
  model.technology = FLASH_TECHNOLOGY_NAND;

  auto code = std::make_unique<MemoryArea>(MEMORY_CLASS_CODE);
  code->start = 0x60000000;
  code->length = 0x00200000;
  code->tag = "CODE";
  add_option_by_name(code->options, "ALLOW_SEC_BOOT_UPDATE");
  auto binary = std::make_unique<MemoryArea>(MEMORY_CLASS_BINARY);
  // Needs more than 32 bits: cut to 32 it would read back as 0x23456789, and the dumps would
  // differ.
  binary->start = 0x123456789ull;
  binary->length = 0x1000;
  binary->tag = "BIN";
  // Taken before the unique_ptr is moved into the map. The move leaves the object where it is, so
  // the pointer stays valid for as long as the model keeps this area.
  MemoryArea* code_area = code.get();
  model.memory_map.push_back(std::move(code));
  model.memory_map.push_back(std::move(binary));

  auto partition = std::make_unique<Partition>();
  // Neighbouring fields get different values, so two of them swapped while writing or reading show
  // up in model_dump.
  partition->id = 5;
  partition->load_address = 0x100;
  partition->start_block = 1;
  partition->end_block = 2;
  partition->max_blocks_in_sub_partition = 3;
  partition->start_reservoir_block = 4;
  partition->end_reservoir_block = 5;
  partition->image_type = 6;
  partition->options = 7;
  partition->reserved = 8;
  model.partitions.push_back(std::move(partition));

  // The path is passed on as it is now, so a caller that needs one must set model.path before
  // calling this function. The content comes from store and not from that path.
  auto info = std::make_unique<EmbeddedFile>(model.path, "info.txt", 0, 0);
  info->store(pattern_bytes(5, 1), 0);
  info->memory_class = class_by_code(MEMORY_CLASS_TEXT);
  // Hash texts are set as plain strings and not computed from the content; a round trip has to
  // carry them unchanged.
  info->hashes = {{qorv::HASH_SHA1, "abc"}};
  model.meta_files.push_back(std::move(info));

  auto psi = std::make_unique<EmbeddedFile>(model.path, "psi.bin", 0, 0);
  psi->store(pattern_bytes(16, 2), 0);
  psi->memory_class = class_by_code(MEMORY_CLASS_PSI);
  psi->hashes = {{qorv::HASH_XOR16, "0x1234"}, {qorv::HASH_CRC8, "0x12"}};
  model.boot_files.push_back(std::move(psi));

  // No push_back is needed here: download_file_at hands back the entry that callers later find as
  // download_files[0].
  DownloadFile& download = model.download_file_at(0);
  download.name = "code.fls";
  download.memory_class = class_by_code(MEMORY_CLASS_CODE);
  download.time_stamp = "2020-01-02";
  download.sec_pack.set_name("code_SecureBlock.bin");
  download.sec_pack.store(pattern_bytes(600, 3), 0);
  download.sec_pack.hashes = {{qorv::HASH_XOR16, "0xBEEF"}};
  MemoryRegion& region = download.region_at(0, model.path);
  region.set_name("code_LoadMap0.bin");
  region.store(pattern_bytes(32, 4), 0);
  // Links the region to the area inside this same model, which model_dump later turns into
  // position 0.
  region.set_area(code_area);
  add_option_by_name(region.options, "ALLOW_SEC_BOOT_UPDATE");
  region.hashes = {{qorv::HASH_SHA256, "ff"}};
  // Gets a name but no content and no area, so it dumps with size 0 and area -1, and a saved
  // archive holds no member for it.
  download.region_at(1, model.path).set_name("code_LoadMap1.bin");
}

// Puts a space before each entry, so a file without hashes adds nothing to its line.
inline std::string hashes_text(const HashTexts& hashes) {
  std::string text;
  for (const auto& hash : hashes) text += " " + std::to_string(hash.first) + "=" + hash.second;
  return text;
}

// Same form as hashes_text: values in list order, each after a space, and an empty text for an
// empty list.
inline std::string options_line(const OptionList& options) {
  std::string text;
  for (const uint64_t value : options) text += " " + std::to_string(value);
  return text;
}

// Every value a description carries; a region's area by its position.
inline std::string model_dump(const FlsMetaFile& model) {
  // One line per object in the model's own order, so two models compare equal only if their lists
  // are in the same order too.
  std::ostringstream out;
  out << "version " << model.json_version << "|" << model.tool_version << "|" << model.creation_date << "\n"
      << "platform " << model.chip_name << "|" << model.chip_version << "|" << model.technology << "\n"
      << "marker " << model.partition_marker << "\n";
  for (const auto& area : model.memory_map) {
    out << "area " << area->start << " " << area->length << " " << area->memory_class.code << " " << area->tag
        << options_line(area->options) << "\n";
  }
  for (const auto& p : model.partitions) {
    out << "partition " << p->id << " " << p->load_address << " " << p->start_block << " " << p->end_block << " "
        << p->max_blocks_in_sub_partition << " " << p->start_reservoir_block << " " << p->end_reservoir_block << " "
        << p->image_type << " " << p->options << " " << p->reserved << "\n";
  }
  for (const auto& file : model.meta_files) {
    // A meta file's size is not printed, unlike that of a boot file or region; the round-trip test
    // compares the contents itself.
    out << "meta " << file->name() << " " << file->memory_class.code << hashes_text(file->hashes) << "\n";
  }
  for (const auto& file : model.boot_files) {
    out << "boot " << file->name() << " " << file->memory_class.code << " " << file->size()
        << hashes_text(file->hashes) << "\n";
  }
  for (const auto& download : model.download_files) {
    out << "download " << download->name << " " << download->memory_class.code << " " << download->time_stamp
        << " " << download->sec_pack.name() << hashes_text(download->sec_pack.hashes) << "\n";
    for (const auto& region : download->regions) {
      // Two models hold their areas at different addresses, so the pointer is turned into its
      // index in memory_map. It stays -1 for a region without an area, or with one that is not in
      // this model's map.
      int area_index = -1;
      for (size_t i = 0; i < model.memory_map.size(); ++i) {
        if (model.memory_map[i].get() == region->area()) area_index = static_cast<int>(i);
      }
      out << "  region " << region->name() << " " << region->size() << " area " << area_index
          << options_line(region->options) << hashes_text(region->hashes) << "\n";
    }
  }
  return out.str();
}

}  // namespace k270test
