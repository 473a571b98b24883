// The load-map check of a download file, run after an FLS3 load: the sizes
// in meta.json win over the used lengths recorded in the sec pack.
#include "DownloadFile.h"

#include "Error.h"
#include "SecPack.h"
#include "util_text.h"

#include <iostream>
#include <string>

namespace qorv {
namespace fls {
namespace {

std::string hex8(uint64_t number) { return to_hex_text(number, 8, '0'); }

}  // namespace

void DownloadFile::check_load_map() {
  for (size_t j = 0; j < regions.size(); ++j) {
    const MemoryRegion& region = *regions[j];
    // Read afresh: the previous region's repair may have stored new bytes.
    SecPack pack;
    pack.read_from(sec_pack);
    // The structure engine refuses an index beyond the load map.
    StructParser& entry = pack.child("LoadMap", static_cast<int>(j));
    const uint32_t used = entry.get_uint32("UsedLength");
    const uint32_t total = entry.get_uint32("TotalLength");
    const uint64_t size = region.size();
    // A region without a memory area gets TotalLength 0 from the generator
    // (NAND-bin prefixes): there is no area for it to overflow.
    const bool unbounded = total == 0 && region.area() == nullptr;
    if (size > total && !unbounded) {
      throw_error("FlsMetaFile", __LINE__,
                  region.name() + " LoadMap[" + hex8(j) + "]: \n         UsedLength(" + hex8(size) +
                      ") is larger than TotalLength(" + hex8(total) + ")");
    }
    if (size == used) continue;
    std::cout << "Warning: Download element length mismatch in SecPack:" << std::endl;
    std::cout << "   Updating SecPack (" << region.name() << ")" << " LoadMap[" << j << "].UsedLength (" << hex8(used)
              << " -> " << hex8(size) << ")" << std::endl;
    entry.set_uint32("UsedLength", static_cast<uint32_t>(size));
    pack.store_into(sec_pack);
  }
}

}  // namespace fls
}  // namespace qorv
