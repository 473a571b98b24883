// Queries on the file bound to a channel: boot and meta files, download
// data, the sec pack and its data block.
#include "fls_access.h"
#include "fls_access_boot_data.h"
#include "fls_access_state.h"

#include "FileIO.h"
#include "Fls2Format.h"
#include "SecPack.h"
#include "util_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace fls_access_detail;
using qorv::fls::DownloadFile;
using qorv::fls::FlsFile;
using qorv::fls::MemoryRegion;

namespace {

// Copies what fits of bytes and zeroes the rest of the buffer.
void copy_padded(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t size) {
  // With a 5-byte buffer, 3 bytes are copied and 2 zeroed, while of 8 bytes the first 5 are
  // copied. The count checks keep memcpy from being called with the null data() an empty vector
  // may have.
  const size_t count = std::min<size_t>(bytes.size(), size);
  if (count > 0) std::memcpy(buffer, bytes.data(), count);
  if (size > count) std::memset(buffer + count, 0, size - count);
}

}  // namespace

// A class exists when it has a boot or meta file, or else when a download file of that class has a
// region in a memory area of that class. An area or a download file alone is not enough.
bool fls_access_exists(uint32_t memory_class, uint8_t channel) {
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_exists", 1072);
    return false;
  }
  if (boot_or_meta_file(*file, memory_class) != nullptr) return true;
  for (const auto& area : file->memory_map) {
    if (area->memory_class.code != memory_class) continue;
    for (const auto& download : file->download_files) {
      if (download->memory_class.code != memory_class) continue;
      for (const auto& region : download->regions) {
        // Areas are matched by identity, not by address range: the region must point at this very
        // object of the memory map.
        if (region->area() == area.get()) return true;
      }
    }
  }
  return false;
}

bool fls_access_file_exists(uint32_t i, uint32_t j, uint8_t channel) {
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_file_exists", 925);
    return false;
  }
  const DownloadFile* download = download_file_of(*file, i);
  if (download == nullptr) {
    log_message(kLogModule, 0, "%s:%d: DownloadFile index %d does not exist\n", "fls_access_file_exists", 932,
                static_cast<int>(i));
    return false;
  }
  if (j >= download->regions.size()) {
    log_message(kLogModule, 2, "%s:%d: DownloadFile index %d does not have a MemoryRegion with index %d\n",
                "fls_access_file_exists", 938, static_cast<int>(i), static_cast<int>(j));
    return false;
  }
  return true;
}

uint8_t* fls_access_get_boot_data(uint32_t memory_class, uint8_t channel, uint32_t* size) {
  // Cleared before any check, so each failure return leaves 0 when a size pointer was given.
  if (size != nullptr) *size = 0;
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_boot_data", 1103);
    return nullptr;
  }
  if (size == nullptr) {
    log_failure("fls_access_get_boot_data", "No size given");
    return nullptr;
  }
  qorv::fls::EmbeddedFile* boot = boot_or_meta_file(*file, memory_class);
  if (boot == nullptr) return nullptr;
  // A read error becomes a logged null here. malloc is passed because the caller releases the
  // block with free().
  return guarded("fls_access_get_boot_data", static_cast<uint8_t*>(nullptr),
                 [&] { return contents_with_nul(*boot, size, &std::malloc); });
}

uint8_t* fls_access_get_download_data(uint32_t i, uint32_t j, uint8_t* buffer, uint32_t count, uint32_t offset,
                                      uint8_t channel) {
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_download_data", 969);
    return nullptr;
  }
  MemoryRegion* region = region_of(*file, i, j);
  // Handing back an untouched buffer would send whatever it held as data.
  if (region == nullptr || buffer == nullptr) return nullptr;
  log_message(kLogModule, 2, "%s:%d:  -> MemoryRegion DATA of %s (Offset: 0x%X, Size: 0x%X)!\n",
              "fls_access_get_download_data", 984, region->name().c_str(), static_cast<unsigned>(region->offset()),
              static_cast<unsigned>(region->size()));
  // A request for nothing succeeds without touching the file, but only after the region and buffer
  // have been checked.
  if (count == 0) return buffer;
  try {
    std::vector<uint8_t> bytes;
    region->read_range(bytes, count, offset);
    // A short read counts as failure: if 16 bytes are asked for and 10 come back, the result is
    // null and the buffer is left unchanged, because the copy comes after this check.
    if (bytes.size() < count) return nullptr;
    std::memcpy(buffer, bytes.data(), count);
    return buffer;
  } catch (const std::exception& e) {
    log_message(kLogModule, 0, "%s:%d: Could not get file content: %s\n", "fls_access_get_download_data", 1009,
                e.what());
  } catch (...) {
    log_message(kLogModule, 0, "%s:%d: Could not get file content: %s\n", "fls_access_get_download_data", 1009,
                "unknown error");
  }
  return nullptr;
}

uint64_t fls_access_get_file_offset(uint32_t memory_class, const char* extension, uint8_t channel) {
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_file_offset", 621);
    return 0;
  }
  const qorv::fls::EmbeddedFile* boot = boot_or_meta_file(*file, memory_class);
  if (boot == nullptr) return 0;
  // The comparison is exact and takes the extension without its dot, as in "zip".
  if (extension != nullptr && file_io_extension(boot->name()) != extension) return 0;
  return boot->offset();
}

bool fls_access_get_sec_pack(uint32_t i, uint8_t* buffer, uint32_t size, uint8_t channel) {
  if (buffer == nullptr) return false;
  // Zeroing comes before the lookups, so a missing file or index leaves zeros and not the buffer's
  // earlier contents.
  std::memset(buffer, 0, size);
  // The lookup prefers the channel's own model over the shared one, so load-map patches made on
  // this channel show up in the sec pack returned here.
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_sec_pack", 1038);
    return false;
  }
  DownloadFile* download = download_file_of(*file, i);
  if (download == nullptr) return false;
  return guarded("fls_access_get_sec_pack", false, [&] {
    std::vector<uint8_t> bytes;
    // An empty sec pack skips the read and still counts as success, with the whole buffer zero.
    if (download->sec_pack.size() > 0) download->sec_pack.read_range(bytes, 0, 0);
    copy_padded(bytes, buffer, size);
    return true;
  });
}

// The size comes from a default-constructed SecPack, so it describes the structure and not a
// particular file's pack, and no channel needs to be bound.
uint32_t fls_access_get_sec_pack_size() { return qorv::fls::SecPack().size(); }

uint32_t fls_access_get_hardware_size() { return qorv::fls::fls2_structure_size("hardware"); }

bool fls_access_get_data_block(uint32_t i, uint8_t* buffer, uint32_t size, uint8_t channel) {
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, size);
  FlsFile* file = bound_file(channel);
  if (file == nullptr) {
    log_failure("fls_access_get_data_block", "No Fls file open!");
    return false;
  }
  DownloadFile* download = download_file_of(*file, i);
  if (download == nullptr) {
    log_failure("fls_access_get_data_block", "No such download file");
    return false;
  }
  // The stored pack is first loaded into a SecPack so that the field can be fetched by name, where
  // fls_access_get_sec_pack hands out the raw bytes. The buffer is written last, so an error on
  // the way leaves it zeroed.
  return guarded("fls_access_get_data_block", false, [&] {
    qorv::fls::SecPack pack;
    pack.read_from(download->sec_pack);
    copy_padded(pack.get_bytes("DataBlock"), buffer, size);
    return true;
  });
}
