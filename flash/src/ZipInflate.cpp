#include "ZipInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qorv {
namespace {

// Output is checksummed piece by piece while it is still in the cache.
constexpr size_t kPiece = 256 * 1024;

// zlib counts in uInt; feed larger buffers in slices.
constexpr size_t kMaxSlice = static_cast<size_t>(UINT_MAX) & ~static_cast<size_t>(0xFFFF);

}  // namespace

uint32_t zip_crc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const size_t slice = std::min(size, kMaxSlice);
    crc = crc32(crc, data, static_cast<uInt>(slice));
    data += slice;
    size -= slice;
  }
  return static_cast<uint32_t>(crc);
}

ZipInflateOutcome zip_inflate_raw(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_size) {
  ZipInflateOutcome outcome;
  z_stream stream{};
  outcome.init_code = inflateInit2(&stream, -MAX_WBITS);
  if (outcome.init_code != Z_OK) return outcome;

  uLong crc = crc32(0L, Z_NULL, 0);
  size_t input_done = 0;
  for (;;) {
    if (stream.avail_in == 0 && input_done < input_size) {
      const size_t slice = std::min(input_size - input_done, kMaxSlice);
      stream.next_in = const_cast<Bytef*>(input + input_done);
      stream.avail_in = static_cast<uInt>(slice);
      input_done += slice;
    }
    // With the buffer full, one spare byte tells a finished stream from one
    // that has more to give.
    const size_t room = std::min(output_size - outcome.produced, kPiece);
    uint8_t spare = 0;
    stream.next_out = room > 0 ? output + outcome.produced : &spare;
    stream.avail_out = room > 0 ? static_cast<uInt>(room) : 1u;
    const uInt offered = stream.avail_out;
    outcome.code = inflate(&stream, Z_NO_FLUSH);
    const size_t made = offered - stream.avail_out;
    if (room == 0 && made > 0) {
      outcome.overflow = true;
      break;
    }
    if (made > 0) crc = crc32(crc, output + outcome.produced, static_cast<uInt>(made));
    outcome.produced += made;
    if (outcome.code == Z_STREAM_END) {
      outcome.stream_ended = true;
      break;
    }
    if (outcome.code == Z_OK) continue;
    // No progress with room to write means the input ran out: a stream cut
    // short. Anything else is damaged data.
    if (stream.msg != nullptr) outcome.message = stream.msg;
    break;
  }
  outcome.crc32 = static_cast<uint32_t>(crc);
  inflateEnd(&stream);
  return outcome;
}

std::string zlib_code_text(int code) {
  switch (code) {
    case Z_VERSION_ERROR: return "Zlib version mismatch!";
    case Z_MEM_ERROR: return "Out of memory";
    case Z_DATA_ERROR: return "Invalid or incomplete deflate data";
    case Z_STREAM_ERROR: return "Invalid compression level";
    case Z_ERRNO: return "I/O error";
    default: return "Unknown error";
  }
}

}  // namespace qorv
