/*
 * Gives the loader a view of an NVM file as a generated header followed by the bytes on disk.
 * Trimming and reading both measure the file first through file_length, which turns away links and
 * anything but regular files. Trim before reading, as the header carries the file's current
 * length.
 */
#include "file_request_nvm.h"

#include "FileIO.h"
#include "file_request_pack.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kErasedWord = 0xFFFFFFFF;

bool file_length(const std::string& path, uint64_t* length) {
  const platform::PathStatus status = platform::path_status(path.c_str());
  if (!status.exists || !status.is_regular || status.is_link) return false;
  *length = status.size;
  return true;
}

}  // namespace

// The comparison is case-sensitive, and ".nvm" alone passes.
bool fr_is_nvm_name(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".nvm") == 0;
}

std::string fr_nvm_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty() || name == "." || name == "..") return {};
  if (name.find_first_of("/\\:") != std::string::npos) return {};
  std::string path = folder;
  if (path.back() != '/' && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  return path + name;
}

bool fr_nvm_is_link(const std::string& path) { return platform::path_status(path.c_str()).is_link; }

bool fr_nvm_trim(const std::string& path, uint32_t* length) {
  uint64_t size = 0;
  if (!file_length(path, &size)) return false;
  if (size >= 4) file_io_truncate_pattern(path.c_str(), kErasedWord, 0);
  // Measured again because the cut may have shortened the file.
  if (!file_length(path, &size)) return false;
  *length = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  return true;
}

bool fr_nvm_read(const std::string& path, uint64_t offset, uint32_t count, uint8_t* out) {
  uint64_t size = 0;
  if (!file_length(path, &size)) return false;
  uint32_t done = 0;
  if (offset < kFrNvmHeaderSize) {
    uint8_t header[kFrNvmHeaderSize];
    fr_write_nvm_header(header, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
    done = static_cast<uint32_t>(std::min<uint64_t>(kFrNvmHeaderSize - offset, count));
    std::memcpy(out, header + offset, done);
  }
  if (done == count) return true;
  // Cannot wrap: bytes are left only once the header part is used up. Offset 4 and count 10 take 4
  // header bytes, then 6 file bytes from position 0.
  const uint64_t at = offset + done - kFrNvmHeaderSize;
  const uint32_t rest = count - done;
  // Comparing with what is left after `at` avoids a sum that could overflow; the first test keeps
  // the subtraction from wrapping.
  if (at > size || rest > size - at) return false;
  std::FILE* file = file_io_open(path.c_str(), FILE_IO_READ);
  if (file == nullptr) return false;
  const bool ok = file_io_seek(file, at) == FILE_IO_OK && file_io_read(file, out + done, rest) == FILE_IO_OK;
  file_io_close(file);
  return ok;
}
