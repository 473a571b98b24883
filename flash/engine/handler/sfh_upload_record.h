// The parts of the handler's job record that uploads, out-of-session
// exchanges and target resets use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kSfhUploadHeaderSize = 256;
constexpr size_t kSfhUploadPathSize = 500;

struct SfhUploadJob {
  uint32_t start_address = 0;
  uint32_t length = 0;
  // The target file, or (read into memory) the caller's buffer.
  char target_file[kSfhUploadPathSize] = {0};
  uint8_t* data = nullptr;
  uint8_t header[kSfhUploadHeaderSize] = {0};
};

struct SfhOutOfSession {
  uint32_t action = 0;
  uint32_t type = 0;
  uint32_t length = 0;  // raised to even before the control goes out
  uint32_t caller_length = 0;
  uint32_t parameter = 0;
  uint8_t* data = nullptr;
  // Data the job owns (a certificate read from its file); freed at the end.
  std::vector<uint8_t> owned;
  // The data phase's bytes: the caller's data and the padding byte of an
  // odd length, or a read's answer before the caller's count is copied out.
  std::vector<uint8_t> scratch;
};
