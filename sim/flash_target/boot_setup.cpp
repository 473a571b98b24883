/*
 * Lays out the EBL information as a fixed 76-byte record with little-endian numbers, leaving zero
 * wherever no field is written.
 */
#include "boot_setup.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EblInfo::bytes() const {
  std::vector<uint8_t> out(76, 0);
  put32(out, 0, boot_mode);
  put32(out, 4, major);
  put32(out, 8, minor);
  // At most 31 bytes of the name are copied, so byte 43 stays zero and ends it.
  std::memcpy(out.data() + 12, name.data(), std::min<size_t>(name.size(), 31));
  std::memcpy(out.data() + 44, caps.data(), caps.size());
  out[56] = value_a;
  out[57] = extended_marker;
  out[58] = static_cast<uint8_t>(value_b);
  out[59] = static_cast<uint8_t>(value_b >> 8);
  std::memcpy(out.data() + 64, ext.data(), ext.size());
  return out;
}

}  // namespace sim
