#include "ZipInflate.h"

#include "ZipCrc32.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qorv {
namespace {

// Output is checksummed piece by piece right after it is made, while it is
// still in the cache.
constexpr size_t kPiece = 256 * 1024;

constexpr size_t kInputPiece = 1024 * 1024;

}  // namespace

ZipInflateOutcome zip_inflate_raw(const ZipInputReader& read, size_t input_size, ZipOutput& output) {
  ZipInflateOutcome outcome;
  std::vector<uint8_t> input(std::min(input_size, kInputPiece));
  z_stream stream{};
  outcome.init_code = inflateInit2(&stream, -MAX_WBITS);
  if (outcome.init_code != Z_OK) return outcome;

  uint32_t crc = 0;
  size_t input_done = 0;
  try {
    for (;;) {
      if (stream.avail_in == 0 && input_done < input_size) {
        const size_t want = std::min(input_size - input_done, input.size());
        const size_t got = read(input.data(), want);
        if (got != want) {
          outcome.read_failed = true;
          break;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        input_done += got;
      }
      // With the destination full, one spare byte tells a finished stream
      // from one that has more to give.
      size_t room = kPiece;
      uint8_t* target = output.room(room);
      uint8_t spare = 0;
      const bool full = target == nullptr || room == 0;
      stream.next_out = full ? &spare : target;
      stream.avail_out = full ? 1u : static_cast<uInt>(room);
      const uInt offered = stream.avail_out;
      outcome.code = inflate(&stream, Z_NO_FLUSH);
      const size_t made = offered - stream.avail_out;
      if (full && made > 0) {
        outcome.overflow = true;
        break;
      }
      if (made > 0) {
        crc = zip_crc32_update(crc, target, made);
        output.made(made);
        outcome.produced += made;
      }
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
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  outcome.crc32 = crc;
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
