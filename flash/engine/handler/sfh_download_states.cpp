// The handler's download states: from the start of a download, erase or
// raw-image job to the end pack and its checksum verdict: the security pack,
// each region's erase, address and data, the NVM option list and the end
// pack. The erase of the whole flash and the RAW data chunks have files of
// their own.
#include "sfh.h"
#include "sfh_boot_struct.h"
#include "sfh_download.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "FileIO.h"
#include "byte_order.h"
#include "capabilities.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls_access.h"
#include "protocol/package.h"
#include "transfer/tra.h"
#include "util_log.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace sfh_download;

constexpr int kLogModule = 8;
// Milliseconds that state 33 lets pass between two polls of a pre-erase. The polls of states 40
// and 41 follow each other without this pause.
constexpr uint32_t kPreEraseRetryMs = 200;
constexpr uint32_t kUsbRawChunk = 0x800000;
constexpr uint32_t kMipiRawChunk = 262140;
constexpr uint64_t kOptionNvm = 0x40000000;
constexpr uint64_t kOptionEraseOnly = 0x80000000;

// One list for the whole process, not one per channel: each record that reaches state 45 sees the
// same options, and they stay until the next SFH_set_nvm_options call.
std::vector<uint8_t> g_nvm_options;

// Stores an absolute deadline and returns at once, so the state that waits on it has to be run
// again until timer_expired says yes.
void arm_timer(SfhRecord* r, uint32_t ms) { r->timer_due_ms = platform::now_ms() + ms; }
bool timer_expired(const SfhRecord* r) { return platform::now_ms() >= r->timer_due_ms; }

// The last byte of the job's data, which the transfer layer's checksum
// leaves out of an odd length.
bool read_last_byte(SfhRecord* r, uint8_t* out) {
  // The length must not be 0, as the offset is length - 1. With length 5, a raw job whose
  // file_offset is 100 reads byte 104 of the file; a region reads byte 4 of its own data, because
  // read_data adds the region's place in its file itself.
  const SfhDownload& d = r->download;
  // A raw job's offsets are the data file's own.
  return read_data(r, out, 1, (raw_job(r) ? d.file_offset : 0) + d.length - 1);
}

}  // namespace

void SFH_set_nvm_options(uint32_t length, const uint8_t* data) {
  // A null pointer becomes an empty range, so the assign below clears the stored options, and
  // state 45 then sends no option request.
  if (data == nullptr) length = 0;
  g_nvm_options.assign(data, data + length);
}

namespace sfh_states {

// State 12.
Step download_start(SfhRecord* r) {
  // The matching leave is in state 47 on success; the two end states catch the other ways out,
  // when time_critical is still set.
  sfh_enter_time_critical(r);
  r->result = SFH_RESULT_OK;
  r->process_started_ms = platform::now_ms();
  // A default that a raw job keeps, since load_region returns before setting any lengths for it.
  // An FLS region overwrites it with the length of its whole area.
  r->download.erase_length = r->download.length;
  sfh_restore_boot_struct(r);  // a loader booted by another library instance
  if (r->system_running) {
    report(r, HOST_DETAIL, "System SW is validated and running. Skipping download.");
    r->state = SFH_SUCCESS_END;
    return Step::next;
  }
  // NAND passes through state 71 even when no full erase is wanted; that state tests the flag and
  // goes on to the security pack by itself.
  r->state = nand(r) ? SFH_ERASE_ALL_SEC : SFH_LOAD_SEND_SEC;
  return Step::next;
}

// States 27 and 28.
Step load_send_sec(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Set only by state 75, which ended the session of a full erase. Only then does the reply buffer
  // hold that session's verdict, so the flag is cleared before the reply is judged and the verdict
  // is read once.
  if (d.erase_all_verdict_due) {
    d.erase_all_verdict_due = false;
    if (r->reply[0] == 0) {
      // An erase the target does not vouch for is not done.
      d.erase_done = false;
      sfh_fail_under(r, "SFH_state_erase_all_send_sec_end", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotVerify));
      return Step::next;
    }
  }
  // Has to be settled before any data goes out: states 38 and 42 collect the transfer layer's
  // checksum, and state 47 compares the collected value only under this same flag.
  TRA_set_data_checksum(r->channel, has(r, SFH_FLAG_VERIFY_SENT));
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kSendingSecPack));
  // State 43 folds each written region's answer in with XOR, for which 0 is the neutral start.
  // Answers 0x1234 and 0x00FF, for example, end as 0x12CB.
  d.target_checksum = 0;
  request_sec_pack(r, SFH_LOAD_SEC_SENT, "SFH_state_load_send_sec");
  return Step::next;
}

