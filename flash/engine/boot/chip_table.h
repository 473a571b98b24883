// The chips the boot sequence knows by name: which boot chip id goes with
// which platform code. Only for the mismatch warning (a chip missing here
// warns, it never stops a boot).
#pragma once

#include <cstdint>

struct ChipRow {
  const char* name;
  uint32_t platform;
  uint8_t chip_id;
};

// The row with both the chip id and the platform code, null when none.
const ChipRow* chip_row(uint8_t chip_id, uint32_t platform);
// Names for the warning; "None" where no row has the value.
const char* chip_name_of_id(uint8_t chip_id);
const char* chip_name_of_platform(uint32_t platform);
