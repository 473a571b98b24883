// What the download states share with each other and with the download job
// calls.
#pragma once

#include "sfh_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Percent of done in total, in thousands above 10,000,000 so that the
// product stays in range; 0 when total is 0.
uint32_t sfh_percent(uint64_t done, uint64_t total);

namespace sfh_download {

void report(const SfhRecord* r, uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Fails with a formatted text (the first failure of the job wins).
void fail(SfhRecord* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put_u32(std::vector<uint8_t>& out, uint32_t value);

bool has(const SfhRecord* r, uint32_t flag);
bool raw_job(const SfhRecord* r);
bool nand(const SfhRecord* r);
const uint8_t* capabilities(const SfhRecord* r);
uint8_t extended(const SfhRecord* r, size_t byte);
bool mipi_channel(uint8_t channel);
// RAW data mode: USB RAW on a USB boot channel, MIPI RAW on a MIPI one.
bool usb_raw(const SfhRecord* r);
bool mipi_raw(const SfhRecord* r);
// The end pack's answer: 4 bytes with the target's checksum, else 2.
uint32_t end_answer_length(const SfhRecord* r);
// The handler's progress in percent (sent when it changes).
void progress(const SfhRecord* r, uint64_t done, uint64_t total);

void request_sec_pack(SfhRecord* r, uint32_t next, const char* state_name);
// A request whose payload is a 16-bit 0.
void request_word(SfhRecord* r, uint16_t type, uint32_t answer, uint32_t next, const char* state_name);

// An erase check answer: the erase is complete, or the address it reached
// has moved. An erase whose address stands still for the package time-out
// is stuck (a time-out of 0 waits for ever).
enum class EraseCheck { complete, running, stuck };
void start_erase_watch(SfhRecord* r);
EraseCheck check_erase(SfhRecord* r, uint32_t* reached);
void fail_stuck_erase(SfhRecord* r, uint32_t reached);
// The erase progress relative to its start.
uint64_t erased_so_far(uint32_t reached, uint32_t start);

// The job's RAW chunk buffer, at least size bytes: grown when a region needs
// more, kept over the job's regions and released at the job's end. False
// when the memory cannot be had.
bool raw_buffer(SfhDownload& d, size_t size);

// After an erase of the whole flash: notes a range about to be written, and
// whether a range meets anything written since (its erase is then needed).
void note_written(SfhDownload& d, uint64_t start, uint64_t length);
bool written_since_erase_all(const SfhDownload& d, uint64_t start, uint64_t length);

// Where a region's data lies: a file and an offset, or the model's memory.
struct DataSource {
  std::string path;
  uint64_t offset = 0;
  const std::vector<uint8_t>* memory = nullptr;
};
bool region_source(const SfhRecord* r, DataSource* source);
// count bytes of a file from offset; the file is open only for the read.
bool read_file(const char* path, uint64_t offset, uint8_t* out, uint32_t count);
// count bytes of the job's data at offset (the raw data file or the region).
bool read_data(SfhRecord* r, uint8_t* out, uint32_t count, uint32_t offset);
// The XOR of 16-bit words the target keeps: a last odd byte counts as the
// low byte of its word (the transfer layer's checksum leaves it out).
uint16_t fold_with_odd_byte(uint16_t running, const uint8_t* data, uint32_t length);

}  // namespace sfh_download
