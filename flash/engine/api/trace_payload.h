// Builds the payload of an export's call and return trace records: numbers as
// 4 bytes, flags and byte arguments as 1 byte, texts with their terminating
// zero, data as a 2-byte length and the bytes, output pointers as one byte
// that says whether they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TracePayload {
 public:
  TracePayload& number(uint32_t value);
  TracePayload& byte(uint8_t value);
  TracePayload& text(const char* value);
  TracePayload& data(const void* bytes, size_t length);
  TracePayload& given(const void* pointer) { return byte(pointer != nullptr ? 1 : 0); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes the records when tracing is on.
void trace_call_record(uint16_t id, uint8_t channel, const TracePayload& arguments);
// Result byte, the output values, then the status text (when given).
void trace_return_record(uint16_t id, uint8_t channel, int result, const TracePayload& outputs, const char* status);
