// What the download states share: reports and failures with formatted
// texts, the job's flags and negotiated modes, requests of their own kinds,
// the watch on an erase, and where a region's data is read from.
#include "sfh.h"
#include "sfh_download.h"
#include "sfh_internal.h"
#include "sfh_states.h"

#include "EmbeddedFile.h"
#include "FileIO.h"
#include "byte_order.h"
#include "capabilities.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls_access.h"
#include "ports/comport.h"
#include "protocol/package.h"
#include "transfer/transfer_blocks.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sfh_download {


// The finished text is cut at 599 characters. Texts made elsewhere are passed through "%s", so a
// percent sign in them is not taken for a format.
void report(const SfhRecord* r, uint32_t kind, const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_report(r->channel, kind, text);
}

// Formats the text first and hands it to sfh_fail. The buffer leaves 100 characters beyond
// kSfhPathSize for the words around a path; anything longer is cut. Callers return right
// afterwards, as this function does not end their state.
void fail(SfhRecord* r, const char* format, ...) {
  char text[kSfhPathSize + 100];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_fail(r, text);
}

// Appends, so successive calls build a request in order; callers clear the buffer first.
// 0x00020FFE is stored as FE 0F 02 00.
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

// Raw mode needs both sides: a channel booted over USB and the loader's own bit for it. mipi_raw
// follows the same pattern with its technology codes.
bool usb_raw(const SfhRecord* r) { return COMPORT_flags(r->channel).usb_boot && (extended(r, 1) & 0x01) != 0; }
bool mipi_raw(const SfhRecord* r) { return mipi_channel(r->channel) && (extended(r, 4) & 0x04) != 0; }

// Used for each session end request, so the reply holds a checksum in bytes 2 and 3 only when this
// gives 4. State 47 tests the same capability before it reads them.
uint32_t end_answer_length(const SfhRecord* r) { return capabilities(r)[CAP_CHECKSUM_ANSWER] == 1 ? 4 : 2; }

// Callers pass 0 of 1 and 1 of 1 for the two ends of the scale. A count beyond the total is held
// at 100.
void progress(const SfhRecord* r, uint64_t done, uint64_t total) {
  host_report_progress(r->channel, static_cast<int>(std::min<uint64_t>(sfh_percent(done, total), 100)));
}

namespace {
uint32_t sec_pack_size() { return fls_access_get_sec_pack_size(); }
}  // namespace

void request_sec_pack(SfhRecord* r, uint32_t next, const char* state_name) {
  // Only grows a buffer that is too short and fills the new part with zeros; a pack already in it
  // keeps its bytes. The request below reads sec_pack_size() bytes, which must exist.
  if (r->sec_pack.size() < sec_pack_size()) r->sec_pack.resize(sec_pack_size() + 1, 0);
  sfh_request(r, ReqSecStart, r->sec_pack.data(), sec_pack_size(), 2, next, state_name);
}

void request_word(SfhRecord* r, uint16_t type, uint32_t answer, uint32_t next, const char* state_name) {
  r->request.assign(2, 0);
  sfh_request(r, type, r->request.data(), 2, answer, next, state_name);
}

// Must run before each new erase is polled, or the address and time of the last one would decide
// whether this one is stuck.
void start_erase_watch(SfhRecord* r) {
  r->download.erase_reached = 0;
  r->download.erase_moved_ms = platform::now_ms();
}

// Reads the reply to an erase check: byte 0 is nonzero once the erase is complete, and bytes 1 to
// 4 hold the address reached, which is handed out in each case. Time counts from the last change
// of that address, not from the start, so a slow erase that keeps moving is not cut off.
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
  // A limit of 0 turns the watch off. With 5000 and the last change at 1000, the erase counts as
  // stuck from 6001 on.
  const uint32_t limit = dll_settings().comm_timeout_ms;
  if (limit != 0 && now - d.erase_moved_ms > limit) return EraseCheck::stuck;
  return EraseCheck::running;
}

void fail_stuck_erase(SfhRecord* r, uint32_t reached) {
  fail(r, "Erase did not complete: no progress at address 0x%08X for %u ms", static_cast<unsigned>(reached),
       static_cast<unsigned>(dll_settings().comm_timeout_ms));
}

// An address at or below the start counts as nothing erased; the unsigned difference would
// otherwise wrap to a huge number.
uint64_t erased_so_far(uint32_t reached, uint32_t start) {
  return reached > start ? reached - start : 0;
}

// Ranges are half-open. With [0,100) and [200,300) in the list, adding [100,200) absorbs both and
// leaves [0,300). One pass is enough, because the stored ranges do not touch each other. Before a
// full erase has completed there is nothing to note.
void note_written(SfhDownload& d, uint64_t start, uint64_t length) {
  if (!d.erase_done || length == 0) return;
  uint64_t end = start + length;
  // Overlapping and touching ranges merge, so the list stays short.
  auto& ranges = d.written_since_erase_all;
  for (auto it = ranges.begin(); it != ranges.end();) {
    if (it->first <= end && start <= it->second) {
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      it = ranges.erase(it);
    } else {
      ++it;
    }
  }
  ranges.emplace_back(start, end);
}

// The comparisons are strict, so a range that merely touches does not count: after [0,100) was
// written, a region starting at 100 needs no new erase.
bool written_since_erase_all(const SfhDownload& d, uint64_t start, uint64_t length) {
  const uint64_t end = start + length;
  for (const auto& range : d.written_since_erase_all) {
    if (range.first < end && start < range.second) return true;
  }
  return false;
}

// Fills in either a path or a pointer to memory. The pointer refers to the region's own data,
// which has to outlive its use. A local copy of the region is preferred, then data in memory, then
// the original file at the region's offset.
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

// The offset has two meanings: for a raw job it counts from the start of the data file, for a
// region from the start of that region's data.
bool read_data(SfhRecord* r, uint8_t* out, uint32_t count, uint32_t offset) {
  if (raw_job(r)) return read_file(r->download.data_file, offset, out, count);
  // Straight from where the region lies: no copy of the chunk in between.
  DataSource source;
  if (!region_source(r, &source)) return false;
  if (source.memory == nullptr) return read_file(source.path.c_str(), source.offset + offset, out, count);
  // Added in 64 bits, so that an offset close to the 32-bit limit cannot wrap and pass the test.
  if (uint64_t{offset} + count > source.memory->size()) return false;
  std::memcpy(out, source.memory->data() + offset, count);
  return true;
}

// For 5 bytes, data[4] is folded into the low byte on top of what xor16_fold returns. The running
// value is passed in and returned, so chunks can be chained.
uint16_t fold_with_odd_byte(uint16_t running, const uint8_t* data, uint32_t length) {
  running = xor16_fold(running, data, length);
  if (length % 2 != 0) running ^= data[length - 1];
  return running;
}

}  // namespace sfh_download

uint32_t sfh_percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // Large totals are divided before the final division: 5,000,000 of 20,000,000 becomes 5000 * 100
  // / 20000, which is 25. Up to 999 units are dropped from each side, too little to matter at this
  // size.
  if (total > 10000000) return static_cast<uint32_t>((done / 1000) * 100 / (total / 1000));
  return static_cast<uint32_t>(done * 100 / total);
}
