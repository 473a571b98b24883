// Raw deflate (no zlib header) into a buffer of known size, with the CRC-32
// of what came out computed on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorv {

struct ZipInflateOutcome {
  int init_code = 0;     // inflateInit2's code; the rest is unset when not 0
  int code = 0;          // the last inflate code
  std::string message;   // zlib's own text of the failure, when it gave one
  size_t produced = 0;
  bool stream_ended = false;
  bool overflow = false;  // the stream holds more than the buffer
  uint32_t crc32 = 0;
};

ZipInflateOutcome zip_inflate_raw(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_size);

// The CRC-32 of a ZIP member.
uint32_t zip_crc32(const uint8_t* data, size_t size);

// Text of a zlib code from setting up an inflate.
std::string zlib_code_text(int code);

}  // namespace qorv
