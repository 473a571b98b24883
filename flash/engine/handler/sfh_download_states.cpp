// The handler's download states: from the start of a download, erase or
// raw-image job to the end pack and its checksum verdict: the erase of the
// whole flash, the security pack, each region's erase, address and data
// (through the transfer layer, or in RAW chunks straight through comm), the
// NVM option list and the end pack.
#include "sfh.h"
#include "sfh_download.h"
#include "sfh_internal.h"
#include "sfh_states.h"

#include "FileIO.h"
#include "byte_order.h"
#include "capabilities.h"
#include "channel_status.h"
#include "comm.h"
#include "comport.h"
#include "EmbeddedFile.h"
#include "fls_access.h"
#include "host_report.h"
#include "package.h"
#include "params.h"
#include "tra.h"
#include "transfer_blocks.h"
#include "util_log.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kLogModule = 8;
constexpr uint32_t kPreEraseRetryMs = 200;
constexpr uint32_t kUsbRawChunk = 0x800000;
constexpr uint32_t kMipiRawChunk = 262140;
constexpr uint32_t kEraseAll = 0xFFFFFFFF;
constexpr uint32_t kEraseAllWithBadBlocks = 0xFFFFFFFE;
constexpr uint64_t kOptionNvm = 0x40000000;
constexpr uint64_t kOptionEraseOnly = 0x80000000;

std::vector<uint8_t> g_nvm_options;

