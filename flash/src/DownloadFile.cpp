/*
 * Builds a download image from a security pack and a list of regions that grows on demand. A
 * region's position in the list is its load-map index, so regions must not be removed or
 * reordered.
 */
#include "DownloadFile.h"

#include "Error.h"

namespace qorv {
namespace fls {

std::string base_name_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DownloadFile::DownloadFile(const std::string& path, uint64_t offset, uint64_t size)
    : name(base_name_of(path)), sec_pack(path, offset, size) {
  // A size of 0 would otherwise take the whole holding file's size.
  if (size == 0) sec_pack.set_size(0);
}

uint32_t DownloadFile::size() const {
  uint32_t total = 0;
  for (const auto& region : regions) total += static_cast<uint32_t>(region->size());
  return total;
}

MemoryRegion& DownloadFile::region_at(uint32_t load_map_index, const std::string& holding_path) {
  if (load_map_index >= kMaxLoadMapEntries) {
    throw_error("FlsMetaFile", __LINE__,
                "Load map index " + std::to_string(load_map_index) + " of " + name + " is beyond the " +
                    std::to_string(kMaxLoadMapEntries) + " entries of a load map");
  }
  // Asking for index 2 of an empty list appends three regions. The list holds pointers, so
  // references handed out earlier stay valid as it grows.
  while (regions.size() <= load_map_index) {
    regions.push_back(std::make_unique<MemoryRegion>(holding_path, 0, 0));
    // As for the sec pack, a size of 0 given to the constructor would mean the whole file.
    regions.back()->set_size(0);
  }
  return *regions[load_map_index];
}

}  // namespace fls
}  // namespace qorv
