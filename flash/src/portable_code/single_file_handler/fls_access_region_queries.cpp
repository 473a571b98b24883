// Region j of download file i of the bound file, and what its memory area
// says about it.
#include "fls_access.h"
#include "fls_access_state.h"

#include "Crypto.h"
#include "FlsOptions.h"
#include "MemoryClass.h"

using namespace fls_access_detail;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;

// Takes no spec and opens nothing, so the channel must have been bound by an earlier call. The
// region still belongs to the bound file.
qorv::fls::MemoryRegion* fls_access_get_load_map(uint32_t i, uint32_t j, uint8_t channel) {
  qorv::fls::FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_load_map", 558);
    return nullptr;
  }
  return region_of(*file, i, j);
}

namespace {

// Null covers a missing file, a missing region and a region without an area, so the callers below
// need one check only.
const MemoryArea* area_of(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryRegion* region = fls_access_get_load_map(i, j, channel);
  return region != nullptr ? region->area() : nullptr;
}

}  // namespace

// The address and the length below describe the whole memory area around the region, whereas
// offset and size further down come from the region itself.
uint64_t fls_access_get_region_address(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryArea* area = area_of(i, j, channel);
  return area != nullptr ? area->start : 0;
}

uint64_t fls_access_get_region_length(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryArea* area = area_of(i, j, channel);
  return area != nullptr ? area->length : 0;
}

uint64_t fls_access_get_region_offset(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryRegion* region = fls_access_get_load_map(i, j, channel);
  return region != nullptr ? region->offset() : 0;
}

uint64_t fls_access_get_region_size(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryRegion* region = fls_access_get_load_map(i, j, channel);
  return region != nullptr ? region->size() : 0;
}

// 0 is also what a region whose checksum is 0 gives, so it does not prove that the region is
// missing.
uint32_t fls_access_get_region_checksum(uint32_t i, uint32_t j, uint8_t channel) {
  const MemoryRegion* region = fls_access_get_load_map(i, j, channel);
  return region != nullptr ? qorv::fls::stored_xor16(region->hashes) : 0;
}

const char* fls_access_get_memory_class_name(uint32_t memory_class) {
  return qorv::fls::class_by_code(memory_class).name.c_str();
}

// A region that is already closed counts as success, so closing twice does no harm. Unlike the
// getters above it logs nothing, neither for an unbound channel nor for an exception from close().
bool fls_access_close_region(uint32_t i, uint32_t j, uint8_t channel) {
  qorv::fls::FlsFile* file = bound_file(channel);
  if (file == nullptr) return false;
  MemoryRegion* region = region_of(*file, i, j);
  if (region == nullptr) return false;
  try {
    if (region->is_open()) region->close();
    return true;
  } catch (...) {
    return false;
  }
}

// index_of_option gives a position, where 0 is a valid hit, hence the comparison with >= 0. A
// region without an area has no options and gives false.
bool fls_access_region_has_option(uint32_t i, uint32_t j, uint64_t option, uint8_t channel) {
  const MemoryArea* area = area_of(i, j, channel);
  return area != nullptr && qorv::fls::index_of_option(area->options, option) >= 0;
}
