/*
 * Makes a firmware and a customisation image with reproducible contents and tells whether a flash
 * holds them. Each image is built as a model in memory, given its security packs and saved, while
 * the address and bytes of each download region are also appended to a list. Both images add to
 * that one list, firmware first, and regions_text and flash_mismatch work from it without opening
 * the image files. The data depends on nothing but size, seed and salt, so the same seed gives the
 * same regions again.
 */
#include "sample_image.h"

#include "DownloadFile.h"
#include "EmbeddedFile.h"
#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "FlsPlatformTable.h"
#include "MemoryArea.h"
#include "MemoryClass.h"
#include "SecPackGenerator.h"

#include <cstdio>
#include <memory>

namespace sim {
namespace {

using qorv::fls::DownloadFile;
using qorv::fls::EmbeddedFile;
using qorv::fls::FlsMetaFile;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;

constexpr int32_t kPlatform = 20;
// Not a multiple of 64, so the PSI goes as it is.
constexpr uint32_t kPsiLength = 3000;
constexpr uint32_t kEblLength = 20000;

// Bytes that vary with the seed and the position, and never form a block of
// 0xFF that a loader could skip.
std::vector<uint8_t> data_bytes(size_t size, uint8_t seed, uint32_t salt) {
  std::vector<uint8_t> bytes(size);
  // The product is taken first and then XORed with the salt: seed 0 and salt 0x1001 give
  // 0x9E3779B9 ^ 0x1001 = 0x9E3769B8. Adding 1 keeps seed 0 from wiping out the constant. Overflow
  // simply wraps, as the type is unsigned.
  uint32_t state = 0x9E3779B9u * (seed + 1u) ^ salt;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    // The next line swaps each 0xFF for 0x5A, so that value does not occur in the data at all.
    bytes[i] = static_cast<uint8_t>(state >> 24);
    if (bytes[i] == 0xFF) bytes[i] = 0x5A;
  }
  return bytes;
}

// One entry of the image's memory map. Its position in the list is the index that FilePlan's
// regions refer to.
struct AreaPlan {
  uint32_t memory_class;
  const char* tag;
  uint32_t start;
  uint32_t length;
};

struct FilePlan {
  const char* name;
  uint32_t memory_class;
  // One region per area, each the given size.
  std::vector<std::pair<size_t, uint32_t>> regions;  // (area index, size)
};

// The model takes ownership of the file. Boot files are not added to the expected regions, so
// flash_mismatch does not look for them.
void add_boot_file(FlsMetaFile& model, const std::string& name, uint32_t memory_class,
                   const std::vector<uint8_t>& bytes) {
  auto file = std::make_unique<EmbeddedFile>(model.path, name, 0, 0);
  file->memory_class = qorv::fls::class_by_code(memory_class);
  file->store(bytes, 0);
  model.boot_files.push_back(std::move(file));
}

// The order matters: the memory map comes first because regions point into it, then the files,
// then the security packs, and saving is last. Expected regions are appended, not replaced, so two
// calls can share one list.
void write_image(const std::string& path, const std::vector<AreaPlan>& areas, const std::vector<FilePlan>& files,
                 uint8_t seed, bool boot_files, std::vector<ExpectedRegion>& expected) {
  FlsMetaFile model;
  model.path = path;
  model.file_type = qorv::fls::FLS_FILE_TYPE_FLS2;
  model.chip_name = qorv::fls::platform_name(kPlatform);
  model.technology = qorv::fls::FLASH_TECHNOLOGY_NAND;
  model.system_size = 0x100000;
  model.boot_speed = 115200;
  for (const AreaPlan& plan : areas) {
    auto area = std::make_unique<MemoryArea>(plan.memory_class);
    area->tag = plan.tag;
    area->start = plan.start;
    area->length = plan.length;
    model.memory_map.push_back(std::move(area));
  }
  if (boot_files) {
    add_boot_file(model, "PSI_RAM.bin", qorv::fls::MEMORY_CLASS_PSI, data_bytes(kPsiLength, seed, 0x1001));
    add_boot_file(model, "EBL.bin", qorv::fls::MEMORY_CLASS_EBL, data_bytes(kEblLength, seed, 0x1002));
  }
  for (const FilePlan& plan : files) {
    auto file = std::make_unique<DownloadFile>(path, 0, 0);
    file->name = plan.name;
    file->memory_class = qorv::fls::class_by_code(plan.memory_class);
    for (const auto& [area_index, size] : plan.regions) {
      // The index is not checked, so a plan must name an area that exists. The map keeps owning
      // the area; the region is handed a plain pointer, which stays good because the map holds its
      // areas by unique_ptr.
      MemoryArea* area = model.memory_map[area_index].get();
      // The area's start is the salt, so areas get different data under one seed. Data written to
      // the wrong area therefore shows up as a mismatch.
      const std::vector<uint8_t> bytes = data_bytes(size, seed, area->start);
      auto region = std::make_unique<MemoryRegion>(path, std::string(plan.name) + "_" + area->tag + ".bin", 0, 0);
      region->set_area(area);
      region->store(bytes, 0);
      file->regions.push_back(std::move(region));
      // A region begins at the start of its area, so that address is where the bytes are expected
      // in flash.
      expected.push_back({static_cast<uint32_t>(area->start), bytes});
    }
    model.download_files.push_back(std::move(file));
  }
  // Runs in a loop of its own so that each pack is generated from a model that already holds all
  // its files.
  for (auto& file : model.download_files) qorv::fls::generate_sec_pack(model, *file);
  qorv::fls::Fls2Parser::save(model, path, 0);
}

}  // namespace

