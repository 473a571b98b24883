#include "ZipInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qorv {
namespace {

// Output is checksummed piece by piece while it is still in the cache.
constexpr size_t kPiece = 256 * 1024;

// zlib counts in uInt; feed larger buffers in slices.
constexpr size_t kMaxSlice = static_cast<size_t>(UINT_MAX) & ~static_cast<size_t>(0xFFFF);

constexpr size_t kInputPiece = 1024 * 1024;

// Below this the helper thread costs more than it saves.
constexpr size_t kThreadedChecksumMinimum = 4 * 1024 * 1024;

// CRC-32 of the output as it grows. On large members a helper thread trails
// the inflate, so the checksum adds almost nothing to the extraction time.
class OutputChecksum {
 public:
  OutputChecksum(const uint8_t* output, size_t output_size) : output_(output) {
    if (output_size < kThreadedChecksumMinimum) return;
    try {
      helper_ = std::make_unique<std::thread>([this] { run(); });
    } catch (const std::system_error&) {
      helper_.reset();  // checksum inline instead
    }
  }
  ~OutputChecksum() { finish(); }
  OutputChecksum(const OutputChecksum&) = delete;
  OutputChecksum& operator=(const OutputChecksum&) = delete;

  // The first produced bytes of the output are final.
  void advance(size_t produced) {
    if (!helper_) {
      add(done_, produced);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      published_ = produced;
    }
    wake_.notify_one();
  }

  uint32_t finish() {
    if (helper_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
      }
      wake_.notify_one();
      helper_->join();
      helper_.reset();
    }
    return static_cast<uint32_t>(crc_);
  }

 private:
  void add(size_t from, size_t to) {
    if (to > from) crc_ = crc32(crc_, output_ + from, static_cast<uInt>(to - from));
    done_ = to;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return published_ > done_ || finished_; });
      const size_t upto = published_;
      const bool last = finished_;
      lock.unlock();
      add(done_, upto);
      lock.lock();
      if (last && done_ == published_) return;
    }
  }

  const uint8_t* output_;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  size_t done_ = 0;  // touched by the helper only while it runs
  std::unique_ptr<std::thread> helper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t published_ = 0;
  bool finished_ = false;
};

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

ZipInflateOutcome zip_inflate_raw(const ZipInputReader& read, size_t input_size, uint8_t* output,
                                  size_t output_size) {
  ZipInflateOutcome outcome;
  std::vector<uint8_t> input(std::min(input_size, kInputPiece));
  z_stream stream{};
  outcome.init_code = inflateInit2(&stream, -MAX_WBITS);
  if (outcome.init_code != Z_OK) return outcome;

  OutputChecksum checksum(output, output_size);
  size_t input_done = 0;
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
    outcome.produced += made;
    checksum.advance(outcome.produced);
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
  outcome.crc32 = checksum.finish();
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
