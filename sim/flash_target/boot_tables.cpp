/*
 * Derives the wire forms of the boot from a BootSetup: sync text, information length, PSI header
 * and answer sizes, alignment. Nothing here keeps state, so the same arguments give the same
 * result.
 */
#include "boot_tables.h"

namespace sim {
namespace {

// Both ends of a range count, so a single id is written as a pair such as {22, 22}.
bool in(uint8_t value, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& r : ranges) {
    if (value >= r.first && value <= r.second) return true;
  }
  return false;
}

// Chips whose ROM reads a 4-byte PSI header and answers in two bytes.
bool newer_chip(uint8_t chip) {
  return in(chip, {{22, 22}, {24, 25}, {37, 37}, {82, 85}, {88, 90}, {92, 92}, {94, 97}, {99, 103}});
}

}  // namespace

bool is_mipi(BootChannel channel) { return channel == BootChannel::mipi22 || channel == BootChannel::mipi32; }

int psi_header_size(const BootSetup& setup, const uint8_t* info27) {
  if (setup.psi_header_size != 0) return setup.psi_header_size;
  if (is_mipi(setup.channel) || newer_chip(setup.chip_id)) return 4;
  if (setup.chip_id == 81) {
    // Only chip 81 reaches into info27, which must then hold at least 18 bytes.
    const uint32_t word = static_cast<uint32_t>(info27[14]) | static_cast<uint32_t>(info27[15]) << 8 |
                          static_cast<uint32_t>(info27[16]) << 16 | static_cast<uint32_t>(info27[17]) << 24;
    // Bits 27 to 30 come from info27[17]: 0x18 there gives 3 and so a 4-byte header, 0x10 gives 2
    // and leaves the choice to the version.
    return setup.version > 146 || ((word >> 27) & 0xF) > 2 ? 4 : 3;
  }
  return setup.platform < 17 ? 3 : 4;
}

bool psi_header_ends_in_ff(const BootSetup& setup) {
  return setup.version == 97 && in(setup.chip_id, {{22, 22}, {24, 25}, {37, 37}, {85, 85}, {89, 89}, {92, 92}});
}

size_t psi_answer_size(const BootSetup& setup) {
  if (is_mipi(setup.channel)) return 8;
  return newer_chip(setup.chip_id) || setup.platform == 12 ? 2 : 1;
}

std::string sync_pattern(const BootSetup& setup) {
  switch (setup.channel) {
    case BootChannel::serial: return "AT";
    case BootChannel::usb:
      return in(setup.platform, {{15, 15}, {18, 28}, {30, 30}, {33, 33}, {35, 35}}) ? "AT" : "ATAT";
    case BootChannel::mipi22:
    case BootChannel::mipi32: return "TATA";  // "ATAT" with each 32-bit word reversed
    case BootChannel::pcie: return "";
  }
  return "";
}

uint32_t target_info_length(const BootSetup& setup) {
  // These platforms take 11 bytes whatever the acknowledge is.
  if (setup.platform == 12 || setup.platform == 16) return 11;
  switch (setup.ack) {
    case 0xF0: return 23;
    case 0xF2: return 59;
    // Covers 0xF1 and also -1, where the information comes alone.
    default: return 27;
  }
}

uint32_t boot_alignment(const BootSetup& setup) { return is_mipi(setup.channel) ? 4 : 1; }

}  // namespace sim
