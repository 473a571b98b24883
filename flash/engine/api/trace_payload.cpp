/*
 * Packs an export's values into one growing byte vector and hands it to the trace log. The append
 * calls return the object so they chain, and their order alone fixes the record's layout, since no
 * field names or types are stored.
 */
#include "trace_payload.h"

#include "byte_order.h"
#include "core/trace.h"
#include "util_log.h"

#include <cstring>

TracePayload& TracePayload::number(uint32_t value) {
  uint8_t raw[4];
  write_le32(raw, value);
  bytes_.insert(bytes_.end(), raw, raw + 4);
  return *this;
}

TracePayload& TracePayload::byte(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

TracePayload& TracePayload::text(const char* value) {
  // Null is recorded like "", as a single zero byte.
  if (value == nullptr) value = "";
  bytes_.insert(bytes_.end(), value, value + std::strlen(value) + 1);
  return *this;
}

TracePayload& TracePayload::data(const void* block, size_t length) {
  if (block == nullptr) length = 0;
  // The cut keeps the 2-byte length equal to the bytes that follow: a 70000-byte block is stored
  // as 65535 and its first 65535 bytes.
  if (length > 0xFFFF) length = 0xFFFF;
  uint8_t raw[2];
  write_le16(raw, static_cast<uint16_t>(length));
  bytes_.insert(bytes_.end(), raw, raw + 2);
  const auto* start = static_cast<const uint8_t*>(block);
  if (length > 0) bytes_.insert(bytes_.end(), start, start + length);
  return *this;
}

void trace_call_record(uint16_t id, uint8_t channel, const TracePayload& arguments) {
  if (log_trace_level() == 0) return;
  trace_write(TRACE_CALL, id, channel, arguments.bytes().data(), arguments.bytes().size());
}

void trace_return_record(uint16_t id, uint8_t channel, int result, const TracePayload& outputs, const char* status) {
  if (log_trace_level() == 0) return;
  TracePayload record;
  // Any nonzero result becomes 1, so -1 and 5 look alike in the record.
  record.byte(result != 0 ? 1 : 0);
  std::vector<uint8_t> bytes = record.bytes();
  bytes.insert(bytes.end(), outputs.bytes().begin(), outputs.bytes().end());
  if (status != nullptr) bytes.insert(bytes.end(), status, status + std::strlen(status) + 1);
  trace_write(TRACE_RETURN, id, channel, bytes.data(), bytes.size());
}
