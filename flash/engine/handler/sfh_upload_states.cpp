// The handler's upload states: the sec pack, the start address, the optional
// header block, the data into a file or the caller's memory, the NAND trailer
// and the end pack whose verdict ends the upload.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"
#include "sfh_upload_file.h"

#include "FileIO.h"
#include "byte_order.h"
#include "capabilities.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/texts.h"
#include "fls_access.h"
#include "ports/comport.h"
#include "protocol/package.h"
#include "transfer/tra.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum InfoText : int { TEXT_RECEIVING_DATA = 63, TEXT_SENDING_SEC_PACK = 65, TEXT_UPLOAD_OK = 69 };

// The transfer layer's "cannot write to file" text.
constexpr int kTextCannotWrite = 106;
constexpr uint32_t kSerialReadBlock = 256;
// The read request carries its block length in 16 bits; larger packages
// read in the largest whole KiB that fits.
constexpr uint32_t kLargestReadBlock = 63 * 1024;

// Boot loaders whose older versions know only ReqFlashSetAddress for reads;
// the EBL name carries one of these.
constexpr const char* kBootLoaderA = "NORBOOT";
constexpr const char* kBootLoaderB = "XBOOT";
constexpr const char* kBootLoaderC = "SBOOT";
constexpr const char* kBootLoaderD = "LBOOT";

// Both limits are inclusive and only major version 10 counts: with 0 and 6, version 10.6 matches,
// while 10.7, 9.3 and 11.0 do not.
bool ebl_version_between(const SfhRecord* r, uint32_t low_minor, uint32_t high_minor) {
  const uint32_t major = ebl_record_u32(r->ebl_info, kEblMajorOffset);
  const uint32_t minor = ebl_record_u32(r->ebl_info, kEblMinorOffset);
  return major == 10 && minor >= low_minor && minor <= high_minor;
}

// The copy is one byte longer than the name field, so strstr finds a terminator even when the name
// fills the field. The name may stand anywhere in it.
bool ebl_named(const SfhRecord* r, const char* name) {
  char ebl_name[kEblNameSize + 1] = {0};
  std::memcpy(ebl_name, r->ebl_info + kEblNameOffset, kEblNameSize);
  return std::strstr(ebl_name, name) != nullptr;
}

// Chooses the request by platform first, then by loader. Platforms up to 9 use ReqFlashSetAddress
// throughout; above that it remains only for the listed loaders. On platform 12 an XBOOT loader of
// version 10.16 still gets it, and one of version 10.17 gets ReqFlashSetUploadAddress.
uint16_t address_request_type(const SfhRecord* r) {
  const uint32_t p = r->platform;
  if (p <= 9) return ReqFlashSetAddress;
  const bool older_loader = (p == 13 && ebl_version_between(r, 0, 6)) ||
                            (p == 10 && r->flash_technology == 0 && ebl_version_between(r, 0, 10) &&
                             ebl_named(r, kBootLoaderA)) ||
                            (p == 12 && ebl_version_between(r, 0, 16) && ebl_named(r, kBootLoaderB)) ||
                            (p == 12 && ebl_version_between(r, 0, 2) && ebl_named(r, kBootLoaderC)) ||
                            (p == 12 && ebl_named(r, kBootLoaderD));
  return older_loader ? ReqFlashSetAddress : ReqFlashSetUploadAddress;
}

// Without USB boot or MIPI the limit is 256 bytes. Otherwise the negotiated KiB count applies,
// with 0 read as 2 KiB: 16 gives 16384, while 64 would give 65536, one more than 16 bits can hold,
// and is lowered to 64512.
uint32_t read_block_limit(const SfhRecord* r) {
  const PortChannelFlags flags = COMPORT_flags(r->channel);
  if (!flags.usb_boot && !flags.mipi) return kSerialReadBlock;
  const uint8_t kib = negotiated_capabilities(r->channel)[CAP_PACKAGE_KIB];
  return std::min<uint32_t>((kib != 0 ? kib : 2) * 1024u, kLargestReadBlock);
}

