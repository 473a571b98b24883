// The handler's download job calls: one download file of a flash file
// (code, customisation, file-system parts), a raw data image and an erase.
// They check their arguments, choose the job flags and set the record up;
// the worker runs the job from its start state.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_texts.h"

#include "FileIO.h"
#include "byte_order.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls_access.h"
#include "util_log.h"


#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kLogModule = 5;
// The largest index accepted, since the check refuses only what is above it: 256 passes and 257
// does not.
constexpr uint32_t kMaxFileIndex = 256;
constexpr uint32_t kPartStatic = 1;
constexpr uint32_t kPartDynamic = 2;
constexpr uint32_t kClassCertificate = 19;
constexpr uint32_t kRegionCount = 8;
// Certificates are a few KiB; the loader's out-of-session length is 32 bits.
constexpr uint64_t kMaxCertificateSize = 0x10000000;

void report(uint8_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(uint8_t channel, const char* format, ...) {
  // Room for one path and 200 characters of text around it; a longer report is cut, not overrun.
  char text[kSfhPathSize + 200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_report(channel, HOST_INFO, text);
}

// The checks every job call starts with; the record when the job may start.
SfhRecord* job_record(uint8_t channel, char* status, const char* operation) {
  SfhRecord* r = sfh_begin_job(channel, operation, status);
  if (r == nullptr) return nullptr;
  // A new job; whether the flash was erased whole, and what was written
  // since, stays until the next boot.
  const bool erase_done = r->download.erase_done;
  // Moved out before the assignment below, which would otherwise destroy it. Together with
  // erase_done it lets a later file of the same session know that the whole flash has been erased
  // already, so apply_class_rules does not ask for that erase again.
  auto written = std::move(r->download.written_since_erase_all);
  r->download = SfhDownload{};
  r->download.erase_done = erase_done;
  r->download.written_since_erase_all = std::move(written);
  r->file_index = r->region_index = 0;
  return r;
}

bool read_sec_pack(SfhRecord* r, uint32_t file_index) {
  const uint32_t size = fls_access_get_sec_pack_size();
  // One zero byte more than the pack. The buffer is thus non-empty even when the size is 0 or the
  // read fails, and a later sec_pack.empty() tells whether a read was tried, not whether it
  // worked; only the return value tells that.
  r->sec_pack.assign(size + 1, 0);
  return fls_access_get_sec_pack(file_index, r->sec_pack.data(), size, r->channel);
}

// The last step of an accepted download or erase: everything the start state reads must be in the
// record before this sets the state. A caller that chose the event completion gets its own return
// code, so it knows to wait for the signal.
uint32_t start(SfhRecord* r, uint32_t completion) {
  r->completion = completion;
  r->result = SFH_RESULT_OK;
  r->state = SFH_DOWNLOAD_START;
  return completion == SFH_COMPLETION_EVENT ? kSfhStartedEvent : kSfhAccepted;
}

// The download spec's index and file; the boot file stands in for a file it
// contains.
bool open_download_file(SfhRecord* r, const char* spec, char* status, uint32_t* index) {
  char path[kSfhPathSize] = {0};
  // The null test comes first so that the parser never sees a null spec; the error text then shows
  // an empty name.
  if (spec == nullptr || !fls_access_parse_file_spec(spec, index, path, sizeof path)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, spec != nullptr ? spec : ""));
    return false;
  }
  if (*index > kMaxFileIndex) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kTooManyFiles, static_cast<int>(*index)));
    return false;
  }
  // Taken when the boot file's path contains the given one without being equal to it. With a boot
  // file of /fw/modem.fls, the spec modem.fls opens /fw/modem.fls. The match may lie anywhere in
  // the path, not only at its end.
  if (path[0] != '\0' && r->boot_file[0] != '\0' && std::strstr(r->boot_file, path) != nullptr &&
      std::strcmp(r->boot_file, path) != 0) {
    log_message(kLogModule, 2, "%s:%d: \n    --> Changing boot filename to %s\n", "SFH_download_fls_file", __LINE__,
                r->boot_file);
    std::snprintf(path, sizeof path, "%s", r->boot_file);
  }
  if (!fls_access_open(path, r->channel)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, path));
    return false;
  }
  // Stored only once the file has opened. The map check, the class lookup and the reports that
  // follow all read download_path, so this has to run before them.
  std::snprintf(r->download_path, sizeof r->download_path, "%s", path);
  return true;
}