Step load_sec_sent(SfhRecord* r) {
  r->state = SFH_LOAD_REGION;
  return Step::next;
}

// State 29.
Step load_region(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Whatever the previous region left must go first. States 42 and 43 decide by these fields
  // whether there is an answer and a checksum to fold in, and an old value would count a region
  // twice.
  r->flags &= ~SFH_FLAG_REGION_ERASE_ONLY;
  d.region_written = false;
  d.region_raw = false;
  d.region_transfer_checksum = 0;
  // A raw job has no region table to read, so its start address and length must already stand in
  // the download record when it gets here.
  if (raw_job(r)) {
    r->state = SFH_LOAD_START_ERASE;
    return Step::next;
  }
  const uint32_t i = r->file_index;
  const uint32_t j = r->region_index;
  // Size is the data to send, area_length the room the region occupies. With 0x1000 and 0x20000,
  // 0x1000 bytes are sent, and the erase covers 0x1000 bytes, or 0x20000 under
  // SFH_FLAG_ERASE_TOTAL.
  const uint64_t size = fls_access_get_region_size(i, j, r->channel);
  const uint64_t address = fls_access_get_region_address(i, j, r->channel);
  const uint64_t area_length = fls_access_get_region_length(i, j, r->channel);
  if (size != 0) {
    // Tested before the casts below, which would silently cut the upper half: an address of
    // 0x100000010 would turn into 0x10.
    if (size > 0xFFFFFFFFu || address > 0xFFFFFFFFu || area_length > 0xFFFFFFFFu) {
      fail(r, "Region %u does not fit the 32-bit address space", static_cast<unsigned>(j));
      return Step::next;
    }
    report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kLoadRegion, static_cast<int>(j)));
    // Accumulates over the regions that carry data and keeps the low 16 bits. State 47 expects
    // this value when the sent data itself is not checksummed.
    d.region_checksum ^= static_cast<uint16_t>(fls_access_get_region_checksum(i, j, r->channel));
    d.start_address = static_cast<uint32_t>(address);
    d.length = static_cast<uint32_t>(size);
    d.erase_length = static_cast<uint32_t>(area_length);
    // Both NVM rules are tested before state 30 requests this region's erase, so a region that
    // breaks one ends the job before its own erase is requested.
    if (fls_access_region_has_option(i, j, kOptionNvm, r->channel)) {
      if (area_length != size) {
        sfh_fail(r, "File format rule violation - NVM Region total and used-size is not equal");
        return Step::next;
      }
      if (size % 4 != 0) {
        sfh_fail(r, "File format rule violation - NVM Region size is not modulo 4 bytes");
        return Step::next;
      }
    }
    r->state = SFH_LOAD_START_ERASE;
    return Step::next;
  }
  // A region without data is erased only if the setting and the region's own option both ask for
  // it; otherwise it is skipped below without any request.
  if (dll_settings().erase_only_regions != 0 && fls_access_region_has_option(i, j, kOptionEraseOnly, r->channel)) {
    r->flags |= SFH_FLAG_REGION_ERASE_ONLY;
    report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kLoadRegion, static_cast<int>(j)));
    d.start_address = static_cast<uint32_t>(address);
    d.length = 0;
    // An area longer than 32 bits can express is capped instead of wrapping to a small length.
    // State 30 still checks that start and length together fit.
    d.erase_length = static_cast<uint32_t>(std::min<uint64_t>(area_length, 0xFFFFFFFFu));
    r->state = SFH_LOAD_START_ERASE;
    return Step::next;
  }
  r->state = SFH_LOAD_NEXT_REGION;
  return Step::next;
}

