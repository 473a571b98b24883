/*
 * Decodes the chip bytes that follow an older boot ROM's acknowledge, and names the chip revision
 * through one table used both ways: legacy_chip finds a row by bit mask, legacy_revision_name by
 * index. Reordering the rows would therefore change the names given for security records.
 */
#include "legacy/legacy_chip.h"

namespace {

// Rows of revisions, matched on bit fields of the acknowledge byte; the row
// index is also the fusing number of the loader's security record.
struct RevisionRow {
  const char* name;
  uint8_t mask;
  uint8_t value;
};

const RevisionRow kRevisions[] = {
    {"B2", 0xFF, 0x82},
    {"B3", 0xFF, 0x83},
    {"F1.1", 0xF0, 0x90},
};

}  // namespace

size_t legacy_ack_size(uint32_t platform) {
  if (platform == 8 || platform == 11) return 3;
  if (platform == 13) return 5;
  return 1;
}

bool legacy_ack_code(uint8_t byte) { return byte == 0x82 || byte == 0x83 || (byte >= 0x90 && byte <= 0xAF); }

bool legacy_newer_platform(uint32_t platform) { return platform == 8 || platform == 11 || platform == 13; }

LegacyChip legacy_chip(uint32_t platform, const uint8_t* ack, size_t size) {
  LegacyChip chip;
  // Too few bytes leave the defaults: revision "Unknown" and not secure.
  if (size < 3) return chip;
  for (const RevisionRow& row : kRevisions) {
    // The F1.1 row ignores the low nibble, so 0x90 to 0x9F match it, while 0xA0 to 0xAF stay
    // "Unknown".
    if ((ack[0] & row.mask) == row.value) {
      chip.revision = row.name;
      break;
    }
  }
  chip.security_level = ack[1] >> 4;
  chip.customer_id = ack[1] & 0x0F;
  // For example 0x5A gives Sec X 2, Sec Y 3 and row bit 1.
  chip.sec_x = ack[2] & 0x07;
  chip.sec_y = (ack[2] >> 3) & 0x07;
  chip.row_bit = (ack[2] >> 6) & 0x01;
  chip.secure = chip.security_level == (platform == 13 ? 3 : 1);
  return chip;
}

const char* legacy_revision_name(uint32_t row) {
  constexpr uint32_t kRows = sizeof(kRevisions) / sizeof(kRevisions[0]);
  return row < kRows ? kRevisions[row].name : "Unknown";
}
