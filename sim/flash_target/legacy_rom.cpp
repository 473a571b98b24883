/*
 * Replays the boot conversation of a module's ROM as a state machine fed with arbitrary slices of
 * the host's byte stream. Each call of take() appends to in_ and runs step() until a state lacks
 * bytes or the conversation ends; answers gather in out_ and a new rate in baud_change_ until the
 * caller collects them. Requests must come in the order sync, boot code, optional divider, EBL.
 * The setup can force a wrong answer or silence at chosen points, and record_ keeps what the host
 * sent for later checks.
 */
#include "legacy_rom.h"

#include <cmath>

namespace sim {

namespace {

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kBootHeader = 0x30;
constexpr uint8_t kEblGood = 0xA5;
constexpr uint8_t kEblBad = 0xA4;

// Reads width bytes as a little-endian number, starting from the highest byte: {0x34, 0x12} with
// width 2 gives 0x1234.
uint32_t le(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

uint8_t xor_of(const uint8_t* p, size_t size) {
  uint8_t x = 0;
  for (size_t i = 0; i < size; ++i) x ^= p[i];
  return x;
}

// Fills a record with a repeatable pattern that wraps at 256, so a test can predict it: seed 0x41
// gives 0x41, 0x4E, 0x5B.
std::vector<uint8_t> made_up(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

}  // namespace

// The low half is the multiplier and the high half the divisor less one. 0x00010091 has divider
// 145 and b 1, so 145 * 6348 / 2 gives 460230. The + 1 keeps the division defined for b = 0.
uint32_t legacy_rate_of_divider_word(uint32_t word) {
  const uint32_t divider = word & 0xFFFF;
  const uint32_t b = word >> 16;
  return static_cast<uint32_t>(std::lround(divider * 6348.0 / (b + 1)));
}

LegacyRom::LegacyRom(const LegacyRomSetup& setup) : setup_(setup) {
  acknowledge_ = setup.acknowledge;
  if (acknowledge_.empty()) {
    switch (setup.platform) {
      case 8: case 11: acknowledge_ = {0x90, 0x13, 0x2A}; break;
      case 13: acknowledge_ = {0x90, 0x33, 0x2A, 0x01, 0x02}; break;
      default: acknowledge_ = {0xA0};
    }
  }
  ebl_info_ = setup.ebl_info.empty() ? made_up(kLegacyEblInfoSize, 0x41) : setup.ebl_info;
  security_ = setup.security.empty() ? made_up(kLegacySecuritySize, 0x07) : setup.security;
}

bool LegacyRom::newer() const { return setup_.platform == 8 || setup_.platform == 11 || setup_.platform == 13; }

uint8_t LegacyRom::answer_pattern() const { return newer() ? 1 : 165; }

size_t LegacyRom::take(const uint8_t* data, size_t size) {
  if (state_ == State::done || state_ == State::dead) return 0;
  in_.insert(in_.end(), data, data + size);
  // One slice may complete several records, so steps run until one returns false. An incomplete
  // record stays in in_ for the next call, and the used bytes are erased only after the loop,
  // which keeps step()'s pointer into in_ valid.
  while (step()) {
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ = 0;
  return size;
}

std::vector<uint8_t> LegacyRom::take_output() {
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

uint32_t LegacyRom::take_baud_change() {
  const uint32_t baud = baud_change_;
  baud_change_ = 0;
  return baud;
}

// Handles at most one record. True means progress was made and the next state may already have its
// bytes; false means wait for more input or stop for good.
bool LegacyRom::step() {
  if (available() == 0) return false;
  const uint8_t* p = in_.data() + used_;
  switch (state_) {
    case State::sync: {
      ++used_;
      if (p[0] != kSync) return true;  // noise on the line
      // The count rises even for unanswered syncs: with syncs_unanswered = 2 the third 0x55 is
      // answered and record_.syncs ends at 3.
      if (record_.syncs++ < setup_.syncs_unanswered) return true;
      if (setup_.silent_at == LegacySilence::sync) {
        state_ = State::dead;
        return false;
      }
      record_.synchronised = true;
      send(setup_.before_acknowledge);
      send(acknowledge_);
      state_ = State::boot_header;
      return true;
    }
    case State::boot_header: {
      // The host may still be sending syncs when the acknowledge arrives; on
      // the newer platforms the header's first byte tells them apart.
      if (newer() && p[0] == kSync) {
        ++used_;
        ++record_.late_syncs;
        return true;
      }
      const size_t size = newer() ? 3 : 1;
      if (available() < size) return false;
      record_.boot_header.assign(p, p + size);
      if (newer() && p[0] != kBootHeader) {
        state_ = State::dead;
        return false;
      }
      // Newer platforms send a marker and a 16-bit length, the others a single length byte, which
      // limits their boot code to 255 bytes.
      boot_length_ = newer() ? le(p + 1, 2) : p[0];
      used_ += size;
      state_ = State::boot_body;
      return true;
    }
    case State::boot_body: {
      // The extra byte is the XOR checksum after the body. An empty body needs a checksum of 0.
      if (available() < boot_length_ + 1) return false;
      record_.boot_code.assign(p, p + boot_length_);
      record_.boot_checksum_ok = xor_of(p, boot_length_) == p[boot_length_];
      used_ += boot_length_ + 1;
      if (setup_.silent_at == LegacySilence::boot_code) {
        state_ = State::dead;
        return false;
      }
      uint8_t first = answer_pattern();
      // Inverting the pattern makes it certainly wrong: 1 becomes 0xFE and 165 becomes 0x5A. A bad
      // checksum still gets this answer before the module goes dead.
      if (setup_.wrong_answer_pattern || !record_.boot_checksum_ok) first = static_cast<uint8_t>(first ^ 0xFF);
      send({first, setup_.boot_code_verdict});
      if (!record_.boot_checksum_ok) {
        state_ = State::dead;
        return false;
      }
      const bool divider = setup_.boot_code_verdict == 0xAB || setup_.boot_code_verdict == 0xA3;
      state_ = divider ? State::divider : State::ebl_header;
      return true;
    }
    case State::divider: {
      if (available() < 4) return false;
      record_.divider_taken = true;
      record_.divider_word = le(p, 4);
      record_.baud = legacy_rate_of_divider_word(record_.divider_word);
      // The rate is only reported here; the caller fetches it with take_baud_change(), which
      // clears it so that one switch is seen once.
      baud_change_ = record_.baud;
      used_ += 4;
      state_ = State::ebl_header;
      return true;
    }
    case State::ebl_header: {
      if (available() < 2) return false;
      record_.ebl_length = le(p, 2);
      used_ += 2;
      state_ = State::ebl_body;
      return true;
    }
    case State::ebl_body: {
      if (available() < record_.ebl_length + 1) return false;
      record_.ebl.assign(p, p + record_.ebl_length);
      record_.ebl_checksum_ok = xor_of(p, record_.ebl_length) == p[record_.ebl_length];
      used_ += record_.ebl_length + 1;
      if (setup_.silent_at == LegacySilence::ebl) {
        state_ = State::dead;
        return false;
      }
      send({0x00, record_.ebl_checksum_ok ? kEblGood : kEblBad});
      if (!record_.ebl_checksum_ok) {
        state_ = State::dead;
        return false;
      }
      // On the fast path the security record must precede the EBL information, since the host
      // reads the two as one unseparated stream.
      if (setup_.boot_code_verdict == 0xA3) send(security_);
      send(ebl_info_);
      state_ = State::done;
      return false;
    }
    case State::done:
    case State::dead:
      return false;
  }
  return false;
}

}  // namespace sim