void report_info(const SfhRecord* r, int index) {
  sfh_report(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, index));
}

// A failed close counts as failure, so success means that the file was both opened and closed
// properly.
bool write_empty_file(const char* path) {
  std::FILE* file = file_io_open(path, FILE_IO_REPLACE);
  return file != nullptr && file_io_close(file) == 0;
}

// A request whose failure carries the lower layer's own text.
void fail_with_layer_text(SfhRecord* r, const char* state_name, const char* fallback) {
  const bool has_text = channel_status_text(r->channel)[0] != '\0';
  sfh_fail_under(r, state_name, has_text ? "" : fallback);
}

}  // namespace

namespace sfh_states {

// Sets the start mark from which sfh_report_process_time measures when the upload succeeds. The
// time-critical marker set here stays on across the states that follow; upload_sec_end_answer
// clears it on success.
Step upload_start(SfhRecord* r) {
  r->process_started_ms = platform::now_ms();
  sfh_enter_time_critical(r);
  r->state = SFH_UPLOAD_SEND_SEC;
  return Step::next;
}

Step upload_send_sec(SfhRecord* r) {
  report_info(r, TEXT_SENDING_SEC_PACK);
  const uint32_t size = fls_access_get_sec_pack_size();
  // A missing or short pack is padded with zeros, because the request below takes size bytes from
  // the buffer.
  if (r->sec_pack.size() < size) r->sec_pack.resize(size + 1, 0);
  sfh_request(r, ReqSecStart, r->sec_pack.data(), size, 2, SFH_UPLOAD_SEC_SENT, "SFH_state_upload_send_sec");
  return Step::next;
}

// The answer's content is not examined; its arrival is enough to go on to the address.
Step upload_sec_sent(SfhRecord* r) {
  r->state = SFH_UPLOAD_SEND_ADDRESS;
  return Step::next;
}

// Sends the start address as four little-endian bytes and waits for the target's answer before any
// data is requested.
Step upload_send_address(SfhRecord* r) {
  static const char* const kName = "SFH_state_upload_send_address";
  const uint16_t type = address_request_type(r);
  r->request.assign(4, 0);
  write_le32(r->request.data(), r->upload.start_address);
  // Cleared before the callback is registered, so that the outcome of an earlier transfer is not
  // taken for this one.
  r->transfer_finished = r->transfer_failed = false;
  // The reply is set up before the request goes out, so an answer that comes at once already has a
  // receiver.
  if (TRA_expect_reply(r->channel, type, r->reply, 6, false, sfh_on_transfer_done) != TRA_OK) {
    fail_with_layer_text(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
    return Step::next;
  }
  if (TRA_send(r->channel, type, r->request.data(), 4, false, nullptr) != TRA_OK) {
    fail_with_layer_text(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  // With the header flag, the 256-byte block is read first and the data after it; both reads
  // follow this one address request.
  r->next_state = (r->flags & SFH_FLAG_NAND_HEADER) != 0 ? SFH_UPLOAD_GET_MBN_DATA : SFH_UPLOAD_GET_DATA;
  return Step::wait;
}

Step upload_get_mbn_data(SfhRecord* r) {
  report_info(r, TEXT_RECEIVING_DATA);
  r->request.assign(2, 0);
  write_le16(r->request.data(), kSfhUploadHeaderSize);
  sfh_request(r, ReqFlashReadBlock, r->request.data(), 2, kSfhUploadHeaderSize, SFH_UPLOAD_GET_DATA,
              "SFH_state_upload_get_mbn_data");
  return Step::next;
}

// Starts the read of the whole upload with a single request. The request names the block size,
// while the expected reply covers the full length: 1000 bytes over a serial line ask for blocks of
// 256 and expect 1000. The reply goes straight to the caller's memory or to the target file,
// depending on SFH_FLAG_READ_TO_MEMORY.
Step upload_get_data(SfhRecord* r) {
  static const char* const kName = "SFH_state_upload_get_data";
  // Saved at once, since the end pack's answer lands in the same reply buffer; the trailer takes
  // the header from this copy.
  if ((r->flags & SFH_FLAG_NAND_HEADER) != 0) std::memcpy(r->upload.header, r->reply, kSfhUploadHeaderSize);
  report_info(r, TEXT_RECEIVING_DATA);
  const uint32_t next = (r->flags & SFH_FLAG_NAND_APPEND) != 0 ? SFH_UPLOAD_APPEND : SFH_UPLOAD_SEND_SEC_END;
  const bool to_memory = (r->flags & SFH_FLAG_READ_TO_MEMORY) != 0;
  const uint32_t length = r->upload.length;
  if (length == 0) {
    // Nothing to read; an upload file still ends up there, empty.
    if (!to_memory && !write_empty_file(r->upload.target_file)) {
      sfh_fail_under(r, kName, text_format(TEXT_TABLE_LAYER, kTextCannotWrite, r->upload.target_file));
      return Step::next;
    }
    r->state = next;
    return Step::next;
  }
  // A length below the limit becomes the block itself. The limit never exceeds 64512, so the cast
  // to 16 bits below loses nothing.
  const uint32_t block = std::min(length, read_block_limit(r));
  r->transfer_finished = r->transfer_failed = false;
  const uint32_t expected =
      to_memory ? TRA_expect_reply(r->channel, ReqFlashReadBlock, r->upload.data, length, true, sfh_on_transfer_done)
                : TRA_expect_reply_file(r->channel, ReqFlashReadBlock, r->upload.target_file, block, length, true,
                                        sfh_on_transfer_done);
  if (expected != TRA_OK) {
    sfh_fail_under(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
    return Step::next;
  }
  r->request.assign(2, 0);
  write_le16(r->request.data(), static_cast<uint16_t>(block));
  if (TRA_send(r->channel, ReqFlashReadBlock, r->request.data(), 2, false, nullptr) != TRA_OK) {
    sfh_fail_under(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = next;
  return Step::wait;
}

// Runs after the data is complete in the target file and before the end pack, so a failed append
// ends the job without asking for a verdict. A null header leaves the 256 bytes out of the
// trailer. Failures are reported under the name of the data state.
Step upload_append(SfhRecord* r) {
  const uint8_t* header = (r->flags & SFH_FLAG_NAND_HEADER) != 0 ? r->upload.header : nullptr;
  const std::string failure = sfh_append_nand_trailer(r->upload.target_file, r->boot_file, header);
  if (!failure.empty()) {
    sfh_fail_under(r, "SFH_state_upload_get_data", failure.c_str());
    return Step::next;
  }
  r->state = SFH_UPLOAD_SEND_SEC_END;
  return Step::next;
}

// The end pack carries two zero bytes and expects a two-byte answer, which the next state judges.
Step upload_send_sec_end(SfhRecord* r) {
  r->request.assign(2, 0);
  sfh_request(r, ReqSecEnd, r->request.data(), 2, 2, SFH_UPLOAD_SEC_END_RSP, "SFH_state_upload_send_sec_end");
  return Step::next;
}

Step upload_sec_end_answer(SfhRecord* r) {
  sfh_stop_process_timer(r);
  // The first byte alone decides: 0 fails the upload even though its file or memory has been
  // filled, and any other value passes it.
  if (r->reply[0] == 0) {
    sfh_fail_under(r, "SFH_state_upload_send_sec_end_rsp", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotVerify));
    return Step::next;
  }
  sfh_report(r->channel, HOST_DETAIL, text_format(TEXT_TABLE_INFO, TEXT_UPLOAD_OK));
  sfh_report_process_time(r);
  sfh_leave_time_critical(r);
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

}  // namespace sfh_states
