/*
 * Finds the boot or meta file that stands for a memory class and hands out its contents as one
 * NUL-terminated block. The caller looks the file up first and passes the result on only when it
 * is not null. The block comes from the caller's allocator but is released here with free() when
 * reading fails, so that allocator must be malloc or compatible with it.
 */
#include "fls_access_boot_data.h"

#include "fls_access_state.h"

#include "FileIO.h"
#include "util_log.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fls_access_detail {

qorv::fls::EmbeddedFile* boot_or_meta_file(qorv::fls::FlsFile& file, uint32_t memory_class) {
  if (memory_class == qorv::fls::MEMORY_CLASS_BINARY) {
    for (const auto& meta : file.meta_files) {
      const std::string extension = file_io_extension(meta->name());
      if (extension == "zip" || extension == "xml") return meta.get();
    }
    // There is no fallback to the boot files for this class.
    return nullptr;
  }
  if (memory_class == qorv::fls::MEMORY_CLASS_TEXT) return file.meta_file_by_class(memory_class, false);
  return file.boot_file_by_class(memory_class, false);
}

uint8_t* contents_with_nul(qorv::fls::EmbeddedFile& file, uint32_t* size, Allocate allocate) {
  *size = 0;
  const uint64_t length = file.size();
  log_message(kLogModule, 2, "%s:%d: Loading Payload %s: (Class: %d, Size: 0x%X)\n", "fls_access_get_boot_data", 1117,
              file.name().c_str(), static_cast<int>(file.memory_class.code), static_cast<unsigned>(length));
  // The size is handed out in 32 bits and the block needs one byte more.
  const bool fits = length < std::numeric_limits<uint32_t>::max() && length < std::numeric_limits<size_t>::max();
  auto* block = fits ? static_cast<uint8_t*>(allocate(static_cast<size_t>(length) + 1)) : nullptr;
  if (block == nullptr) {
    log_message(kLogModule, 0, "%s:%d: > Could not allocate Payload data buffer [0x%X]\n", "fls_access_get_boot_data",
                1122, static_cast<unsigned>(length));
    return nullptr;
  }
  try {
    std::vector<uint8_t> bytes;
    // An empty file skips the read and still yields a one-byte block holding just the NUL, with
    // size 0.
    if (length > 0) file.read_range(bytes, length, 0);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = 0;
    *size = static_cast<uint32_t>(bytes.size());
    return block;
  } catch (...) {
    // The caller never sees the pointer when the read throws, so the block must be freed here;
    // size is still 0.
    std::free(block);
    throw;
  }
}

}  // namespace fls_access_detail
