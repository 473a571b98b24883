// The job calls that start an upload, a read of the software version, an
// out-of-session exchange, the end of the process and a target reset. Like
// every job call they run under the API lock and only prepare the record.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_texts.h"
#include "sfh_upload_file.h"

#include "capabilities.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/texts.h"
#include "fls_access.h"
#include "transfer/tra.h"
#include "util_log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLogModule = 5;
constexpr int kTextStartUpload = 60;
constexpr int kTextReadingVersion = 77;
constexpr int kTextCannotWrite = 106;
constexpr uint64_t kUploadImageFlags = 512;
constexpr uint32_t kActionRead = 2;
// The largest even 32-bit value: 0xFFFFFFFF raised to even would wrap to 0.
constexpr uint32_t kMaxOutOfSessionLength = 0xFFFFFFFE;

// The closing step of the job calls here, made once the fields that the states read are filled in.
// Setting the state chooses where the job begins; the return value tells the caller whether
// completion comes by event or the job was merely accepted.
uint32_t start(SfhRecord* r, uint32_t state, uint32_t completion) {
  r->completion = completion;
  r->result = SFH_RESULT_OK;
  r->state = state;
  return completion == SFH_COMPLETION_EVENT ? kSfhStartedEvent : kSfhAccepted;
}

// Calls without a status text of their own log their refusal.
uint32_t refused(const char* operation, const char* text) {
  log_message(kLogModule, 0, "%s:%d: %s: %s\n", operation, __LINE__, operation, text);
  return kSfhFailed;
}

// Replaces the record's sec pack with the one from the file open on the channel. The buffer is one
// zero byte longer than the pack, so it is not empty even for a size of 0.
bool read_sec_pack(SfhRecord* r) {
  const uint32_t size = fls_access_get_sec_pack_size();
  r->sec_pack.assign(size + 1, 0);
  return fls_access_get_sec_pack(0, r->sec_pack.data(), size, r->channel);
}

// Compares the spelling only, ignoring case, and resolves no paths. The arguments are copies
// because they are lowered in place; the cast to unsigned char is needed since tolower is
// undefined for other negative values than EOF.
bool same_name(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  lower(a);
  lower(b);
  return a == b;
}

}  // namespace

// Prepares an upload into a file. A flash file, when given, supplies the sec pack, flash
// technology and possibly the platform; without one the values already in the record apply. The
// technology and the library settings then decide on the NAND trailer and header, and the target's
// data is read later by the upload states.
uint32_t SFH_upload_bin_image(uint8_t channel, uint32_t start_address, uint32_t length, const char* target_file,
                              const char* flash_file, uint32_t completion, char* status) {
  SfhRecord* r = sfh_begin_job(channel, "SFH_upload_bin_image", status);
  if (r == nullptr) return kSfhFailed;
  const char* target = target_file != nullptr ? target_file : "";
  // The path must fit with its terminator, so at most 499 characters pass; a longer one is refused
  // rather than cut to a different file name.
  if (target[0] == '\0' || std::strlen(target) >= sizeof r->upload.target_file) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, kTextCannotWrite, target));
    return kSfhFailed;
  }
  sfh_report(channel, HOST_INFO, text_format(TEXT_TABLE_INFO, kTextStartUpload, target));
  if (flash_file != nullptr && flash_file[0] != '\0') {
    if (!fls_access_open(flash_file, channel)) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, flash_file));
      return kSfhFailed;
    }
    // The channel's boot file; a channel this library did not boot has
    // none, and the flash file named here stands for it.
    if (r->boot_file[0] == '\0') std::snprintf(r->boot_file, sizeof r->boot_file, "%s", flash_file);
    // The sec pack read below names only the channel, not a file, so the boot file has to be
    // opened on it first.
    if (!fls_access_open(r->boot_file, channel)) {
      sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, r->boot_file));
      return kSfhFailed;
    }
    if (read_sec_pack(r)) r->flags |= SFH_FLAG_SEC_PACK;
    // The two lookups treat failure differently: a negative technology is stored as 0, while a
    // negative platform leaves the record's value untouched.
    const int32_t technology = fls_access_get_flash_technology(r->boot_file, channel);
    r->flash_technology = technology > 0 ? static_cast<uint32_t>(technology) : 0;
    const int32_t platform = fls_access_get_hw_platform(r->boot_file, channel);
    if (platform >= 0) r->platform = static_cast<uint32_t>(platform);
  }
  // Technology 1 gets the trailer unless plain uploads are set. The header flag is set only inside
  // this branch, because the header travels as part of the trailer.
  if (r->flash_technology == 1 && dll_settings().nand_upload_plain == 0) {
    r->flags |= SFH_FLAG_NAND_APPEND;
    if (dll_settings().nand_upload_header != 0) r->flags |= SFH_FLAG_NAND_HEADER;
    const bool needs_no_patch = (r->ebl_info[kEblExtendedOffset + 5] & 0x01) != 0;
    if ((r->flags & SFH_FLAG_SEC_PACK) != 0 && !needs_no_patch) {
      // The first entry is given the address and length of this upload, and the sec pack is then
      // read again; without that second read the record would still hold the pack from before the
      // change.
      fls_access_set_start_address(0, 0, start_address, channel);
      fls_access_set_used_length(0, 0, length, channel);
      fls_access_set_total_length(0, 0, length, channel);
      fls_access_set_image_flags(0, 0, kUploadImageFlags, channel);
      read_sec_pack(r);
    }
  }
  // The header's own file must not be the upload itself.
  if ((r->flags & SFH_FLAG_NAND_HEADER) != 0 && same_name(sfh_header_file_name(target), target)) {
    // A target such as "dump.MBN" maps to "dump.mbn", which can be the same file where names
    // ignore case.
    sfh_set_status(status, "The header file %s would replace the upload file.", target);
    return kSfhFailed;
  }
  r->flags |= SFH_FLAG_VERIFY_SENT;
  // Clears the header, data pointer and path of an earlier job, so it has to precede the
  // assignments below.
  r->upload = SfhUploadJob{};
  r->upload.start_address = start_address;
  r->upload.length = length;
  std::snprintf(r->upload.target_file, sizeof r->upload.target_file, "%s", target);
  return start(r, SFH_UPLOAD_START, completion);
}