void report(const SfhRecord* r, uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report(const SfhRecord* r, uint32_t kind, const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_report(r->channel, kind, text);
}

// Fails with a formatted text (the first failure of the job wins).
void fail(SfhRecord* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fail(SfhRecord* r, const char* format, ...) {
  char text[kSfhPathSize + 100];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_fail(r, text);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  write_le32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

bool has(const SfhRecord* r, uint32_t flag) { return (r->flags & flag) != 0; }
bool raw_job(const SfhRecord* r) { return has(r, SFH_FLAG_RAW_IMAGE); }
bool nand(const SfhRecord* r) { return r->flash_technology == 1; }
const uint8_t* capabilities(const SfhRecord* r) { return negotiated_capabilities(r->channel); }
uint8_t extended(const SfhRecord* r, size_t byte) { return r->ebl_info[kEblExtendedOffset + byte]; }

bool mipi_channel(uint8_t channel) {
  const uint8_t technology = COMPORT_flags(channel).technology;
  return technology == 0x32 || technology == 0x22;
}

// RAW data mode: USB RAW on a USB boot channel, MIPI RAW on a MIPI one.
bool usb_raw(const SfhRecord* r) { return COMPORT_flags(r->channel).usb_boot && (extended(r, 1) & 0x01) != 0; }
bool mipi_raw(const SfhRecord* r) { return mipi_channel(r->channel) && (extended(r, 4) & 0x04) != 0; }

uint32_t end_answer_length(const SfhRecord* r) { return capabilities(r)[CAP_CHECKSUM_ANSWER] == 1 ? 4 : 2; }

void progress(const SfhRecord* r, uint64_t done, uint64_t total) {
  host_report_progress(r->channel, static_cast<int>(std::min<uint64_t>(sfh_percent(done, total), 100)));
}

void arm_timer(SfhRecord* r, uint32_t ms) { r->timer_due_ms = platform::now_ms() + ms; }
bool timer_expired(const SfhRecord* r) { return platform::now_ms() >= r->timer_due_ms; }

uint32_t sec_pack_size() { return fls_access_get_sec_pack_size(); }

void request_sec_pack(SfhRecord* r, uint32_t next, const char* state_name) {
  if (r->sec_pack.size() < sec_pack_size()) r->sec_pack.resize(sec_pack_size() + 1, 0);
  sfh_request(r, ReqSecStart, r->sec_pack.data(), sec_pack_size(), 2, next, state_name);
}

void request_word(SfhRecord* r, uint16_t type, uint32_t answer, uint32_t next, const char* state_name) {
  r->request.assign(2, 0);
  sfh_request(r, type, r->request.data(), 2, answer, next, state_name);
}

// An erase check answer: the erase is complete, or the address it reached
// has moved. An erase whose address stands still for the package time-out
// fails (a time-out of 0 waits for ever).
enum class EraseCheck { complete, running, stuck };

void start_erase_watch(SfhRecord* r) {
  r->download.erase_reached = 0;
  r->download.erase_moved_ms = platform::now_ms();
}

EraseCheck check_erase(SfhRecord* r, uint32_t* reached) {
  *reached = read_le32(r->reply + 1);
  if (r->reply[0] != 0) return EraseCheck::complete;
  SfhDownload& d = r->download;
  const uint64_t now = platform::now_ms();
  if (*reached != d.erase_reached) {
    d.erase_reached = *reached;
    d.erase_moved_ms = now;
    return EraseCheck::running;
  }
  const uint32_t limit = dll_settings().comm_timeout_ms;
  if (limit != 0 && now - d.erase_moved_ms > limit) return EraseCheck::stuck;
  return EraseCheck::running;
}

void fail_stuck_erase(SfhRecord* r, uint32_t reached) {
  fail(r, "Erase did not complete: no progress at address 0x%08X for %u ms", static_cast<unsigned>(reached),
       static_cast<unsigned>(dll_settings().comm_timeout_ms));
}

// The erase progress of a region erase, relative to its start.
uint64_t erased_so_far(uint32_t reached, uint32_t start) {
  return reached > start ? reached - start : 0;
}

// Where a region's data lies: a file and an offset, or the model's memory.
struct DataSource {
  std::string path;
  uint64_t offset = 0;
  const std::vector<uint8_t>* memory = nullptr;
};

bool region_source(const SfhRecord* r, DataSource* source) {
  const SfhDownload& d = r->download;
  if (raw_job(r)) {
    source->path = d.data_file;
    source->offset = d.file_offset;
    return true;
  }
  const qorv::fls::MemoryRegion* region = fls_access_get_load_map(r->file_index, r->region_index, r->channel);
  if (region == nullptr) return false;
  if (!region->local_path().empty()) {
    source->path = region->local_path();
  } else if (!region->data().empty()) {
    source->memory = &region->data();
  } else {
    source->path = region->path();
    source->offset = region->offset();
  }
  return true;
}

// count bytes of a file from offset; the file is open only for the read, so
// nothing stays open when a job ends anywhere.
bool read_file(const char* path, uint64_t offset, uint8_t* out, uint32_t count) {
  std::FILE* file = file_io_open(path, FILE_IO_READ);
  if (file == nullptr) return false;
  const bool ok = file_io_seek(file, offset) == FILE_IO_OK && file_io_read(file, out, count) == FILE_IO_OK;
  file_io_close(file);
  return ok;
}

// Reads count bytes of the job's data at offset (from the raw data file or
// the region) into out.
bool read_data(SfhRecord* r, uint8_t* out, uint32_t count, uint32_t offset) {
  if (raw_job(r)) return read_file(r->download.data_file, offset, out, count);
  // Straight from where the region lies: no copy of the chunk in between.
  DataSource source;
  if (!region_source(r, &source)) return false;
  if (source.memory == nullptr) return read_file(source.path.c_str(), source.offset + offset, out, count);
  if (uint64_t{offset} + count > source.memory->size()) return false;
  std::memcpy(out, source.memory->data() + offset, count);
  return true;
}

// The XOR of 16-bit words the target keeps: a last odd byte counts as the
// low byte of its word (the transfer layer's checksum leaves it out).
uint16_t fold_with_odd_byte(uint16_t running, const uint8_t* data, uint32_t length) {
  running = xor16_fold(running, data, length);
  if (length % 2 != 0) running ^= data[length - 1];
  return running;
}

bool read_last_byte(SfhRecord* r, uint8_t* out) {
  const SfhDownload& d = r->download;
  if (!raw_job(r)) {
    return fls_access_get_download_data(r->file_index, r->region_index, out, 1, d.length - 1, r->channel) != nullptr;
  }
  return read_file(d.data_file, uint64_t{d.file_offset} + d.length - 1, out, 1);
}

void on_raw_sent(uint8_t channel) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return;
  r->download.raw_send_failed = COMM_status(channel) != COMM_TX_DONE;
  r->comm_done = true;
}

}  // namespace

uint32_t sfh_percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (total > 10000000) return static_cast<uint32_t>((done / 1000) * 100 / (total / 1000));
  return static_cast<uint32_t>(done * 100 / total);
}