// State 30.
Step load_start_erase(SfhRecord* r) {
  SfhDownload& d = r->download;
  log_message(kLogModule, 2, "%s:%d: SFH_state_load_start_erase (EraseDone: %d, Tech: %X != %X)\n",
              "SFH_state_load_start_erase", __LINE__, d.erase_done ? 1 : 0,
              static_cast<unsigned>(r->flash_technology), 2u);
  const bool erase_only = has(r, SFH_FLAG_REGION_ERASE_ONLY) || has(r, SFH_FLAG_ERASE_ONLY);
  // The condition of the ?: is the whole OR expression: the area's full length applies for a total
  // erase or either erase-only flag, the data's length otherwise. An erase-only region has length
  // 0, so it could not use the latter.
  const uint32_t erase_range = has(r, SFH_FLAG_ERASE_TOTAL) || erase_only ? d.erase_length : d.length;
  // After an erase of the whole flash only what was written since needs
  // erasing again.
  if ((d.erase_done && !written_since_erase_all(d, d.start_address, erase_range)) || r->flash_technology == 2) {
    r->state = SFH_LOAD_SEND_ADDRESS;
    return Step::next;
  }
  // The raw modes wait for the erase to finish before their data starts. The flag is stored in the
  // record because state 31 tests it after the erase request has been answered.
  if (usb_raw(r) || mipi_raw(r)) r->flags |= SFH_FLAG_PRE_ERASE;
  const bool pre_erase = has(r, SFH_FLAG_PRE_ERASE);
  const char* mode = nullptr;
  if (has(r, SFH_FLAG_REGION_ERASE_ONLY)) {
    mode = "Erase, Total length";
  } else if (has(r, SFH_FLAG_ERASE_TOTAL)) {
    mode = pre_erase ? "Pre-erase, Total-length" : "Erase while writing, Total-length";
  } else {
    mode = pre_erase ? "Pre-erase, Used-length" : "Erase while writing, Used-length";
  }
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kErasing, mode));
  // Kept beyond this state: states 32 and 40 use it as the total for their progress reports.
  d.erase_used = erase_range;
  // The end address is start + length - 2: a length below 2 has none, and
  // the end must stay inside the 32-bit space.
  if (d.erase_used < 2) {
    fail(r, "Erase length %u at 0x%08X is too short (at least 2 bytes)", static_cast<unsigned>(d.erase_used),
         static_cast<unsigned>(d.start_address));
    return Step::next;
  }
  // Start 0x20000 with 0x1000 bytes gives the end 0x20FFE. The sum is made in 64 bits, so that a
  // range running past the top shows up as too large in the next test instead of wrapping to a low
  // address.
  const uint64_t end = uint64_t{d.start_address} + d.erase_used - 2;
  if (end > 0xFFFFFFFFu) {
    fail(r, "Erase of %u bytes at 0x%08X passes the end of the address space", static_cast<unsigned>(d.erase_used),
         static_cast<unsigned>(d.start_address));
    return Step::next;
  }
  if (nand(r) && !raw_job(r)) progress(r, 0, 1);
  // Started before the request, so that the first poll is timed from here and not from an earlier
  // region's erase.
  start_erase_watch(r);
  r->request.clear();
  put_u32(r->request, d.start_address);
  put_u32(r->request, static_cast<uint32_t>(end));
  sfh_request(r, ReqFlashEraseStart, r->request.data(), 8, 2, SFH_LOAD_PRE_ERASE, "SFH_state_load_start_erase");
  return Step::next;
}

// State 31.
Step load_pre_erase(SfhRecord* r) {
  // Without pre-erase the data follows while the erase may still be running. Its completion is
  // then asked for only after the data, through states 41 and 40, if state 42 finds a total-length
  // or region-only erase.
  if (!has(r, SFH_FLAG_PRE_ERASE)) {
    r->state = SFH_LOAD_SEND_ADDRESS;
    return Step::next;
  }
  request_word(r, ReqFlashEraseCheck, 6, SFH_LOAD_PRE_ERASE_CHECK, "SFH_state_load_pre_erase");
  return Step::next;
}

