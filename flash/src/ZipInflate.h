// Raw deflate (no zlib header) into a buffer of known size, with the CRC-32
// of what came out computed on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qorv {

struct ZipInflateOutcome {
  int init_code = 0;     // inflateInit2's code; the rest is unset when not 0
  int code = 0;          // the last inflate code
  std::string message;   // zlib's own text of the failure, when it gave one
  size_t produced = 0;
  bool stream_ended = false;
  bool overflow = false;     // the stream holds more than the buffer
  bool read_failed = false;  // the input gave fewer bytes than it has
  uint32_t crc32 = 0;
};

// Fills buffer with up to count bytes of the input; returns how many.
using ZipInputReader = std::function<size_t(uint8_t* buffer, size_t count)>;

// Where inflated bytes go, piece by piece, so that a destination can grow
// with what really comes out or pass it on instead of holding it whole.
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  // Room for at most count more bytes (count is lowered to what is given);
  // null when the destination takes no more.
  virtual uint8_t* room(size_t& count) = 0;
  // The first count bytes of the last room are final. May throw.
  virtual void made(size_t count) = 0;
};

// Reads input_size bytes of input piece by piece, so the compressed data is
// never held whole.
ZipInflateOutcome zip_inflate_raw(const ZipInputReader& read, size_t input_size, ZipOutput& output);

// Text of a zlib code from setting up an inflate.
std::string zlib_code_text(int code);

}  // namespace qorv
