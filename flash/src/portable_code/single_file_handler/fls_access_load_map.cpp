// Load-map setters: each changes one value of a region in the channel's own
// model and writes it into the matching LoadMap entry of the sec pack.
#include "fls_access.h"
#include "fls_access_state.h"

#include "FlsOptions.h"
#include "SecPack.h"
#include "util_log.h"

#include <functional>

using namespace fls_access_detail;
using qorv::fls::MemoryRegion;

namespace {

// One constant record per setter; it holds all that differs between them apart from the change
// itself, so patch_load_map can serve all four.
struct LoadMapField {
  const char* operation;
  const char* name;      // of the LoadMap entry's field
  const char* log_text;  // takes the entry index and the value
  bool needs_area;
};

// Changes the region and gives the value for the pack; false when the
// model refuses the change.
using RegionChange = std::function<bool(MemoryRegion& region, uint32_t& value)>;

// j indexes both the model's regions and the LoadMap entries of the pack, so it must also stay
// below the pack's entry limit. The null test has to come first, since area() is called on the
// region.
bool usable(const MemoryRegion* region, uint32_t j, const LoadMapField& field) {
  return region != nullptr && j < qorv::fls::kMaxLoadMapEntries && (!field.needs_area || region->area() != nullptr);
}

// The first check runs on whichever model is bound, so a bad index fails before own_file builds a
// private copy. The region is then looked up again, because a pointer into the shared model would
// change what other channels see.
bool patch_load_map(const LoadMapField& field, uint32_t i, uint32_t j, uint8_t channel, const RegionChange& change) {
  if (!usable(fls_access_get_load_map(i, j, channel), j, field)) return false;
  return guarded(field.operation, false, [&] {
    qorv::fls::FlsFile* own = own_file(channel);
    MemoryRegion* region = own != nullptr ? region_of(*own, i, j) : nullptr;
    if (!usable(region, j, field)) return false;
    uint32_t value = 0;
    // The model changes first and supplies the value; a refusal returns before the pack is read or
    // written.
    if (!change(*region, value)) return false;
    log_message(kLogModule, 1, field.log_text, static_cast<int>(j), static_cast<unsigned>(value));

    qorv::fls::DownloadFile& download = *own->download_files[i];
    qorv::fls::SecPack pack;
    // The whole pack is read, one field of one entry is replaced and the pack is stored again, so
    // its other fields keep their values. For j = 2 and "UsedLength", only that field of LoadMap
    // entry 2 is set.
    pack.read_from(download.sec_pack);
    pack.child("LoadMap", static_cast<int>(j)).set_uint32(field.name, value);
    pack.store_into(download.sec_pack);
    return true;
  });
}

}  // namespace

bool fls_access_set_image_flags(uint32_t i, uint32_t j, uint64_t option, uint8_t channel) {
  static const LoadMapField field {"fls_access_set_image_flags", "ImageFlags",
                                   "Updating memory region [%d] with ImageFlags: 0x%X", true};
  return patch_load_map(field, i, j, channel, [option](MemoryRegion& region, uint32_t& value) {
    if (!qorv::fls::add_option(region.options, option)) return false;
    // The pack receives the flags of the region's full option set after the addition, not just the
    // new option, so flags set earlier are kept.
    value = static_cast<uint32_t>(qorv::fls::flags_of(region.options));
    return true;
  });
}

bool fls_access_set_start_address(uint32_t i, uint32_t j, uint64_t address, uint8_t channel) {
  static const LoadMapField field {"fls_access_set_start_address", "StartAddr",
                                   "Updating memory region [%d] with StartAddress: 0x%X", true};
  return patch_load_map(field, i, j, channel, [address](MemoryRegion& region, uint32_t& value) {
    // The start address belongs to the memory area, so any other region of this model that points
    // to the same area sees the change too.
    region.area()->start = address;
    value = static_cast<uint32_t>(address);
    return true;
  });
}

bool fls_access_set_used_length(uint32_t i, uint32_t j, uint32_t length, uint8_t channel) {
  static const LoadMapField field {"fls_access_set_used_length", "UsedLength",
                                   "Updating memory region [%d] with UsedLength: 0x%X", true};
  return patch_load_map(field, i, j, channel, [length](MemoryRegion& region, uint32_t& value) {
    // The used length is kept as the length of the area, while the total length below is the
    // region's own size.
    region.area()->length = length;
    value = length;
    return true;
  });
}

bool fls_access_set_total_length(uint32_t i, uint32_t j, uint64_t length, uint8_t channel) {
  static const LoadMapField field {"fls_access_set_total_length", "TotalLength",
                                   "Updating memory region [%d] with TotalLength: 0x%X", false};
  return patch_load_map(field, i, j, channel, [length](MemoryRegion& region, uint32_t& value) {
    // Only the region itself is changed, which is why this setter also accepts a region without a
    // memory area.
    region.set_size(length);
    value = static_cast<uint32_t>(length);
    return true;
  });
}
