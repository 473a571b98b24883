/*
 * Answers core-dump commands from a scripted set of files. take() buffers the host's bytes,
 * decodes each whole 8-byte command, records it and hands it to answer(), which queues the list or
 * one file's bytes; take_output() then empties that queue. A partial command stays buffered until
 * a later take() completes it.
 */
#include "core_dump.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kCommandSize = 8;
constexpr size_t kEntrySize = 4 + kCoreDumpNameSize;

uint32_t le(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void put_le(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> CoreDumpServer::list() const {
  std::vector<uint8_t> bytes(kCoreDumpListSize, 0);
  put_le(bytes, 0, setup_.marker);
  // A scripted count or size changes only what the list claims; a requested file still goes out in
  // full.
  const uint32_t count = setup_.count >= 0 ? static_cast<uint32_t>(setup_.count)
                                           : static_cast<uint32_t>(setup_.files.size());
  put_le(bytes, 4, count);
  size_t at = 8;
  for (const CoreDumpFile& file : setup_.files) {
    // Entries take 36 bytes after the 8-byte head, so 113 fit in 4096; later files are not listed
    // but can still be fetched by index.
    if (at + kEntrySize > bytes.size()) break;
    const uint32_t size = setup_.file_size >= 0 ? static_cast<uint32_t>(setup_.file_size)
                                                : static_cast<uint32_t>(file.data.size());
    put_le(bytes, at, size);
    std::memcpy(&bytes[at + 4], file.name.data(), std::min(file.name.size(), kCoreDumpNameSize));
    at += kEntrySize;
  }
  bytes.resize(std::min(setup_.list_bytes, bytes.size()));
  return bytes;
}

size_t CoreDumpServer::take(const uint8_t* data, size_t size) {
  in_.insert(in_.end(), data, data + size);
  size_t at = 0;
  while (in_.size() - at >= kCommandSize) {
    const uint8_t* p = in_.data() + at;
    CoreDumpCommand command{le(p, 4), static_cast<uint16_t>(le(p + 4, 2)), false};
    // For value 4096 and code 16 this is 0x1000 ^ 0 ^ 0x10 = 0x1010.
    const uint16_t check = static_cast<uint16_t>((command.value & 0xFFFF) ^ (command.value >> 16) ^ command.code);
    command.check_ok = check == le(p + 6, 2);
    commands_.push_back(command);
    answer(command);
    at += kCommandSize;
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
  return size;
}

std::vector<uint8_t> CoreDumpServer::take_output() {
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

// A command with a bad check word, an unknown code or index gets no answer.
void CoreDumpServer::answer(const CoreDumpCommand& command) {
  if (!command.check_ok) return;
  if (command.code == kCoreDumpListCode && command.value == kCoreDumpListSize) {
    const std::vector<uint8_t> bytes = list();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  } else if (command.code == kCoreDumpFileCode && setup_.vanish_at_file >= 0 &&
             command.value == static_cast<uint64_t>(setup_.vanish_at_file)) {
    // Decided before the file lookup, so none of that file's bytes are queued and the index need
    // not exist.
    vanished_ = true;
  } else if (command.code == kCoreDumpFileCode && command.value < setup_.files.size()) {
    const std::vector<uint8_t>& data = setup_.files[command.value].data;
    out_.insert(out_.end(), data.begin(), data.end());
  }
}

}  // namespace sim