// State 32.
Step load_pre_erase_check(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Other flash types and raw jobs run the same poll but show no percentage for it, just as state
  // 30 sends the opening 0 percent under this same condition.
  const bool show = nand(r) && !raw_job(r);
  uint32_t reached = 0;
  switch (check_erase(r, &reached)) {
    case EraseCheck::stuck: fail_stuck_erase(r, reached); return Step::next;
    case EraseCheck::running:
      if (show) progress(r, erased_so_far(reached, d.start_address), d.erase_used);
      // States 31, 32 and 33 form a loop: ask, judge, pause. It ends when the target reports
      // completion or when check_erase sees no movement for too long.
      arm_timer(r, kPreEraseRetryMs);
      r->state = SFH_LOAD_PRE_ERASE_WAIT;
      return Step::wait;
    case EraseCheck::complete: break;
  }
  if (show) progress(r, 1, 1);
  r->state = SFH_LOAD_SEND_ADDRESS;
  return Step::next;
}

// State 33.
Step load_pre_erase_wait(SfhRecord* r) {
  if (!timer_expired(r)) return Step::wait;
  r->state = SFH_LOAD_PRE_ERASE;
  return Step::next;
}

// State 34.
Step load_send_address(SfhRecord* r) {
  // With nothing to write, the address is not sent either. State 42 then finds region_written
  // false and leaves the reply buffer and the checksums alone.
  if (has(r, SFH_FLAG_REGION_ERASE_ONLY) || has(r, SFH_FLAG_ERASE_ONLY)) {
    r->state = SFH_LOAD_REGION_DONE;
    return Step::next;
  }
  r->request.clear();
  put_u32(r->request, r->download.start_address);
  sfh_request(r, ReqFlashSetAddress, r->request.data(), 4, 6, SFH_LOAD_ADDRESS_SENT, "SFH_state_load_send_address");
  return Step::next;
}

// State 35: a raw job's data file; on NAND the file's trailing part first.
Step load_address_sent(SfhRecord* r) {
  SfhDownload& d = r->download;
  std::FILE* file = nullptr;
  // The file is opened even when no trailing part is to go first, so a missing data file ends the
  // job here, before the data state starts.
  if (raw_job(r)) {
    file = file_io_open(d.data_file, FILE_IO_READ);
    if (file == nullptr) {
      fail(r, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, d.data_file));
      return Step::next;
    }
  }
  if (!has(r, SFH_FLAG_NAND_TRAILING_FIRST) || file == nullptr) {
    if (file != nullptr) file_io_close(file);
    r->state = SFH_LOAD_SEND_DATA;
    return Step::next;
  }
  const uint64_t size = file_io_size(file);
  uint8_t word[4] = {0};
  // The size test comes first because both size - 4 here and size - 8 below would wrap for a
  // shorter file. The && chain also keeps the read from running after a failed seek.
  const bool has_trailer = size >= 8 && file_io_seek(file, size - 4) == FILE_IO_OK && file_io_read(file, word, 4) == FILE_IO_OK;
  file_io_close(file);
  if (!has_trailer) {
    fail(r, "NAND image %s is too short for its trailer", d.data_file);
    return Step::next;
  }
  const uint32_t offset = read_le32(word);
  // An offset equal to size - 8 is still allowed and means an empty trailing part. Anything larger
  // would make the subtraction below wrap to a huge length.
  if (offset > size - 8) {
    fail(r, "NAND trailer offset 0x%08X does not fit the file of %llu bytes", static_cast<unsigned>(offset),
         static_cast<unsigned long long>(size));
    return Step::next;
  }
  // The part runs from the offset up to the last 8 bytes of the file. A file of 1000 bytes with
  // offset 900 gives 92, so bytes 900 to 991 are sent.
  const uint32_t length = static_cast<uint32_t>(size - offset - 8);
  if (length == 0) {
    r->state = SFH_LOAD_SEND_DATA;
    return Step::next;
  }
  // The whole trailing part is held in memory and goes out as a single write request, unlike the
  // file's main data.
  r->request.assign(length, 0);
  if (!read_file(d.data_file, offset, r->request.data(), length)) {
    fail(r, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, d.data_file));
    return Step::next;
  }
  // Tells state 38, which runs after the answer, that a checksum of this transfer waits to be
  // folded in. The length is kept so that the range noted there covers both parts.
  d.trailer_sent = true;
  d.trailer_length = length;
  note_written(d, d.start_address, length);
  sfh_request(r, ReqFlashWriteBlock, r->request.data(), length, 6, SFH_LOAD_SEND_DATA, "SFH_state_load_send_address");
  return Step::next;
}

