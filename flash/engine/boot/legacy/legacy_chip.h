// What the older platforms' boot ROM says about its chip in the bytes after
// its acknowledge, and the table of chip revisions those bytes name.
//
// Layout (platforms 8, 11 and 13):
//   byte 0  the acknowledge (0x82, 0x83, 0x90 to 0xAF); its bits name the
//           chip revision (table below)
//   byte 1  security level in the high nibble, customer id in the low one
//   byte 2  Sec X in bits 0-2, Sec Y in bits 3-5, the row bit in bit 6
//   bytes 3 and 4 (platform 13 only) are not interpreted
#pragma once

#include <cstddef>
#include <cstdint>

struct LegacyChip {
  const char* revision = "Unknown";
  uint8_t security_level = 0;
  uint8_t customer_id = 0;
  uint8_t sec_x = 0;
  uint8_t sec_y = 0;
  uint8_t row_bit = 0;
  // High nibble 1 on platforms 8 and 11, 3 on platform 13.
  bool secure = false;
};

// The acknowledge bytes the platform's ROM sends: 3 on 8 and 11, 5 on 13,
// 1 on the others.
size_t legacy_ack_size(uint32_t platform);
// Whether a first byte is the acknowledge of platforms 8, 11 and 13.
bool legacy_ack_code(uint8_t byte);
// Platforms 8, 11 and 13 (three-byte header, chip bytes, pattern 1).
bool legacy_newer_platform(uint32_t platform);

// Decodes a whole acknowledge of platforms 8, 11 and 13 (at least 3 bytes).
LegacyChip legacy_chip(uint32_t platform, const uint8_t* ack, size_t size);
// The revision table's name of a row index ("Unknown" outside it); the
// loader's security record names its fusing by the same index.
const char* legacy_revision_name(uint32_t row);
