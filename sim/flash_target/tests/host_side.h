// The host's side of the wire, written out byte by byte in the tests: what a
// flashing host sends to a module and reads back through the emulated port.
#pragma once

#include "flash_target.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostside {

using Bytes = std::vector<uint8_t>;

inline Bytes le(uint32_t value, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline uint8_t xor_of(const Bytes& data) {
  uint8_t x = 0;
  for (uint8_t b : data) x ^= b;
  return x;
}

// Image bytes with a recognisable pattern.
inline Bytes image(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

// An 8-byte RPSI command: value, code, check word.
inline Bytes rpsi(uint32_t value, uint16_t code, uint16_t spoil = 0) {
  const uint16_t check = static_cast<uint16_t>((value & 0xFFFF) ^ (value >> 16) ^ code ^ spoil);
  return cat({le(value, 4), le(code, 2), le(check, 2)});
}

inline uint16_t sum(uint16_t type, uint32_t length, bool narrow, const Bytes& payload) {
  uint32_t total = type + (narrow ? length : (length & 0xFFFF) + (length >> 16));
  for (uint8_t b : payload) total += b;
  return static_cast<uint16_t>(total);
}

// 02 00, type, length, payload, checksum, 03 00.
inline Bytes frame_110(uint16_t type, const Bytes& payload) {
  const uint32_t n = static_cast<uint32_t>(payload.size());
  return cat({{0x02, 0x00}, le(type, 2), le(n, 2), payload, le(sum(type, n, true, payload), 2), {0x03, 0x00}});
}

inline Bytes frame_120(uint16_t type, const Bytes& payload) {
  const uint32_t n = static_cast<uint32_t>(payload.size());
  return cat({le(2, 4), le(type, 4), le(n, 4), payload, le(sum(type, n, false, payload), 2), {0x03, 0x00}});
}

// Checksum, type, length, payload, filler up to P.
inline Bytes frame_220(uint16_t type, const Bytes& payload, uint32_t package_size) {
  const uint32_t n = static_cast<uint32_t>(payload.size());
  Bytes out = cat({le(sum(type, n, false, payload), 2), le(type, 2), le(n, 4), payload});
  out.resize(8 + package_size, 0);
  return out;
}

// One channel of the emulated port with the module behind it.
class Port {
 public:
  static constexpr uint8_t kChannel = 5;
  explicit Port(const sim::TargetSetup& setup) : target_(setup) { target_.attach(kChannel); }

  void send(const Bytes& bytes) {
    uint32_t written = 0;
    sim::FlashTarget::port_tx(kChannel, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  }
  Bytes read(uint32_t count) {
    Bytes out(count);
    uint32_t got = 0;
    sim::FlashTarget::port_rx(kChannel, out.data(), count, &got);
    out.resize(got);
    return out;
  }
  Bytes read_all() { return read(sim::FlashTarget::port_rx_avail(kChannel)); }
  void set_baud(uint32_t baud) { sim::FlashTarget::port_set_baud(kChannel, baud); }
  sim::FlashTarget& target() { return target_; }

 private:
  sim::FlashTarget target_;
};

}  // namespace hostside