// State 38.
Step load_send_data(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Collected before the next write request restarts the transfer layer's checksum. Setting
  // region_written here matters when no further data follows: state 42 then still takes the answer
  // to the trailing part.
  if (d.trailer_sent) {
    d.trailer_sent = false;
    d.region_transfer_checksum ^= TRA_data_checksum(r->channel);
    d.region_written = true;
  }
  d.data_started_ms = platform::now_ms();
  if (d.length == 0) {
    r->state = SFH_LOAD_REGION_DONE;
    return Step::next;
  }
  // The data follows a trailing part sent first.
  note_written(d, d.start_address, uint64_t{d.trailer_length} + d.length);
  const bool raw_usb = usb_raw(r);
  if (!raw_usb && !mipi_raw(r)) {
    report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kSendingData, "Normal mode"));
    DataSource source;
    if (!region_source(r, &source)) {
      fail(r, "Region %u of %s cannot be read", static_cast<unsigned>(r->region_index), r->download_path);
      return Step::next;
    }
    progress(r, 0, 1);
    // Flags first, then the expected reply, then the send. The callback may report as soon as the
    // data is out, and clearing the flags or setting up the reply after that could lose the
    // result.
    r->transfer_finished = r->transfer_failed = false;
    if (TRA_expect_reply(r->channel, ReqFlashWriteBlock, r->reply, 6, false, sfh_on_transfer_done) != TRA_OK) {
      sfh_fail_under(r, "SFH_state_load_send_data", text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
      return Step::next;
    }
    // Starts as a failure because TRA_send_file is given a 32-bit offset: a source lying beyond
    // that matches neither branch and ends in the send error below.
    uint32_t sent = TRA_FAILED;
    if (source.memory != nullptr) {
      // The send takes d.length bytes from the vector's memory, so a shorter vector would be read
      // past its end.
      if (source.memory->size() < d.length) {
        fail(r, "Region %u of %s cannot be read", static_cast<unsigned>(r->region_index), r->download_path);
        return Step::next;
      }
      sent = TRA_send(r->channel, ReqFlashWriteBlock, source.memory->data(), d.length, true, nullptr);
    } else if (source.offset <= 0xFFFFFFFFu) {
      sent = TRA_send_file(r->channel, ReqFlashWriteBlock, source.path.c_str(), static_cast<uint32_t>(source.offset),
                           d.length, true, nullptr);
    }
    if (sent != TRA_OK) {
      sfh_fail_under(r, "SFH_state_load_send_data", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
      return Step::next;
    }
    d.region_written = true;
    r->state = SFH_AWAIT_TRA;
    // State 42 is entered once the wait is over, and it expects the answer to this write still in
    // r->reply.
    r->next_state = SFH_LOAD_REGION_DONE;
    return Step::next;
  }
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kSendingData, raw_usb ? "USB RAW mode" : "MIPI RAW mode"));
  d.raw_mipi = !raw_usb;
  d.raw_remaining = d.length;
  d.raw_chunk_size = raw_usb ? kUsbRawChunk : kMipiRawChunk;
  log_message(kLogModule, 2, "%s:%d:  -> RAW Chunk Size: 0x%08X (Remaining: 0x%08X)\n", "SFH_state_load_send_data",
              __LINE__, static_cast<unsigned>(d.raw_chunk_size), static_cast<unsigned>(d.raw_remaining));
  // Sized for the largest chunk this job needs plus 4 bytes. A region of 1000 bytes asks for 1004
  // bytes, not for a full USB chunk of 0x800000.
  if (!raw_buffer(d, size_t{std::min(d.raw_chunk_size, d.length)} + 4)) {
    sfh_fail(r, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotAllocate));
    return Step::next;
  }
  progress(r, 0, 1);
  // A raw job reads on from its own offset in the data file; a region from
  // the start of its data.
  d.raw_read_offset = raw_job(r) ? d.file_offset : 0;
  d.region_written = true;
  // Makes state 42 leave out the transfer layer's checksum, which it folds in only for data sent
  // in normal mode.
  d.region_raw = true;
  r->state = SFH_RAW_ANNOUNCE;
  return Step::next;
}