bool memory_maps_match(const SfhRecord* r, char* status) {
  // Without a boot file there is nothing to compare with, and the download is let through.
  if (r->boot_file[0] == '\0' || fls_access_compare_memory_maps(r->download_path, r->boot_file)) return true;
  sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kMemoryMapMismatch, r->download_path, r->boot_file));
  return false;
}

// What every accepted file of a flash file gets, and the start report.
uint32_t accept_file(SfhRecord* r, uint32_t index, uint32_t completion) {
  SfhDownload& d = r->download;
  r->file_index = index;
  d.memory_class = fls_access_get_memory_class(r->download_path, index, r->channel);
  // The flag follows the read's result here, so a file without a readable pack still goes on, but
  // without SFH_FLAG_SEC_PACK.
  if (read_sec_pack(r, index)) r->flags |= SFH_FLAG_SEC_PACK;
  if (dll_settings().pre_erase != 0) r->flags |= SFH_FLAG_PRE_ERASE;
  if (dll_settings().erase_total_length != 0) r->flags |= SFH_FLAG_ERASE_TOTAL;
  const char* name = fls_access_get_file_name(r->download_path, index, r->channel);
  report(r->channel, "%s",
         text_format(TEXT_TABLE_INFO, sfh_info::kStartDownload, fls_access_get_memory_class_name(d.memory_class), name != nullptr ? name : "", r->download_path));
  // Address and length are those of region 0, in step with the region_index that job_record set to
  // 0.
  d.start_address = static_cast<uint32_t>(fls_access_get_region_address(index, 0, r->channel));
  d.length = static_cast<uint32_t>(fls_access_get_region_size(index, 0, r->channel));
  return start(r, completion);
}

// Levels 1 and 3 both ask for an erase of the whole flash; level 3 adds the bad blocks, which
// apply_class_rules decides by class.
bool erase_level_all() {
  const uint32_t level = dll_settings().erase_level;
  return level == 1 || level == 3;
}

// The erase-all rules of the code classes; false (status written) when the
// class may not be downloaded this way.
bool apply_class_rules(SfhRecord* r, uint32_t memory_class, char* status) {
  // Once erase_done is set, the whole erase is no longer due, and later files of the same session
  // pass without it.
  const bool erase_all = erase_level_all() && !r->download.erase_done;
  if (memory_class >= 1 && memory_class <= 4) {
    if (erase_all) {
      r->flags |= SFH_FLAG_ERASE_ALL;
      // At level 3 a class 2 file gets both the erase-all and the bad-block flag, while a class 4
      // file gets the erase-all flag alone.
      if (memory_class != 4 && dll_settings().erase_level == 3) r->flags |= SFH_FLAG_ERASE_BAD_BLOCKS;
      // A boot time-out of exactly 9999 acts as a switch here, just as erase_only_code does.
      // Either one makes the job erase without writing, but only while the whole erase is still
      // due.
      if (dll_settings().boot_timeout_ms == 9999 || dll_settings().erase_only_code != 0) {
        r->flags |= SFH_FLAG_ERASE_ONLY;
      }
    }
    return true;
  }
  if (memory_class == 5 || memory_class == 13) {
    // These classes cannot start the whole erase themselves. With level 1 or 3 they are refused
    // until an earlier job has set erase_done.
    if (erase_all) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kEraseAllClass));
      return false;
    }
    return true;
  }
  sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNoSuitableClass));
  return false;
}

