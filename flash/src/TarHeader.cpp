/*
 * Describes the tar member header as a StructParser template and converts its octal text fields
 * and checksum. The checksum covers the other fields, so set_tar_checksum() belongs last, with the
 * sum tar_checksum() gives for the finished bytes.
 */
#include "TarHeader.h"

namespace qorv {
namespace fls {
namespace {

// The sizes before it in the template: 100 + 3 * 8 + 2 * 12 = 148. Both must change together.
constexpr size_t kChecksumOffset = 148;
constexpr size_t kChecksumSize = 8;

const char kTarHeaderTemplate[] = R"({"tar_header": [
  "Name       uint8 100",
  "Mode       uint8 8",
  "UID        uint8 8",
  "GID        uint8 8",
  "Size       uint8 12",
  "ModTime    uint8 12",
  "Checksum   uint8 8",
  "LinkFlag   uint8 2",
  "LinkName   uint8 99",
  "Magic      uint8 6",
  "MagicVer   uint8 2",
  "UserName   uint8 32",
  "GroupName  uint8 32",
  "DevMajor   uint8 8",
  "DevMinor   uint8 8",
  "NULL       uint8 167"
]})";

}  // namespace

StructParser make_tar_header() { return StructParser(kTarHeaderTemplate, "tar_header"); }

void set_tar_octal(StructParser& header, const std::string& field, uint64_t number) {
  const uint32_t size = header.size_of(field);
  std::vector<uint8_t> bytes(size, '0');
  bytes[size - 1] = ' ';
  // Filled from the right, one digit per three bits: 512 in a 12-byte field becomes "00000001000"
  // and a space. Digits that do not fit are dropped.
  uint32_t rest = static_cast<uint32_t>(number);
  for (uint32_t i = size - 1; i > 0 && rest != 0; --i, rest >>= 3) bytes[i - 1] = static_cast<uint8_t>('0' + (rest & 7));
  header.set_bytes(field, bytes);
}

uint64_t get_tar_octal(const StructParser& header, const std::string& field) {
  const std::vector<uint8_t> bytes = header.get_bytes(field);
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '0')) ++i;
  uint64_t value = 0;
  for (; i < bytes.size() && bytes[i] != 0 && bytes[i] != ' '; ++i) value = value * 8 + (bytes[i] - '0');
  return value;
}

uint32_t tar_checksum(const std::vector<uint8_t>& header_bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < header_bytes.size(); ++i) {
    const bool in_field = i >= kChecksumOffset && i < kChecksumOffset + kChecksumSize;
    // Counted as spaces, so the sum does not depend on what the field holds.
    sum += in_field ? static_cast<uint32_t>(' ') : header_bytes[i];
  }
  return sum;
}

void set_tar_checksum(StructParser& header, uint32_t checksum) {
  std::vector<uint8_t> bytes(kChecksumSize, '0');
  for (int i = 5; i >= 0; --i, checksum >>= 3) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>('0' + (checksum & 7));
  bytes[6] = 0;
  bytes[7] = ' ';
  header.set_bytes("Checksum", bytes);
}

}  // namespace fls
}  // namespace qorv
