// The record an older target's loader sends on the fast path before its EBL
// information, little-endian:
//   0   8 bytes version name, NUL padded
//   8   major, minor, fusing (revision row), one spare byte
//   12  uint32 boot mode
//   16  8 uint16 serial-number words
//   32  15 uint32 hash words
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kLegacySecurityRecordSize = 92;

struct LegacySecurityRecord {
  std::string version_name;  // at most 8 characters
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t fusing = 0;
  uint32_t boot_mode = 0;
  uint16_t serial[8] = {0};
  uint32_t hash[15] = {0};
};

// False when fewer than kLegacySecurityRecordSize bytes came.
bool legacy_security_read(const uint8_t* bytes, size_t size, LegacySecurityRecord& out);