// Runs the upload states with SFH_FLAG_READ_TO_MEMORY, so the target's bytes go to the version
// buffer instead of a file. That buffer is written after this call has returned: it must hold
// length bytes and stay valid until the job ends. The optional data block, by contrast, is
// requested from the flash file before the job starts.
uint32_t SFH_get_sw_version_data(uint8_t channel, const char* flash_file, uint8_t* data_block, uint8_t* version,
                                 uint32_t length, uint32_t completion, char* status) {
  // Checked before the job begins, because the refusals below write their text into status.
  if (status == nullptr) {
    sfh_log_no_status("SFH_get_sw_version_data");
    return kSfhFailed;
  }
  if (version == nullptr) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNotImplemented, "SFH_get_sw_version_data"));
    return kSfhFailed;
  }
  SfhRecord* r = sfh_begin_job(channel, "SFH_get_sw_version_data", status);
  if (r == nullptr) return kSfhFailed;
  sfh_report(channel, HOST_INFO, text_format(TEXT_TABLE_INFO, kTextReadingVersion));
  const char* file = flash_file != nullptr ? flash_file : "";
  // The location is looked up only after the file has passed its check and been opened; a failure
  // at either step gives -1 and shares the refusal below.
  const int32_t location = fls_access_check_file(file) && fls_access_open(file, channel)
                               ? fls_access_get_sw_version_location(file, channel)
                               : -1;
  if (location < 0) {
    sfh_set_status(status, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, file));
    sfh_report(channel, HOST_INFO, status);
    return kSfhFailed;
  }
  if (data_block != nullptr) fls_access_get_data_block(0, data_block, length, channel);
  if (read_sec_pack(r)) r->flags |= SFH_FLAG_SEC_PACK;
  r->flags |= SFH_FLAG_READ_TO_MEMORY;
  r->upload = SfhUploadJob{};
  r->upload.start_address = static_cast<uint32_t>(location);
  r->upload.length = length;
  r->upload.data = version;
  return start(r, SFH_UPLOAD_START, completion);
}

// Has no status parameter, so a local buffer takes the refusal text and refused() logs it.
uint32_t SFH_end_of_process(uint8_t channel, uint32_t completion) {
  char status[kChannelStatusSize];
  SfhRecord* r = sfh_begin_job(channel, "SFH_end_of_process", status);
  if (r == nullptr) return refused("SFH_end_of_process", status);
  r->request.clear();
  return start(r, SFH_END_OF_PROCESS, completion);
}

uint32_t SFH_force_target_reset(uint8_t channel, const uint8_t options[4], uint32_t completion, char* status) {
  SfhRecord* r = sfh_begin_job(channel, "SFH_force_target_reset", status);
  if (r == nullptr) return kSfhFailed;
  if (options != nullptr) {
    // The size comes from the record's array: options is a pointer here despite its [4], and
    // sizeof on it would give the pointer's size. Null options mean all zero bytes.
    std::memcpy(r->reset_options, options, sizeof r->reset_options);
  } else {
    std::memset(r->reset_options, 0, sizeof r->reset_options);
  }
  return start(r, SFH_RESET_DISPATCH, completion);
}

// Checks data pointer and length before the exchange is set up, as a refusal is no longer possible
// once the control has gone out. The record keeps the caller's pointer, not a copy, so the buffer
// must outlive the job.
uint32_t SFH_out_of_session_comm(uint8_t channel, uint32_t action, uint32_t type, uint32_t length, uint32_t parameter,
                                 uint8_t* data, uint32_t completion) {
  char status[kChannelStatusSize];
  SfhRecord* r = sfh_begin_job(channel, "SFH_out_of_session_comm", status);
  if (r == nullptr) return refused("SFH_out_of_session_comm", status);
  // A read hands back at least the control's answer word.
  if (data == nullptr && (length > 0 || action == kActionRead)) {
    channel_status_set_first(channel, "Out-of-session data missing.");
    return refused("SFH_out_of_session_comm", "Out-of-session data missing.");
  }
  // The length goes out raised to even, and a read's answer lands whole in
  // the transfer layer's reply: a length past either would wrap or fail
  // after the control.
  const uint32_t most = action == kActionRead ? kTraMaxReply : kMaxOutOfSessionLength;
  if (length > most) {
    char text[kChannelStatusSize];
    std::snprintf(text, sizeof text, "Out-of-session length %u does not fit: at most %u bytes",
                  static_cast<unsigned>(length), static_cast<unsigned>(most));
    channel_status_set_first(channel, text);
    return refused("SFH_out_of_session_comm", text);
  }
  r->oos = SfhOutOfSession{};
  r->oos.action = action;
  r->oos.type = type;
  // Both start equal; for 5 bytes, length is later raised to 6 while caller_length keeps the 5
  // that the caller's buffer holds.
  r->oos.caller_length = length;
  r->oos.length = length;
  r->oos.parameter = parameter;
  r->oos.data = data;
  return start(r, SFH_OOS_SEND_CONTROL, completion);
}
