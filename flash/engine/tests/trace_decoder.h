// Test-only reader of trace files: walks the records by their length fields.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace k270test {

// On disk a 32-bit length comes first. It counts the 8 bytes of time, kind, id and channel plus
// the payload, but not itself.
struct TraceRecord {
  uint32_t time = 0;
  uint8_t kind = 0;
  uint16_t id = 0;
  uint8_t channel = 0;
  std::string payload;
};

struct DecodedTrace {
  bool magic_ok = false;
  bool ends_cleanly = false;  // the last record ends exactly at the end of the file
  std::vector<TraceRecord> records;
};

// Reads little-endian. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended
// into the higher bits. The caller must make sure four bytes are there.
inline uint32_t read_u32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

inline DecodedTrace decode_trace(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DecodedTrace trace;
  trace.magic_ok = bytes.compare(0, 4, "IXTr") == 0;
  size_t at = 4;
  while (trace.magic_ok && at + 4 <= bytes.size()) {
    const uint32_t length = read_u32(bytes, at);
    // A length under 8 would make the payload size below wrap around. On a damaged record the walk
    // stops, keeping the records read so far and leaving ends_cleanly false.
    if (length < 8 || at + 4 + length > bytes.size()) return trace;
    TraceRecord record;
    record.time = read_u32(bytes, at + 4);
    record.kind = static_cast<uint8_t>(bytes[at + 8]);
    record.id = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 9]) | (static_cast<uint8_t>(bytes[at + 10]) << 8));
    record.channel = static_cast<uint8_t>(bytes[at + 11]);
    record.payload = bytes.substr(at + 12, length - 8);
    trace.records.push_back(record);
    at += 4 + length;
  }
  // One to three stray bytes after the last record end the loop too, and show up here.
  trace.ends_cleanly = at == bytes.size();
  return trace;
}

}  // namespace k270test