// State 42.
Step load_region_done(SfhRecord* r) {
  SfhDownload& d = r->download;
  progress(r, 1, 1);
  // Taken now: an erase check after the data reuses the reply buffer and
  // restarts the transfer layer's checksum.
  if (d.region_written) {
    // The first two bytes of the reply, low byte first. State 43 folds them into target_checksum.
    d.answer_checksum = read_le16(r->reply);
    if (!d.region_raw) {
      d.region_transfer_checksum ^= TRA_data_checksum(r->channel);
      // The transfer layer left out the data's last byte of an odd length.
      uint8_t last = 0;
      // Data of 5 bytes has its fifth byte read again from the source and folded into the low
      // eight bits; an even length needs no extra read.
      if (d.length % 2 != 0 && read_last_byte(r, &last)) d.region_transfer_checksum ^= last;
    }
  }
  // An erase of the total length can run on beyond the data just written, and a region that is
  // only erased has had no other wait, so both are polled to the end before the next region
  // starts.
  r->state = has(r, SFH_FLAG_ERASE_TOTAL) || has(r, SFH_FLAG_REGION_ERASE_ONLY) ? SFH_LOAD_ERASE_CHECK
                                                                                 : SFH_LOAD_NEXT_REGION;
  return Step::next;
}

// State 41.
Step load_erase_check(SfhRecord* r) {
  // States 41 and 40 alternate without a timer, each answer leading straight to the next request.
  // Unlike state 32, state 40 reports progress for every flash type.
  request_word(r, ReqFlashEraseCheck, 6, SFH_LOAD_ERASE_CHECK_ANSWER, "SFH_state_erase_chk_2");
  return Step::next;
}

// State 40.
Step load_erase_check_answer(SfhRecord* r) {
  SfhDownload& d = r->download;
  uint32_t reached = 0;
  switch (check_erase(r, &reached)) {
    case EraseCheck::stuck: fail_stuck_erase(r, reached); return Step::next;
    case EraseCheck::running:
      progress(r, erased_so_far(reached, d.start_address), d.erase_used);
      r->state = SFH_LOAD_ERASE_CHECK;
      return Step::next;
    case EraseCheck::complete: break;
  }
  progress(r, 1, 1);
  r->state = SFH_LOAD_NEXT_REGION;
  return Step::next;
}

// State 43.
Step load_next_region(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Without a security pack there is just this one region and no checksum to gather, so the index
  // stays as it is.
  if (!has(r, SFH_FLAG_SEC_PACK)) {
    r->state = SFH_LOAD_SEND_NVM;
    return Step::next;
  }
  // Only data the host sent has a checksum of the target's to compare.
  if (d.region_written) {
    // XOR makes the result independent of the order of the regions. The transfer checksum is
    // gathered beside it only if state 47 is going to compare it.
    d.target_checksum ^= d.answer_checksum;
    if (has(r, SFH_FLAG_VERIFY_SENT)) d.transfer_checksum ^= d.region_transfer_checksum;
  }
  // Region indexes run from 0 to 7. A raw job jumps to 8 at once, which the next line takes as the
  // end; region 7 gets there by counting. Lower indexes go back through SFH_LOAD_SEC_SENT to state
  // 29.
  r->region_index = raw_job(r) ? 8 : r->region_index + 1;
  r->state = r->region_index > 7 ? SFH_LOAD_SEND_NVM : SFH_LOAD_SEC_SENT;
  return Step::next;
}

