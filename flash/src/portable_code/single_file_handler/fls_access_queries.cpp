// Queries that first open the spec's file on the channel, then answer from
// whatever the channel has bound.
#include "fls_access.h"
#include "fls_access_state.h"

#include "Crypto.h"
#include "FlsPlatformTable.h"

using namespace fls_access_detail;
using qorv::fls::DownloadFile;
using qorv::fls::FlsFile;

namespace {

// Does not check the open itself: callers see null only when the channel ends up with no bound
// file. The pointer is borrowed from the channel, so callers must not delete it.
FlsFile* opened_file(const char* spec, uint8_t channel) {
  fls_access_open(spec, channel);
  return bound_file(channel);
}

// Merges two failures into one null: no bound file, and no download file found for the index.
DownloadFile* opened_download_file(const char* spec, uint32_t i, uint8_t channel) {
  FlsFile* file = opened_file(spec, channel);
  return file != nullptr ? download_file_of(*file, i) : nullptr;
}

// A value of the opened image; -1 when nothing is bound.
template <typename Read>
int32_t image_value(const char* spec, uint8_t channel, Read read) {
  // The read functor runs only with a file present. Its result is cast to int32_t whatever its own
  // type, so a value of -1 in the image would look the same as no file.
  const FlsFile* file = opened_file(spec, channel);
  return file != nullptr ? static_cast<int32_t>(read(*file)) : -1;
}

}  // namespace

// An image without download files gives 0, which callers can tell apart from the -1 of an unbound
// channel.
int32_t fls_access_get_nof_files(const char* spec, uint8_t channel) {
  const FlsFile* file = opened_file(spec, channel);
  return file != nullptr ? static_cast<int32_t>(file->download_files.size()) : -1;
}

// 0 stands for a missing download file, so a class whose code is 0 cannot be told from it.
uint32_t fls_access_get_memory_class(const char* spec, uint32_t i, uint8_t channel) {
  const DownloadFile* download = opened_download_file(spec, i, channel);
  return download != nullptr ? download->memory_class.code : 0;
}

// The text belongs to the download file's name and is not copied for the caller. Use it only while
// that model is alive and the name unchanged.
const char* fls_access_get_file_name(const char* spec, uint32_t i, uint8_t channel) {
  const DownloadFile* download = opened_download_file(spec, i, channel);
  return download != nullptr ? download->name.c_str() : nullptr;
}

// 0 means either a missing download file or one of size 0; the file count tells which indexes to
// ask for.
uint32_t fls_access_get_file_size(const char* spec, uint32_t i, uint8_t channel) {
  const DownloadFile* download = opened_download_file(spec, i, channel);
  return download != nullptr ? download->size() : 0;
}

uint32_t fls_access_get_checksum(const char* spec, uint32_t i, uint8_t channel) {
  const DownloadFile* download = opened_download_file(spec, i, channel);
  if (download == nullptr) return 0;
  uint32_t checksum = 0;
  // Combines the checksums held with the regions instead of reading their data. Regions of 0x1234
  // and 0x00FF give 0x12CB; order does not matter, two equal values cancel out, and no regions at
  // all give 0.
  for (const auto& region : download->regions) checksum ^= qorv::fls::stored_xor16(region->hashes);
  return checksum;
}

// Fills the record only once both checks have passed, so a false return leaves it untouched. The
// file is opened before the record is checked, so a call with a null record can still bind the
// channel.
bool fls_access_get_hardware(const char* spec, HardwareInfoType* hardware, uint8_t channel) {
  const FlsFile* file = opened_file(spec, channel);
  if (file == nullptr) {
    log_no_file("fls_access_get_hardware", 480);
    return false;
  }
  if (hardware == nullptr) {
    log_failure("fls_access_get_hardware", "No hardware record given");
    return false;
  }
  // The platform is looked up from the chip name, as in fls_access_get_hw_platform, while the
  // other three fields come straight from the file.
  hardware->platform = static_cast<uint32_t>(qorv::fls::platform_id(file->chip_name));
  hardware->system_size = static_cast<uint32_t>(file->system_size);
  hardware->boot_speed = file->boot_speed;
  hardware->flash_technology = file->technology;
  return true;
}

int32_t fls_access_get_hw_platform(const char* spec, uint8_t channel) {
  return image_value(spec, channel, [](const FlsFile& file) { return qorv::fls::platform_id(file.chip_name); });
}

int32_t fls_access_get_system_size(const char* spec, uint8_t channel) {
  return image_value(spec, channel, [](const FlsFile& file) { return file.system_size; });
}

int32_t fls_access_get_flash_technology(const char* spec, uint8_t channel) {
  return image_value(spec, channel, [](const FlsFile& file) { return file.technology; });
}

int32_t fls_access_get_boot_speed(const char* spec, uint8_t channel) {
  return image_value(spec, channel, [](const FlsFile& file) { return file.boot_speed; });
}

int32_t fls_access_get_sw_version_location(const char* spec, uint8_t channel) {
  return image_value(spec, channel, [](const FlsFile& file) { return file.sw_version_string_location; });
}

// Success returns the caller's own labels pointer, so nothing new has to be freed; null means no
// file, no labels or a caught exception.
qorv::fls::SystemVersionLabelType* fls_access_get_sys_version(const char* spec,
                                                              qorv::fls::SystemVersionLabelType* labels,
                                                              uint8_t channel) {
  FlsFile* file = opened_file(spec, channel);
  if (file == nullptr || labels == nullptr) return nullptr;
  // The cast is needed because guarded deduces its result type from this argument: a bare nullptr
  // would make it std::nullptr_t, to which the returned labels pointer does not convert.
  return guarded("fls_access_get_sys_version", static_cast<qorv::fls::SystemVersionLabelType*>(nullptr), [&] {
    file->system_version(labels);
    return labels;
  });
}
