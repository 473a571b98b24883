// What kind of file a path holds, from signatures at fixed offsets, the
// NAND-bin trailer and a look at the first bytes as text.
#include "Error.h"
#include "byte_order.h"
#include "FileIO.h"
#include "FlsFile.h"

#include "platform/files.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qorv {
namespace fls {
namespace {

// Errors name the class, whichever of its files throws them.
constexpr char kUnit[] = "FlsFile";

struct Signature {
  const char* type;
  uint64_t offset;
  const char* bytes;
  size_t length;
};

// In order: every matching row overrides the ones before it.
const Signature kSignatures[] = {
    {"Fls3", 257, "ustar", 5},
    {"Fls3", 257, "fls 3\x10\x00\x00", 8},
    {"Fls2", 0, "\xE8\x03\x00\x00", 4},
    {"FFC", 0, "\x91\x64\x1D\xED", 4},
    {"XML", 0, "<?xml", 5},
    {"HEX", 0, ":020000", 7},
    {"HEX", 0, ":040000", 7},
    {"ZIP", 0, "PK\x01\x02", 4},
    {"ZIP", 0, "PK\x03\x04", 4},
    {"ZIP", 0, "PK\x05\x06", 4},
    {"ZIP", 0, "PK\x07\x08", 4},
    {"ELF", 0, "\x7F" "ELF", 4},
};

constexpr size_t kTextProbeSize = 32;
constexpr size_t kNandTrailerSize = 8;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool read_at(std::FILE* file, uint64_t offset, void* buffer, size_t count) {
  return platform::seek_stream(file, offset) && std::fread(buffer, 1, count, file) == count;
}

bool is_text_byte(uint8_t byte) {
  return std::isalnum(byte) != 0 || std::ispunct(byte) != 0 || byte == ' ' || byte == '\t' || byte == '\r' ||
         byte == '\n';
}

std::string signature_type(std::FILE* file, uint64_t size) {
  std::string answer;
  for (const Signature& row : kSignatures) {
    if (row.offset + row.length > size) continue;
    std::array<char, 8> found {};
    if (read_at(file, row.offset, found.data(), row.length) && std::memcmp(found.data(), row.bytes, row.length) == 0) {
      answer = row.type;
    }
  }
  return answer;
}

// A binary with an FLS2 stream appended and, last, the stream's offset.
bool is_nand_bin(std::FILE* file, uint64_t size) {
  if (size < kNandTrailerSize) return false;
  uint8_t trailer[kNandTrailerSize];
  if (!read_at(file, size - kNandTrailerSize, trailer, sizeof trailer)) return false;
  const uint32_t offset = read_le32(trailer);
  if (offset >= size - kNandTrailerSize) return false;
  uint8_t header[4];
  return read_at(file, offset, header, sizeof header) && std::memcmp(header, "\xE8\x03\x00\x00", 4) == 0;
}

std::string text_type(std::FILE* file, uint64_t size) {
  // Bytes past the end of a short file count as 0, which makes it binary.
  uint8_t head[kTextProbeSize] = {};
  if (!platform::seek_stream(file, 0)) return "Binary";
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (got < sizeof head) return "Binary";
  for (uint8_t byte : head) {
    if (byte == 0 || !is_text_byte(byte)) return "Binary";
  }
  if (head[0] == ':') {
    for (size_t i = 1; i < sizeof head; ++i) {
      if (head[i] == '\r' || head[i] == '\n') break;
      if (std::isxdigit(head[i]) == 0) return "Text";
    }
    return "HEX";
  }
  if (head[0] == '{') {
    uint8_t tail[4];
    if (read_at(file, size - sizeof tail, tail, sizeof tail)) {
      for (uint8_t byte : tail) {
        if (byte == '}') return "JSON";
      }
    }
    return "Text";
  }
  return "Text";
}

}  // namespace

std::string FlsFile::detect_type(const std::string& path) {
  // A folder opens for reading on posix; it must fail as it does on Windows.
  std::unique_ptr<std::FILE, FileCloser> file(
      file_io_kind(path.c_str()) == FILE_IO_FOLDER ? nullptr : file_io_open(path.c_str(), FILE_IO_READ));
  if (file == nullptr) throw_error(kUnit, __LINE__, "Could not open " + path);
  const uint64_t size = file_io_size(file.get());

  std::string answer = signature_type(file.get(), size);
  if (!answer.empty()) return answer;
  if (is_nand_bin(file.get(), size)) return "Fls2NandBin";
  return text_type(file.get(), size);
}

}  // namespace fls
}  // namespace qorv
