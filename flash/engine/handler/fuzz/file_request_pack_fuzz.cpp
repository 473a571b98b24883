// Reads one pack a loader sent during the file-request boot: the header,
// then the payload as the type says. Whatever the bytes, a read stays
// inside the payload, a name fits its buffer and holds no NUL, and a
// refused payload says why.
#include "handler/file_request_pack.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kFrHeaderSize) return 0;
  const FrHeader header = fr_read_header(data);
  if (header.length > kFrBufferSize) return 0;  // refused before the payload is read
  // The payload in a buffer of exactly its size, so a read past it shows.
  const size_t available = size - kFrHeaderSize;
  const uint32_t length = static_cast<uint32_t>(available < header.length ? available : header.length);
  const std::vector<uint8_t> payload(data + kFrHeaderSize, data + kFrHeaderSize + length);
  const uint8_t* bytes = payload.empty() ? nullptr : payload.data();
  std::vector<uint8_t> empty(1, 0);
  if (bytes == nullptr) bytes = empty.data();

  require(fr_pack_name(header.type) != nullptr);
  switch (header.type) {
    case FR_PACK_START: {
      FrStart start;
      const std::string refusal = fr_read_start(bytes, length, &start);
      require(refusal.empty() == (length >= 12));
      if (refusal.empty()) {
        require(start.hardware_id.size() <= length - 12);
        require(start.hardware_id.find('\0') == std::string::npos);
      }
      break;
    }
    case FR_PACK_READFILE: {
      FrReadFile request;
      const std::string refusal = fr_read_readfile(bytes, length, &request);
      if (refusal.empty()) {
        require(request.name.size() < kFrNameSize);
        require(request.name.size() <= length - 12);
        require(request.name.find('\0') == std::string::npos);
      }
      break;
    }
    case FR_PACK_DONE: {
      uint32_t code = 0;
      const std::string refusal = fr_read_done(bytes, length, &code);
      require(refusal.empty() == (length >= 4));
      if (refusal.empty()) {
        const std::string failure = fr_done_failure(code);
        require(failure.empty() == (code == kFrDoneOk));
        require(!fr_done_message(code).empty());
      }
      break;
    }
    default: break;
  }
  return 0;
}