// A raw or erase job's flash file, when one is given: opened, its pack read.
bool open_optional_flash_file(SfhRecord* r, const char* flash_file, const char* shown_file, char* status) {
  // No flash file is a success, not an error, and leaves sec_pack as it was; the callers then fill
  // it themselves if it is empty.
  if (flash_file == nullptr || flash_file[0] == '\0') return true;
  report(r->channel, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kStartDownload, "", "", shown_file));
  if (!fls_access_open(flash_file, r->channel)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, flash_file));
    return false;
  }
  read_sec_pack(r, 0);
  return true;
}

// A certificate goes to the loader as an out-of-session write whose type is
// its head word.
uint32_t start_certificate(SfhRecord* r, uint32_t index, uint32_t completion, char* status) {
  std::vector<uint8_t> data;
  for (uint32_t j = 0; j < kRegionCount; ++j) {
    const uint64_t size = fls_access_get_region_size(index, j, r->channel);
    // An empty region is skipped and the scan goes on, so the certificate is the non-empty regions
    // joined in index order.
    if (size == 0) continue;
    // Tested before the buffer grows. The limit also keeps the size within 32 bits, which the
    // casts of the region size and of the final length rely on.
    if (data.size() + size > kMaxCertificateSize) {
      sfh_set_status(status, "Certificate %s is too large", r->download_path);
      return kSfhFailed;
    }
    // The old length is where this region goes. The write address is formed from it after the
    // resize, because growing may move the storage and leave an earlier pointer dangling.
    const size_t at = data.size();
    data.resize(at + static_cast<size_t>(size));
    if (fls_access_get_download_data(index, j, data.data() + at, static_cast<uint32_t>(size), 0, r->channel) ==
        nullptr) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, r->download_path));
      return kSfhFailed;
    }
  }
  // Fewer than 4 bytes cannot hold a head word; the 0 used instead fails the next check, so an
  // empty certificate is refused there too.
  const uint32_t head = data.size() >= 4 ? read_le32(data.data()) : 0;
  // The top four bits must be 8 and the low byte 0: 0x80001200 passes, while 0x80001201 and
  // 0x90001200 do not.
  if ((head >> 28) != 8 || (head & 0xFF) != 0) {
    sfh_set_status(status, "Error: Expected certificate head word 0x8nnnnn00 not found. Found 0x%08x",
               static_cast<unsigned>(head));
    return kSfhFailed;
  }
  const char* name = fls_access_get_file_name(r->download_path, index, r->channel);
  report(r->channel, "%s",
         text_format(TEXT_TABLE_INFO, sfh_info::kStartDownload, fls_access_get_memory_class_name(kClassCertificate), name != nullptr ? name : "", r->download_path));
  report(r->channel, "\n");
  r->oos = SfhOutOfSession{};
  // The record takes the bytes over, as they must outlive this call for the worker. The length and
  // the data pointer below are therefore taken from owned, since the local vector no longer holds
  // them.
  r->oos.owned = std::move(data);
  r->oos.action = 1;
  r->oos.type = head;
  r->oos.caller_length = r->oos.length = static_cast<uint32_t>(r->oos.owned.size());
  r->oos.parameter = 0;
  r->oos.data = r->oos.owned.data();
  r->completion = completion;
  r->result = SFH_RESULT_OK;
  // The job enters at the out-of-session states and not at SFH_DOWNLOAD_START, so it sets its
  // completion and result itself instead of going through start.
  r->state = SFH_OOS_SEND_CONTROL;
  return completion == SFH_COMPLETION_EVENT ? kSfhStartedEvent : kSfhAccepted;
}

}  // namespace

uint32_t SFH_download_fls_file(uint8_t channel, const char* spec, uint32_t completion, char* status) {
  SfhRecord* r = job_record(channel, status, "SFH_download_fls_file");
  if (r == nullptr) return kSfhFailed;
  // The export waits for the target to settle before the call, outside the
  // API lock.
  uint32_t index = 0;
  // The order matters: opening fills index and download_path, which the map check and the class
  // lookup need. A refusal at any of these steps returns before the start state is set.
  if (!open_download_file(r, spec, status, &index) || !memory_maps_match(r, status)) return kSfhFailed;
  const uint32_t memory_class = fls_access_get_memory_class(r->download_path, index, channel);
  if (!apply_class_rules(r, memory_class, status)) return kSfhFailed;
  r->flags |= SFH_FLAG_FLS_DOWNLOAD;
  return accept_file(r, index, completion);
}

