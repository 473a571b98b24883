// The in-memory model of one flash image, whatever container it came from:
// its description, memory map, NAND partitions and files. Readers fill it,
// writers render it, the access layer queries it. It owns every record; the
// references between records (a region's area) stay valid for its lifetime.
#pragma once

#include "DownloadFile.h"
#include "EmbeddedFile.h"
#include "FlsEmbedFile.h"
#include "GenericFile.h"
#include "Logger.h"
#include "MemoryArea.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

// The engine handles at most this many download files per image.
constexpr uint32_t kMaxDownloadFiles = 256;

enum FlsFileType : int32_t {
  FLS_FILE_TYPE_FLS2 = 2,
  FLS_FILE_TYPE_FLS3 = 3,
};

enum FlashTechnology : uint32_t {
  FLASH_TECHNOLOGY_NOR = 0,
  FLASH_TECHNOLOGY_NAND = 1,
  FLASH_TECHNOLOGY_FLASHLESS = 2,
};

class FlsMetaFile {
 public:
  explicit FlsMetaFile(int verbosity = 0);
  virtual ~FlsMetaFile();
  FlsMetaFile(const FlsMetaFile&) = delete;
  FlsMetaFile& operator=(const FlsMetaFile&) = delete;

  // Writes the description to a file; replace deletes an existing one first.
  virtual void save_json(const std::string& path, bool replace);
  // The bare model holds no data of its own to extract.
  virtual void extract(const std::string& folder);
  // The first file of the class or name; create makes an empty one when none.
  virtual EmbeddedFile* meta_file_by_class(uint32_t class_code, bool create);
  virtual EmbeddedFile* meta_file_by_name(const std::string& name, bool create);
  virtual EmbeddedFile* boot_file_by_class(uint32_t class_code, bool create);

  // 1 and more prints info, 2 and more also details, on standard output.
  void set_verbosity(int verbosity);
  int verbosity() const { return channels_.verbosity(); }
  Logger& info() const { return channels_.info; }
  Logger& detail() const { return channels_.detail; }

  // meta.json, meta files, boot files, then each download file's sec pack
  // and its regions that hold data.
  std::vector<GenericFile*> all_files() const;
  // The first of all_files with exactly that name; null (and an info line)
  // when none.
  GenericFile* find(const std::string& name) const;

  // The download file at a position, appending empty ones until it exists;
  // positions beyond the engine's maximum throw.
  DownloadFile& download_file_at(uint32_t index);

  // Renders the model as meta.json text; fills an empty creation date. A
  // model that would not read back the same is refused.
  void write_json(std::ostream& out);
  std::vector<uint8_t> to_json_bytes();

  // Memory map lookups. A class code of 0 matches any class where said.
  MemoryArea* find_area(uint64_t start, int32_t class_code, bool must_exist) const;
  MemoryArea* find_area_exact(uint64_t start, uint64_t length, uint64_t flag_word, int32_t class_code,
                              bool must_exist) const;
  // By the partition conversion tag "<name>:<tag id>#<partition id>", or
  // failing that "<name>#<partition id>"; the class must match exactly.
  MemoryArea* find_area_by_partition(uint32_t partition_id, uint32_t tag_id, uint32_t class_code) const;
  std::vector<MemoryArea*> areas_of_class(uint32_t class_code) const;
  DownloadFile* download_file_by_region(uint64_t start, uint32_t class_code) const;
  // Area by area: tag, class code, length, start and flag word. Maps of
  // different lengths are not equal.
  bool compare_memory_map(const FlsMetaFile& other) const;

  int32_t file_type = 0;
  // The image file that holds the model's embedded files.
  std::string path;
  std::unique_ptr<FlsEmbedFile> meta_json_file;
  std::string json_version = "1.0";
  std::string tool_version;
  std::string creation_date;
  std::string modification_date;
  std::string chip_name;
  std::string chip_version;
  uint32_t technology = FLASH_TECHNOLOGY_NOR;
  uint64_t flash_start_address = 0;
  uint64_t system_size = 0;
  uint32_t boot_speed = 0;
  uint32_t sw_version_string_location = 0;
  uint64_t partition_marker = 0x1234;
  std::vector<std::unique_ptr<Partition>> partitions;
  std::vector<std::unique_ptr<MemoryArea>> memory_map;
  std::vector<std::unique_ptr<EmbeddedFile>> meta_files;
  std::vector<std::unique_ptr<EmbeddedFile>> boot_files;
  std::vector<std::unique_ptr<DownloadFile>> download_files;
  // Areas that regions refer to but the memory map leaves out (disk images).
  std::vector<std::unique_ptr<MemoryArea>> unmapped_areas;

 private:
  EmbeddedFile* file_by_class(std::vector<std::unique_ptr<EmbeddedFile>>& files, uint32_t class_code,
                              bool create);
  [[noreturn]] void report_missing_area(const std::string& looking_up_line, uint64_t start,
                                        int32_t class_code) const;

  mutable LogChannels channels_;
};

}  // namespace fls
}  // namespace qorv