// State 39.
Step load_to_nvm(SfhRecord* r) {
  r->state = SFH_LOAD_SEND_NVM;
  return Step::next;
}

// State 45.
Step load_send_nvm(SfhRecord* r) {
  const uint32_t p = r->platform;
  const uint32_t major = ebl_record_u32(r->ebl_info, kEblMajorOffset);
  const uint32_t minor = ebl_record_u32(r->ebl_info, kEblMinorOffset);
  const bool platform_handles_nvm = p == 10 || p == 12 || (p >= 14 && p <= 36);
  // Version 10.6 and anything later passes: 10.5 fails on the minor number, while 11.0 passes on
  // the major number alone.
  const bool ebl_handles_nvm = major > 10 || (major == 10 && minor >= 6);
  const bool code = r->download.memory_class == 4;
  if (platform_handles_nvm && ebl_handles_nvm) {
    if (code && !g_nvm_options.empty()) {
      // A copy, so the stored options remain for later jobs while the request buffer is reused.
      r->request = g_nvm_options;
      sfh_request(r, ReqNvmOptions, r->request.data(), static_cast<uint32_t>(r->request.size()), 2,
                  SFH_LOAD_SEND_SEC_END, "SFH_state_load_send_nvm");
      return Step::next;
    }
  } else if (code && !g_nvm_options.empty()) {
    // Only a warning: the job carries on to the end pack without sending the options.
    report(r, HOST_INFO, "WARNING: Target EBL does not support NVM handling");
  }
  r->state = SFH_LOAD_SEND_SEC_END;
  return Step::next;
}

// State 46: the end pack waits four package time-outs, on this channel only.
Step load_send_sec_end(SfhRecord* r) {
  TRA_set_timeout_factor(r->channel, 4);
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kSendingEndPack));
  request_word(r, ReqSecEnd, end_answer_length(r), SFH_LOAD_SEC_END_ANSWER, "SFH_state_load_send_sec_end");
  // If the request fails at once, state 47 does not run to restore the factor, and the longer
  // time-out would stay on this channel.
  if (r->state == SFH_ERROR_END) TRA_set_timeout_factor(r->channel, 1);
  return Step::next;
}

// State 47.
Step load_sec_end_answer(SfhRecord* r) {
  SfhDownload& d = r->download;
  // Restored before the reply is judged, so that a refusal and a success both leave the channel
  // with its normal time-out.
  TRA_set_timeout_factor(r->channel, 1);
  if (r->reply[0] == 0) {
    sfh_stop_process_timer(r);
    sfh_fail_under(r, "SFH_state_load_send_sec_end_rsp", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotVerify));
    return Step::next;
  }
  const uint8_t* caps = capabilities(r);
  // A target with this capability answers with 4 bytes, the last two being its checksum. That
  // value replaces the one folded together from the regions' answers; without the capability the
  // folded one stands.
  if (caps[CAP_CHECKSUM_ANSWER] == 1) d.target_checksum = read_le16(r->reply + 2);
  if (!has(r, SFH_FLAG_ERASE_ONLY)) {
    // The expected value is either what the transfer layer and the raw path gathered from the sent
    // data, or the checksums the file gives for its regions. An erase-only job sent no data and
    // skips the comparison.
    const uint16_t expected = has(r, SFH_FLAG_VERIFY_SENT) ? d.transfer_checksum : d.region_checksum;
    if (expected != d.target_checksum && caps[CAP_SKIP_DATA_CRC] != 1) {
      fail(r, "%s",
           text_format(TEXT_TABLE_LAYER, sfh_text::kChecksumMismatch, static_cast<unsigned>(expected), static_cast<unsigned>(d.target_checksum)));
      return Step::next;
    }
    report(r, HOST_INFO, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kChecksumOk, static_cast<unsigned>(d.target_checksum)));
  }
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kVerifyOk));
  sfh_stop_process_timer(r);
  sfh_report_process_time(r);
  sfh_leave_time_critical(r);
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

}  // namespace sfh_states