uint32_t SFH_download_cust_file(uint8_t channel, const char* spec, uint32_t completion, char* status) {
  SfhRecord* r = job_record(channel, status, "SFH_download_cust_file");
  if (r == nullptr) return kSfhFailed;
  uint32_t index = 0;
  if (!open_download_file(r, spec, status, &index)) return kSfhFailed;
  const uint32_t memory_class = fls_access_get_memory_class(r->download_path, index, channel);
  // Certificates branch off before the memory map check and the erase rules, neither of which is
  // applied to them.
  if (memory_class == kClassCertificate) return start_certificate(r, index, completion, status);
  // Narrower than apply_class_rules, which would also let the code classes 1 to 4 through; those
  // are refused here.
  if (memory_class != 5 && memory_class != 13) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNoSuitableClass));
    return kSfhFailed;
  }
  if (!memory_maps_match(r, status) || !apply_class_rules(r, memory_class, status)) return kSfhFailed;
  r->flags |= SFH_FLAG_FLS_DOWNLOAD;
  return accept_file(r, index, completion);
}

uint32_t SFH_download_dffs_file(uint8_t channel, const char* spec, uint8_t part, uint32_t completion, char* status) {
  SfhRecord* r = job_record(channel, status, "SFH_download_dffs_file");
  if (r == nullptr) return kSfhFailed;
  uint32_t index = 0;
  if (!open_download_file(r, spec, status, &index) || !memory_maps_match(r, status)) return kSfhFailed;
  const uint32_t memory_class = fls_access_get_memory_class(r->download_path, index, channel);
  // Part 1 must be class 11 and part 2 class 12, so part 1 with a class 12 file is refused. Other
  // part values put no condition on the class.
  if ((part == kPartStatic && memory_class != 11) || (part == kPartDynamic && memory_class != 12)) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNoSuitableClass));
    return kSfhFailed;
  }
  // Goes on without apply_class_rules and without SFH_FLAG_FLS_DOWNLOAD, so an erase level of 1 or
  // 3 adds no whole erase to this job.
  return accept_file(r, index, completion);
}

