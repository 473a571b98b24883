// The boot ROM of the older platforms (codes 1, 7, 8, 11, 13) on a serial
// line: 0x55 sync, its acknowledge, the boot code with its header and XOR,
// the UART divider word, then the EBL loader and the EBL's 76-byte
// information. It eats the host's raw bytes and produces the module's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Where the module stops answering (a silent module).
enum class LegacySilence { none, sync, boot_code, ebl };

// Layout of the fast path's security record, sent before the EBL information:
// 8 bytes of version name (NUL padded), major, minor, fusing (chip revision
// row), one spare byte, uint32 boot mode, 8 uint16 serial-number words and
// 15 uint32 hash words, little-endian.
constexpr size_t kLegacySecuritySize = 8 + 4 + 4 + 8 * 2 + 15 * 4;
constexpr size_t kLegacyEblInfoSize = 76;

struct LegacyRomSetup {
  uint8_t platform = 8;
  // The acknowledge and the chip bytes after it: 3 bytes on 8 and 11, 5 on 13,
  // the single 0xA0 on the others.
  std::vector<uint8_t> acknowledge;  // empty: the platform's default
  std::vector<uint8_t> before_acknowledge;  // bytes sent ahead of it (0x00s, noise)
  uint32_t syncs_unanswered = 0;  // 0x55 bytes the ROM misses while it starts
  // Second byte of the boot code's answer: 0xAB divider follows, 0xA3 the
  // same on the fast path, anything else goes straight to the EBL loader.
  uint8_t boot_code_verdict = 0xAB;
  bool wrong_answer_pattern = false;  // first answer byte is not the pattern
  std::vector<uint8_t> security;      // empty: a made-up record of the right size
  std::vector<uint8_t> ebl_info;      // empty: a made-up record of 76 bytes
  LegacySilence silent_at = LegacySilence::none;
};

struct LegacyRomRecord {
  uint32_t syncs = 0;
  bool synchronised = false;
  uint32_t late_syncs = 0;  // 0x55 bytes passed over after the acknowledge
  std::vector<uint8_t> boot_header;
  std::vector<uint8_t> boot_code;
  bool boot_checksum_ok = false;
  bool divider_taken = false;
  uint32_t divider_word = 0;
  uint32_t baud = 0;  // the rate the divider word sets
  uint32_t ebl_length = 0;
  std::vector<uint8_t> ebl;
  bool ebl_checksum_ok = false;
};

class LegacyRom {
 public:
  explicit LegacyRom(const LegacyRomSetup& setup);

  // Takes host bytes; returns how many it used.
  size_t take(const uint8_t* data, size_t size);
  std::vector<uint8_t> take_output();
  // A rate the module switched to since the last call; 0 when none.
  uint32_t take_baud_change();

  bool done() const { return state_ == State::done; }
  bool dead() const { return state_ == State::dead; }
  const LegacyRomRecord& record() const { return record_; }
  // The acknowledge pattern the boot code answers with.
  uint8_t answer_pattern() const;
  const std::vector<uint8_t>& acknowledge() const { return acknowledge_; }
  const std::vector<uint8_t>& ebl_info() const { return ebl_info_; }
  const std::vector<uint8_t>& security() const { return security_; }

 private:
  enum class State { sync, boot_header, boot_body, divider, ebl_header, ebl_body, done, dead };

  bool step();
  bool newer() const;  // platforms 8, 11, 13
  size_t available() const { return in_.size() - used_; }
  void send(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  LegacyRomSetup setup_;
  State state_ = State::sync;
  LegacyRomRecord record_;
  std::vector<uint8_t> acknowledge_;
  std::vector<uint8_t> ebl_info_;
  std::vector<uint8_t> security_;
  std::vector<uint8_t> in_;
  size_t used_ = 0;
  std::vector<uint8_t> out_;
  uint32_t baud_change_ = 0;
  uint32_t boot_length_ = 0;
};

// The rate a divider word sets: divider * 6348 / (b + 1), where the word is
// divider | b << 16.
uint32_t legacy_rate_of_divider_word(uint32_t word);

}  // namespace sim
