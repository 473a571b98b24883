// One downloadable image of a flash file: its class, its security pack and
// its memory regions in load-map order.
#pragma once

#include "EmbeddedFile.h"
#include "MemoryClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

// The security pack has this many load-map entries, one per region.
constexpr uint32_t kMaxLoadMapEntries = 8;

class DownloadFile {
 public:
  // The sec pack lies in the file at path, at offset, size bytes (0: empty);
  // the name is the base name of the path.
  DownloadFile(const std::string& path, uint64_t offset, uint64_t size);
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Sum of the regions' sizes.
  uint32_t size() const;

  // The region of a load-map index, appending empty regions over the holding
  // file until it exists; an index beyond the load map throws.
  MemoryRegion& region_at(uint32_t load_map_index, const std::string& holding_path);

  // Sets each load-map UsedLength to its region's size, storing the sec pack
  // after every repair; a region larger than its TotalLength throws and
  // leaves that entry and the later ones as they were.
  void check_load_map();

  std::string name;
  MemoryClassInfo memory_class = class_by_code(MEMORY_CLASS_NOT_USED);
  std::string time_stamp;
  EmbeddedFile sec_pack;
  std::vector<std::unique_ptr<MemoryRegion>> regions;
};

// The part after the last '\' or '/'.
std::string base_name_of(const std::string& path);

}  // namespace fls
}  // namespace qorv
