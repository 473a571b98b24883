#include "chip_table.h"

namespace {

// Our own rows: the names are ours, the pairs those of the targets we boot.
const ChipRow kRows[] = {
    {"K270-A", 20, 22}, {"K270-A", 21, 22}, {"K270-B", 22, 24}, {"K270-C", 25, 25},
    {"K270-D", 26, 37}, {"K270-E", 27, 85}, {"K270-F", 28, 94}, {"K270-G", 30, 99},
};

}  // namespace

const ChipRow* chip_row(uint8_t chip_id, uint32_t platform) {
  for (const ChipRow& row : kRows) {
    if (row.chip_id == chip_id && row.platform == platform) return &row;
  }
  return nullptr;
}

const char* chip_name_of_id(uint8_t chip_id) {
  for (const ChipRow& row : kRows) {
    if (row.chip_id == chip_id) return row.name;
  }
  return "None";
}

const char* chip_name_of_platform(uint32_t platform) {
  for (const ChipRow& row : kRows) {
    if (row.platform == platform) return row.name;
  }
  return "None";
}