uint32_t SFH_download_bin_image(uint8_t channel, uint32_t start_address, uint32_t length, uint32_t offset,
                                const char* data_file, const char* flash_file, uint32_t completion, char* status) {
  SfhRecord* r = job_record(channel, status, "SFH_download_bin_image");
  if (r == nullptr) return kSfhFailed;
  const char* data = data_file != nullptr ? data_file : "";
  if (!open_optional_flash_file(r, flash_file, data, status)) return kSfhFailed;
  // Opened only to prove that it exists and to measure it. The job keeps the path and not the
  // handle, so the file must stay in place until the worker has read it.
  std::FILE* file = file_io_open(data, FILE_IO_READ);
  if (file == nullptr) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, data));
    return kSfhFailed;
  }
  const uint64_t size = file_io_size(file);
  file_io_close(file);
  // Has to come before the subtractions below, which are unsigned and would wrap for an offset
  // past the end.
  if (offset > size) {
    sfh_set_status(status, "Offset %u is past the end of %s (%llu bytes)", static_cast<unsigned>(offset), data,
               static_cast<unsigned long long>(size));
    return kSfhFailed;
  }
  // Length 0 stands for the rest of the file: 1000 bytes with offset 200 give 800. A rest that
  // does not fit in 32 bits is refused before the cast can cut it.
  if (length == 0) {
    if (size - offset > 0xFFFFFFFFu) {
      sfh_set_status(status, "%s is too large for one image", data);
      return kSfhFailed;
    }
    length = static_cast<uint32_t>(size - offset);
  }
  // Added in 64 bits, since offset 0xFFFFFFFF and length 1 would give 0 in 32 bits and pass.
  if (uint64_t{offset} + length > size) {
    sfh_set_status(status, "Offset %u and length %u pass the end of %s (%llu bytes)", static_cast<unsigned>(offset),
               static_cast<unsigned>(length), data, static_cast<unsigned long long>(size));
    return kSfhFailed;
  }
  // Ending exactly at the top of the 32-bit space is allowed: 0xFFFFFFF0 with length 0x10 passes,
  // with 0x11 it fails.
  if (uint64_t{start_address} + length > 0x100000000ull) {
    sfh_set_status(status, "Image of %u bytes at 0x%08X passes the end of the address space",
               static_cast<unsigned>(length), static_cast<unsigned>(start_address));
    return kSfhFailed;
  }
  if (r->sec_pack.empty()) read_sec_pack(r, 0);
  r->flags |= SFH_FLAG_RAW_IMAGE | SFH_FLAG_SEC_PACK | SFH_FLAG_VERIFY_SENT;
  if (dll_settings().pre_erase != 0) r->flags |= SFH_FLAG_PRE_ERASE;
  if (r->flash_technology == 1) {
    // The pack's first load-map entry describes the image on NAND.
    fls_access_set_start_address(0, 0, start_address, channel);
    fls_access_set_used_length(0, 0, length, channel);
    fls_access_set_total_length(0, 0, length, channel);
    // Read again after the three changes, because the record's copy of the pack was made before
    // them and the job uses that copy.
    read_sec_pack(r, 0);
    if (!dll_settings().nand_control_set) r->flags |= SFH_FLAG_NAND_TRAILING_FIRST;
  }
  SfhDownload& d = r->download;
  std::snprintf(d.data_file, sizeof d.data_file, "%s", data);
  d.start_address = start_address;
  d.length = length;
  d.file_offset = offset;
  return start(r, completion);
}

uint32_t SFH_erase_image(uint8_t channel, uint32_t start_address, uint32_t length, const char* flash_file,
                         uint32_t completion, char* status) {
  SfhRecord* r = job_record(channel, status, "SFH_erase_image");
  if (r == nullptr) return kSfhFailed;
  if (!open_optional_flash_file(r, flash_file, r->download_path, status)) return kSfhFailed;
  if (length == 0) {
    // The flash behind the system's part: from the system size to the end.
    const char* file = flash_file != nullptr && flash_file[0] != '\0' ? flash_file : r->boot_file;
    const int32_t system_size = fls_access_get_system_size(file, channel);
    // A flash size below 2 would make the subtraction further down wrap to a huge length. A size
    // of exactly 2 gives length 0 and is refused by the next check.
    if (system_size < 0 || r->flash_size < 2) {
      sfh_set_status(status, "Erase length %u at 0x%08X is too short (at least 2 bytes)", 0u,
                 static_cast<unsigned>(system_size < 0 ? 0 : system_size));
      return kSfhFailed;
    }
    // With length 0 the caller's start address is replaced, not used as a starting point.
    start_address = static_cast<uint32_t>(system_size);
    length = r->flash_size - 2;
  }
  if (length < 2) {
    sfh_set_status(status, "Erase length %u at 0x%08X is too short (at least 2 bytes)", static_cast<unsigned>(length),
               static_cast<unsigned>(start_address));
    return kSfhFailed;
  }
  if (r->sec_pack.empty()) read_sec_pack(r, 0);
  // An erase runs as a raw image job that stops short of writing, so it shares the start state
  // with the downloads; pre-erase is set whatever the settings say.
  r->flags |= SFH_FLAG_RAW_IMAGE | SFH_FLAG_ERASE_ONLY | SFH_FLAG_SEC_PACK | SFH_FLAG_PRE_ERASE;
  r->download.start_address = start_address;
  r->download.length = length;
  return start(r, completion);
}