void SFH_set_nvm_options(uint32_t length, const uint8_t* data) {
  if (data == nullptr) length = 0;
  g_nvm_options.assign(data, data + length);
}

namespace sfh_states {

// State 12.
Step download_start(SfhRecord* r) {
  sfh_enter_time_critical(r);
  r->result = SFH_RESULT_OK;
  r->process_started_ms = platform::now_ms();
  r->download.erase_length = r->download.length;
  if (r->system_running) {
    report(r, HOST_DETAIL, "System SW is validated and running. Skipping download.");
    r->state = SFH_SUCCESS_END;
    return Step::next;
  }
  r->state = nand(r) ? SFH_ERASE_ALL_SEC : SFH_LOAD_SEND_SEC;
  return Step::next;
}

// State 71.
Step erase_all_sec(SfhRecord* r) {
  if (!has(r, SFH_FLAG_ERASE_ALL)) {
    r->state = SFH_LOAD_SEND_SEC;
  } else if (extended(r, 0) & 0x08) {
    r->state = SFH_ERASE_ALL_START;
  } else {
    request_sec_pack(r, SFH_ERASE_ALL_START, "SFH_state_erase_all_send_sec");
  }
  return Step::next;
}

// State 72.
Step erase_all_start(SfhRecord* r) {
  SfhDownload& d = r->download;
  report(r, HOST_DETAIL, "Erasing all flash memory");
  d.erase_start = 0;
  d.erase_length = has(r, SFH_FLAG_ERASE_BAD_BLOCKS) ? kEraseAllWithBadBlocks : kEraseAll;
  start_erase_watch(r);
  r->request.clear();
  if (extended(r, 0) & 0x08) {
    put_u32(r->request, 3);
    put_u32(r->request, 8);
    put_u32(r->request, d.erase_length);
    put_u32(r->request, 0);
    sfh_request(r, ReqOutOfSessionControl, r->request.data(), 16, 4, SFH_ERASE_ALL_CHECK,
                "SFH_state_erase_all_start");
  } else {
    put_u32(r->request, d.erase_start);
    put_u32(r->request, d.erase_length);
    sfh_request(r, ReqFlashEraseStart, r->request.data(), 8, 2, SFH_ERASE_ALL_CHECK, "SFH_state_erase_all_start");
  }
  progress(r, 0, 1);
  return Step::next;
}

// State 73.
Step erase_all_check(SfhRecord* r) {
  request_word(r, ReqFlashEraseCheck, 6, SFH_ERASE_ALL_CHECK_ANSWER, "SFH_state_erase_all_check");
  return Step::next;
}

// State 74.
Step erase_all_check_answer(SfhRecord* r) {
  SfhDownload& d = r->download;
  uint32_t reached = 0;
  switch (check_erase(r, &reached)) {
    case EraseCheck::stuck: fail_stuck_erase(r, reached); return Step::next;
    case EraseCheck::running:
      progress(r, erased_so_far(reached, d.erase_start), d.erase_length);
      r->state = SFH_ERASE_ALL_CHECK;
      return Step::next;
    case EraseCheck::complete: break;
  }
  progress(r, 1, 1);
  // Only a completed erase spares the regions theirs.
  d.erase_done = true;
  if (has(r, SFH_FLAG_ERASE_ALL) && has(r, SFH_FLAG_ERASE_ONLY)) {
    report(r, HOST_DETAIL, "Process stopped due to special option set");
    r->state = SFH_SUCCESS_END;
  } else {
    r->state = (extended(r, 0) & 0x08) ? SFH_LOAD_SEND_SEC : SFH_ERASE_ALL_SEC_END;
  }
  return Step::next;
}

// State 75.
Step erase_all_sec_end(SfhRecord* r) {
  r->download.erase_all_verdict_due = true;
  request_word(r, ReqSecEnd, end_answer_length(r), SFH_LOAD_SEND_SEC, "SFH_state_erase_all_send_sec_end");
  return Step::next;
}

// States 27 and 28.
Step load_send_sec(SfhRecord* r) {
  SfhDownload& d = r->download;
  if (d.erase_all_verdict_due) {
    d.erase_all_verdict_due = false;
    if (r->reply[0] == 0) {
      // An erase the target does not vouch for is not done.
      d.erase_done = false;
      sfh_fail_under(r, "SFH_state_erase_all_send_sec_end", "Could not verify downloaded image.");
      return Step::next;
    }
  }
  TRA_set_data_checksum(r->channel, has(r, SFH_FLAG_VERIFY_SENT));
  report(r, HOST_DETAIL, "Sending sec-pack.");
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
  r->flags &= ~SFH_FLAG_REGION_ERASE_ONLY;
  d.region_written = false;
  d.region_raw = false;
  d.region_transfer_checksum = 0;
  if (raw_job(r)) {
    r->state = SFH_LOAD_START_ERASE;
    return Step::next;
  }
  const uint32_t i = r->file_index;
  const uint32_t j = r->region_index;
  const uint64_t size = fls_access_get_region_size(i, j, r->channel);
  const uint64_t address = fls_access_get_region_address(i, j, r->channel);
  const uint64_t area_length = fls_access_get_region_length(i, j, r->channel);
  if (size != 0) {
    if (size > 0xFFFFFFFFu || address > 0xFFFFFFFFu || area_length > 0xFFFFFFFFu) {
      fail(r, "Region %u does not fit the 32-bit address space", static_cast<unsigned>(j));
      return Step::next;
    }
    report(r, HOST_DETAIL, "  Load region %d", static_cast<int>(j));
    d.region_checksum ^= static_cast<uint16_t>(fls_access_get_region_checksum(i, j, r->channel));
    d.start_address = static_cast<uint32_t>(address);
    d.length = static_cast<uint32_t>(size);
    d.erase_length = static_cast<uint32_t>(area_length);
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
  if (dll_settings().erase_only_regions != 0 && fls_access_region_has_option(i, j, kOptionEraseOnly, r->channel)) {
    r->flags |= SFH_FLAG_REGION_ERASE_ONLY;
    report(r, HOST_DETAIL, "  Load region %d", static_cast<int>(j));
    d.start_address = static_cast<uint32_t>(address);
    d.length = 0;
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
  if (d.erase_done || r->flash_technology == 2) {
    r->state = SFH_LOAD_SEND_ADDRESS;
    return Step::next;
  }
  if (usb_raw(r) || mipi_raw(r)) r->flags |= SFH_FLAG_PRE_ERASE;
  const bool pre_erase = has(r, SFH_FLAG_PRE_ERASE);
  const bool erase_only = has(r, SFH_FLAG_REGION_ERASE_ONLY) || has(r, SFH_FLAG_ERASE_ONLY);
  const char* mode = nullptr;
  if (has(r, SFH_FLAG_REGION_ERASE_ONLY)) {
    mode = "Erase, Total length";
  } else if (has(r, SFH_FLAG_ERASE_TOTAL)) {
    mode = pre_erase ? "Pre-erase, Total-length" : "Erase while writing, Total-length";
  } else {
    mode = pre_erase ? "Pre-erase, Used-length" : "Erase while writing, Used-length";
  }
  report(r, HOST_DETAIL, "  - Erasing. (%s)", mode);
  d.erase_used = has(r, SFH_FLAG_ERASE_TOTAL) || erase_only ? d.erase_length : d.length;
  // The end address is start + length - 2: a length below 2 has none, and
  // the end must stay inside the 32-bit space.
  if (d.erase_used < 2) {
    fail(r, "Erase length %u at 0x%08X is too short (at least 2 bytes)", static_cast<unsigned>(d.erase_used),
         static_cast<unsigned>(d.start_address));
    return Step::next;
  }
  const uint64_t end = uint64_t{d.start_address} + d.erase_used - 2;
  if (end > 0xFFFFFFFFu) {
    fail(r, "Erase of %u bytes at 0x%08X passes the end of the address space", static_cast<unsigned>(d.erase_used),
         static_cast<unsigned>(d.start_address));
    return Step::next;
  }
  if (nand(r) && !raw_job(r)) progress(r, 0, 1);
  start_erase_watch(r);
  r->request.clear();
  put_u32(r->request, d.start_address);
  put_u32(r->request, static_cast<uint32_t>(end));
  sfh_request(r, ReqFlashEraseStart, r->request.data(), 8, 2, SFH_LOAD_PRE_ERASE, "SFH_state_load_start_erase");
  return Step::next;
}

// State 31.
Step load_pre_erase(SfhRecord* r) {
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
  const bool show = nand(r) && !raw_job(r);
  uint32_t reached = 0;
  switch (check_erase(r, &reached)) {
    case EraseCheck::stuck: fail_stuck_erase(r, reached); return Step::next;
    case EraseCheck::running:
      if (show) progress(r, erased_so_far(reached, d.start_address), d.erase_used);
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
  if (raw_job(r)) {
    file = file_io_open(d.data_file, FILE_IO_READ);
    if (file == nullptr) {
      fail(r, "File %s not found.", d.data_file);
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
  const bool has_trailer = size >= 8 && file_io_seek(file, size - 4) == FILE_IO_OK && file_io_read(file, word, 4) == FILE_IO_OK;
  file_io_close(file);
  if (!has_trailer) {
    fail(r, "NAND image %s is too short for its trailer", d.data_file);
    return Step::next;
  }
  const uint32_t offset = read_le32(word);
  if (offset > size - 8) {
    fail(r, "NAND trailer offset 0x%08X does not fit the file of %llu bytes", static_cast<unsigned>(offset),
         static_cast<unsigned long long>(size));
    return Step::next;
  }
  const uint32_t length = static_cast<uint32_t>(size - offset - 8);
  if (length == 0) {
    r->state = SFH_LOAD_SEND_DATA;
    return Step::next;
  }
  r->request.assign(length, 0);
  if (!read_file(d.data_file, offset, r->request.data(), length)) {
    fail(r, "File %s not found.", d.data_file);
    return Step::next;
  }
  d.trailer_sent = true;
  sfh_request(r, ReqFlashWriteBlock, r->request.data(), length, 6, SFH_LOAD_SEND_DATA, "SFH_state_load_send_address");
  return Step::next;
}

// State 38.
Step load_send_data(SfhRecord* r) {
  SfhDownload& d = r->download;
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
  const bool raw_usb = usb_raw(r);
  if (!raw_usb && !mipi_raw(r)) {
    report(r, HOST_DETAIL, "  - Sending data. (%s)", "Normal mode");
    DataSource source;
    if (!region_source(r, &source)) {
      fail(r, "Region %u of %s cannot be read", static_cast<unsigned>(r->region_index), r->download_path);
      return Step::next;
    }
    progress(r, 0, 1);
    r->transfer_finished = r->transfer_failed = false;
    if (TRA_expect_reply(r->channel, ReqFlashWriteBlock, r->reply, 6, false, sfh_on_transfer_done) != TRA_OK) {
      sfh_fail_under(r, "SFH_state_load_send_data", "Could not set-up confirm parameters.");
      return Step::next;
    }
    uint32_t sent = TRA_FAILED;
    if (source.memory != nullptr) {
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
      sfh_fail_under(r, "SFH_state_load_send_data", "Could not send command.");
      return Step::next;
    }
    d.region_written = true;
    r->state = SFH_AWAIT_TRA;
    r->next_state = SFH_LOAD_REGION_DONE;
    return Step::next;
  }
  report(r, HOST_DETAIL, "  - Sending data. (%s)", raw_usb ? "USB RAW mode" : "MIPI RAW mode");
  d.raw_mipi = !raw_usb;
  d.raw_remaining = d.length;
  d.raw_chunk_size = raw_usb ? kUsbRawChunk : kMipiRawChunk;
  log_message(kLogModule, 2, "%s:%d:  -> RAW Chunk Size: 0x%08X (Remaining: 0x%08X)\n", "SFH_state_load_send_data",
              __LINE__, static_cast<unsigned>(d.raw_chunk_size), static_cast<unsigned>(d.raw_remaining));
  try {
    d.raw_buffer.assign(size_t{std::min(d.raw_chunk_size, d.length)} + 4, 0);
  } catch (const std::bad_alloc&) {
    sfh_fail(r, "Could not allocate memory.");
    return Step::next;
  }
  progress(r, 0, 1);
  // A raw job reads on from its own offset in the data file; a region from
  // the start of its data.
  d.raw_read_offset = raw_job(r) ? d.file_offset : 0;
  d.region_written = true;
  d.region_raw = true;
  r->state = SFH_RAW_ANNOUNCE;
  return Step::next;
}

// State 76: announce a chunk and read it.
Step raw_announce(SfhRecord* r) {
  SfhDownload& d = r->download;
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw1> Send RAW data 1 (ReqFlashWriteImageRaw)\n",
              "SFH_state_load_send_data_raw1", __LINE__);
  d.raw_chunk = std::min(d.raw_chunk_size, d.raw_remaining);
  d.raw_remaining -= d.raw_chunk;
  const uint32_t prefix = d.raw_mipi ? 4 : 0;
  if (d.raw_mipi) write_le32(d.raw_buffer.data(), d.raw_chunk);
  if (!read_data(r, d.raw_buffer.data() + prefix, d.raw_chunk, d.raw_read_offset)) {
    fail(r, "Region %u of %s cannot be read", static_cast<unsigned>(r->region_index),
         raw_job(r) ? d.data_file : r->download_path);
    return Step::next;
  }
  d.raw_read_offset += d.raw_chunk;
  // The transfer layer does not see these bytes: their checksum is kept here.
  d.region_transfer_checksum =
      fold_with_odd_byte(d.region_transfer_checksum, d.raw_buffer.data() + prefix, d.raw_chunk);
  r->request.clear();
  put_u32(r->request, d.raw_chunk);
  r->transfer_finished = r->transfer_failed = false;
  if (TRA_send(r->channel, ReqFlashWriteImageRaw, r->request.data(), 4, false, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw1", "Could not send command.");
    return Step::next;
  }
  r->state = SFH_RAW_SEND;
  return Step::next;
}

// State 77: the chunk itself, once the announcement is out.
Step raw_send(SfhRecord* r) {
  SfhDownload& d = r->download;
  if (!r->transfer_finished) return Step::wait;
  if (r->transfer_failed) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw2", "Could not send command.");
    return Step::next;
  }
  // An emulated port carries the data only when asked to.
  if (dll_settings().emulation != 0 && dll_settings().emulated_raw_data == 0) {
    r->state = SFH_RAW_CONFIRM;
    return Step::next;
  }
  const uint32_t count = d.raw_chunk + (d.raw_mipi ? 4 : 0);
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw2> Send RAW data 2 (%d bytes)...\n",
              "SFH_state_load_send_data_raw2", __LINE__, static_cast<int>(count));
  r->comm_done = false;
  d.raw_send_failed = false;
  const uint32_t answer = COMM_transmit(r->channel, d.raw_buffer.data(), count, on_raw_sent);
  if (answer == COMM_TX_DONE) {
    r->comm_done = true;
  } else if (answer != COMM_TX_PENDING) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw2", "Could not send command.");
    return Step::next;
  }
  r->state = SFH_RAW_AWAIT_COMM;
  r->next_state = SFH_RAW_CONFIRM;
  return Step::next;
}

// State 81.
Step raw_await_comm(SfhRecord* r) {
  // A port that took nothing leaves comm in its error state without a
  // callback; the chunk is lost either way.
  const bool comm_failed = COMM_state(r->channel) == COMM_ERROR;
  if (!r->comm_done && !comm_failed) return Step::wait;
  if (r->download.raw_send_failed || comm_failed) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw2", "Could not send command.");
    return Step::next;
  }
  r->state = r->next_state;
  return Step::next;
}

// State 78: the chunk's confirmation.
Step raw_confirm(SfhRecord* r) {
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw_cnf1> Send RAW data 3 (ReqFlashWriteImageRaw)\n",
              "SFH_state_load_send_data_raw_cnf1", __LINE__);
  r->transfer_finished = r->transfer_failed = false;
  if (TRA_receive_now(r->channel, ReqFlashWriteImageRaw, r->reply, 2, false, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw_cnf1", "Could not set-up confirm parameters.");
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = SFH_RAW_CONFIRMED;
  return Step::next;
}

// State 79.
Step raw_confirmed(SfhRecord* r) {
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw_cnf2> Send RAW data 4\n",
              "SFH_state_load_send_data_raw_cnf2", __LINE__);
  r->state = SFH_RAW_NEXT_CHUNK;
  return Step::next;
}

// State 80.
Step raw_next_chunk(SfhRecord* r) {
  SfhDownload& d = r->download;
  progress(r, d.length - d.raw_remaining, d.length);
  if (d.raw_remaining > 0) {
    r->state = SFH_RAW_ANNOUNCE;
    return Step::next;
  }
  d.raw_buffer.clear();
  d.raw_buffer.shrink_to_fit();
  r->state = SFH_LOAD_REGION_DONE;
  return Step::next;
}

// State 42.
Step load_region_done(SfhRecord* r) {
  SfhDownload& d = r->download;
  progress(r, 1, 1);
  // Taken now: an erase check after the data reuses the reply buffer and
  // restarts the transfer layer's checksum.
  if (d.region_written) {
    d.answer_checksum = read_le16(r->reply);
    if (!d.region_raw) {
      d.region_transfer_checksum ^= TRA_data_checksum(r->channel);
      // The transfer layer left out the data's last byte of an odd length.
      uint8_t last = 0;
      if (d.length % 2 != 0 && read_last_byte(r, &last)) d.region_transfer_checksum ^= last;
    }
  }
  r->state = has(r, SFH_FLAG_ERASE_TOTAL) || has(r, SFH_FLAG_REGION_ERASE_ONLY) ? SFH_LOAD_ERASE_CHECK
                                                                                 : SFH_LOAD_NEXT_REGION;
  return Step::next;
}

// State 41.
Step load_erase_check(SfhRecord* r) {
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
  if (!has(r, SFH_FLAG_SEC_PACK)) {
    r->state = SFH_LOAD_SEND_NVM;
    return Step::next;
  }
  // Only data the host sent has a checksum of the target's to compare.
  if (d.region_written) {
    d.target_checksum ^= d.answer_checksum;
    if (has(r, SFH_FLAG_VERIFY_SENT)) d.transfer_checksum ^= d.region_transfer_checksum;
  }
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
  const bool ebl_handles_nvm = major > 10 || (major == 10 && minor >= 6);
  const bool code = r->download.memory_class == 4;
  if (platform_handles_nvm && ebl_handles_nvm) {
    if (code && !g_nvm_options.empty()) {
      r->request = g_nvm_options;
      sfh_request(r, ReqNvmOptions, r->request.data(), static_cast<uint32_t>(r->request.size()), 2,
                  SFH_LOAD_SEND_SEC_END, "SFH_state_load_send_nvm");
      return Step::next;
    }
  } else if (code && !g_nvm_options.empty()) {
    report(r, HOST_INFO, "WARNING: Target EBL does not support NVM handling");
  }
  r->state = SFH_LOAD_SEND_SEC_END;
  return Step::next;
}

// State 46: the end pack waits four package time-outs, on this channel only.
Step load_send_sec_end(SfhRecord* r) {
  TRA_set_timeout_factor(r->channel, 4);
  report(r, HOST_DETAIL, "Sending end-pack.");
  request_word(r, ReqSecEnd, end_answer_length(r), SFH_LOAD_SEC_END_ANSWER, "SFH_state_load_send_sec_end");
  if (r->state == SFH_ERROR_END) TRA_set_timeout_factor(r->channel, 1);
  return Step::next;
}

// State 47.
Step load_sec_end_answer(SfhRecord* r) {
  SfhDownload& d = r->download;
  TRA_set_timeout_factor(r->channel, 1);
  if (r->reply[0] == 0) {
    sfh_stop_process_timer(r);
    sfh_fail_under(r, "SFH_state_load_send_sec_end_rsp", "Could not verify downloaded image.");
    return Step::next;
  }
  const uint8_t* caps = capabilities(r);
  if (caps[CAP_CHECKSUM_ANSWER] == 1) d.target_checksum = read_le16(r->reply + 2);
  if (!has(r, SFH_FLAG_ERASE_ONLY)) {
    const uint16_t expected = has(r, SFH_FLAG_VERIFY_SENT) ? d.transfer_checksum : d.region_checksum;
    if (expected != d.target_checksum && caps[CAP_SKIP_DATA_CRC] != 1) {
      fail(r, "Expected checksum %04X got %04X", static_cast<unsigned>(expected),
           static_cast<unsigned>(d.target_checksum));
      return Step::next;
    }
    report(r, HOST_INFO, "Checksum OK (0x%04X)", static_cast<unsigned>(d.target_checksum));
  }
  report(r, HOST_DETAIL, "Verify OK");
  sfh_stop_process_timer(r);
  sfh_report_process_time(r);
  sfh_leave_time_critical(r);
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

}  // namespace sfh_states
