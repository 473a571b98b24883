// The NVM side of the layer that needs no NVM data: the flashless test and
// the path of a target's NVM files.
#include "fls_access.h"
#include "byte_order.h"
#include "fls_access_state.h"

#include "FlsOptions.h"
#include "SecPack.h"
#include "util_log.h"

#include "platform/files.h"

#include <cstdio>
#include <limits>

using namespace fls_access_detail;

namespace {

// Reads four bytes from the offset on, so the caller must have at least at + 4 bytes behind the
// pointer.
uint32_t big_endian_at(const uint8_t* bytes, size_t at) { return read_be32(bytes + at); }

}  // namespace

bool fls_access_is_flashless(const char* spec, uint32_t i, uint8_t channel) {
  // The result of the open is not looked at; the null test on the bound file below decides whether
  // there is anything to answer from.
  fls_access_open(spec, channel);
  qorv::fls::FlsFile* file = bound_file(channel);
  if (file == nullptr) return false;
  qorv::fls::DownloadFile* download = download_file_of(*file, i);
  if (download == nullptr || file->technology != qorv::fls::FLASH_TECHNOLOGY_FLASHLESS) return false;
  return guarded("fls_access_is_flashless", false, [&] {
    qorv::fls::SecPack pack;
    pack.read_from(download->sec_pack);
    uint32_t areas = 0;
    uint32_t matches = 0;
    for (const auto& area : file->memory_map) {
      if (qorv::fls::index_of_option(area->options, qorv::fls::kOptionFlashless) < 0) continue;
      ++areas;
      // An area starting above 32 bits cannot equal a 32-bit StartAddr, yet it is already counted
      // in areas, so it turns the answer to false.
      if (area->start > std::numeric_limits<uint32_t>::max()) continue;
      for (int k = 0; k < static_cast<int>(qorv::fls::kMaxLoadMapEntries); ++k) {
        const uint32_t start = pack.child("LoadMap", k).get_uint32("StartAddr");
        if (start == area->start) ++matches;
        if (start == 0) break;
      }
    }
    // With two flashless areas and only one of their starts in the load map, areas is 2 and
    // matches is 1, which gives false. The first test keeps an image without flashless areas from
    // passing as 0 == 0.
    return areas > 0 && matches == areas;
  });
}

// Builds the folder, a separator and 24 hex digits from three big-endian words at offsets 9, 13
// and 17, so identification must hold at least 21 bytes. Bytes 00 00 01 2C become 0000012C.
bool fls_access_get_nvm_path(const char* nvm_folder, const uint8_t* identification, char* out, uint32_t out_size) {
  if (out != nullptr && out_size > 0) out[0] = '\0';
  if (nvm_folder == nullptr || identification == nullptr || out == nullptr) {
    log_failure("fls_access_get_nvm_path", "No folder, identification or out text given");
    return false;
  }
  const uint32_t a = big_endian_at(identification, 9);
  const uint32_t b = big_endian_at(identification, 13);
  const uint32_t c = big_endian_at(identification, 17);
  // The first snprintf only measures, and its count leaves out the terminator. A folder of 3
  // characters gives 3 + 1 + 24 = 28, so out_size must be at least 29.
  const int length = std::snprintf(nullptr, 0, "%s%c%08X%08X%08X", nvm_folder, platform::kPathSeparator, a, b, c);
  if (length < 0 || static_cast<uint32_t>(length) >= out_size) {
    log_message(kLogModule, 0, "%s:%d: NVM Path buffer full!!!\n", "fls_access_get_nvm_path", 212);
    return false;
  }
  std::snprintf(out, out_size, "%s%c%08X%08X%08X", nvm_folder, platform::kPathSeparator, a, b, c);
  return true;
}
