/*
 * Translates between platform numbers and names through one fixed array in which the position of a
 * name is its number.
 */
#include "FlsPlatformTable.h"

namespace qorv {
namespace fls {
namespace {

// Numbered from 0 in this order; the engine knows chips by their number.
const char* const kPlatforms[kPlatformCount] = {
    "VEKT1110", "VEKT1120", "VEKT1130", "VEKT2110", "VEKT2120", "VEKT2130", "VEKT2150", "VEKT2160",
    "VEKT2170", "VEKT2180", "VEKT2190", "VEKT2210", "VEKT2220", "VEKT2230", "VEKT3110", "VEKT3120",
    "VEKT3130", "VEKT3140", "VEKT3150", "VEKT5110", "VEKT5120", "VEKT5130", "VEKT5140", "VEKT6110",
    "VEKT6120", "VEKT6130", "VEKT6140", "VEKT6150", "VEKT7110", "VEKT7160", "VEKT7260", "VEKT7262",
    "VEKT7265", "VEKT7270", "VEKT7272", "VEKT7360", "VEKT7460",
};

}  // namespace

std::string platform_name(int32_t id) {
  if (id < 0 || id >= kPlatformCount) return "Unknown";
  return kPlatforms[id];
}

int32_t platform_id(const std::string& name) {
  // Needs a name in every row: with fewer names than kPlatformCount the last rows would be null
  // pointers, which must not be compared with a string.
  for (int32_t id = 0; id < kPlatformCount; ++id) {
    if (name == kPlatforms[id]) return id;
  }
  return -1;
}

}  // namespace fls
}  // namespace qorv