SampleImages write_sample_images(const std::string& folder, uint8_t seed) {
  SampleImages images;
#ifdef _WIN32
  const char* kSeparator = "\\";
#else
  const char* kSeparator = "/";
#endif
  // Adds a separator only where one is missing: "out" gives "out/modem_sw.fls" natively, "out/" is
  // not doubled, and an empty folder means the current directory.
  const std::string separator = folder.empty() || folder.back() == '/' || folder.back() == '\\' ? "" : kSeparator;
  images.firmware = folder + separator + "modem_sw.fls";
  images.customisation = folder + separator + "custout.fls";
  images.psi_length = kPsiLength;
  // Both images carry the module's one memory map; the engine refuses a
  // customisation image whose map differs from the booted image's.
  const std::vector<AreaPlan> memory_map = {{qorv::fls::MEMORY_CLASS_SLB, "BOOTCORE", 0x00000, 0x10000},
                                            {qorv::fls::MEMORY_CLASS_CODE, "CODE", 0x20000, 0x20000},
                                            {qorv::fls::MEMORY_CLASS_CODE, "CODE2", 0x40000, 0x10000},
                                            {qorv::fls::MEMORY_CLASS_CUST, "CUST", 0x80000, 0x8000}};
  // Each region must fit its area, as 0x5100 bytes do in the 0x10000 of CODE2. The code file fills
  // two areas, so it also covers a file with more than one region.
  write_image(images.firmware, memory_map,
              {{"bootcore.fls", qorv::fls::MEMORY_CLASS_SLB, {{0, 0x3000}}},
               {"modem_code.fls", qorv::fls::MEMORY_CLASS_CODE, {{1, 0xC000}, {2, 0x5100}}}},
              seed, true, images.regions);
  // Appends its region at 0x80000 after the three of the firmware. It carries no boot files.
  write_image(images.customisation, memory_map, {{"cust.fls", qorv::fls::MEMORY_CLASS_CUST, {{3, 0x2345}}}}, seed,
              false, images.regions);
  return images;
}

// A region at 0x80000 with the bytes 12 ab becomes the line "0x00080000 2 12ab". The size is
// decimal, the address and data hexadecimal.
std::string regions_text(const std::vector<ExpectedRegion>& regions) {
  std::string text;
  char line[64];
  for (const ExpectedRegion& region : regions) {
    std::snprintf(line, sizeof line, "0x%08X %zu ", static_cast<unsigned>(region.address), region.bytes.size());
    text += line;
    for (uint8_t byte : region.bytes) {
      std::snprintf(line, sizeof line, "%02x", byte);
      text += line;
    }
    text += "\n";
  }
  return text;
}

// The flash is taken to start at address 0, so a region's address is its index into the vector.
std::string flash_mismatch(const std::vector<uint8_t>& flash, const std::vector<ExpectedRegion>& regions) {
  char text[160];
  for (const ExpectedRegion& region : regions) {
    // The sum is made in 64 bits so that an address near the top of the 32-bit range cannot wrap
    // and pass. The customisation region ends at 0x80000 + 0x2345 = 0x82345, so the flash must
    // hold at least that many bytes.
    if (uint64_t{region.address} + region.bytes.size() > flash.size()) {
      std::snprintf(text, sizeof text, "region at 0x%08X (%zu bytes) lies past the flash's %zu bytes",
                    static_cast<unsigned>(region.address), region.bytes.size(), flash.size());
      return text;
    }
    // Stops at the first differing byte, in the order of the list, so later regions are not
    // reported.
    for (size_t i = 0; i < region.bytes.size(); ++i) {
      if (flash[region.address + i] != region.bytes[i]) {
        std::snprintf(text, sizeof text, "region at 0x%08X differs at 0x%08zX: flash %02X, image %02X",
                      static_cast<unsigned>(region.address), region.address + i, flash[region.address + i],
                      region.bytes[i]);
        return text;
      }
    }
  }
  return "";
}

}  // namespace sim
