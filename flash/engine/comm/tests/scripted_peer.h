// The module's side of an emulated port: bytes it sends become readable at
// scripted times on the suite's clock; what the engine writes is recorded.
// Reads and writes can be capped to make them short.
#pragma once

#include "core/params.h"
#include "platform/clock.h"
#include "port_completion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace k270test {

class ScriptedPeer {
 public:
  ScriptedPeer() { current_ = this; }
  ~ScriptedPeer() { current_ = nullptr; }

  // Bytes that become readable at the given clock time (ms, now_ms scale).
  void send_at(uint64_t at_ms, const std::string& bytes) { pieces_.push_back({at_ms, bytes}); }
  void send_now(const std::string& bytes) { send_at(platform::now_ms(), bytes); }
  // A stream that never stops: rate bytes per ms from start_ms on.
  void flood_from(uint64_t start_ms, uint32_t bytes_per_ms) {
    flood_start_ = start_ms;
    flood_rate_ = bytes_per_ms;
  }

  uint32_t max_read = UINT32_MAX;
  uint32_t max_write = UINT32_MAX;
  // Counts a host function claims beyond what it did (clamping check).
  uint32_t claim_extra_read = 0;

  std::string written;
  std::vector<uint32_t> write_sizes;
  std::vector<uint32_t> read_sizes;

  uint32_t available() const {
    const uint64_t now = platform::now_ms();
    uint64_t total = 0;
    for (const auto& piece : pieces_) {
      if (piece.at <= now) total += piece.bytes.size();
    }
    if (flood_rate_ != 0 && now >= flood_start_) total += (now - flood_start_) * flood_rate_;
    return static_cast<uint32_t>(std::min<uint64_t>(total - consumed_, UINT32_MAX));
  }

  // Hooks the peer into the library's emulation parameters.
  static void install() {
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&on_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&on_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&on_avail), status);
    PARAM_set(24, 1, status);
    apply_port_completion_from_environment();
  }

 private:
  struct Piece {
    uint64_t at;
    std::string bytes;
  };

  char byte_at(uint64_t index) const {
    uint64_t offset = 0;
    const uint64_t now = platform::now_ms();
    for (const auto& piece : pieces_) {
      if (piece.at > now) continue;
      if (index < offset + piece.bytes.size()) return piece.bytes[static_cast<size_t>(index - offset)];
      offset += piece.bytes.size();
    }
    return static_cast<char>('a' + (index - offset) % 26);  // flood bytes
  }

  static void on_tx(uint8_t, const uint8_t* data, uint32_t size, uint32_t* count) {
    const uint32_t taken = std::min(size, current_->max_write);
    current_->written.append(reinterpret_cast<const char*>(data), taken);
    current_->write_sizes.push_back(taken);
    *count = taken;
  }
  static void on_rx(uint8_t, uint8_t* buffer, uint32_t size, uint32_t* count) {
    const uint32_t taken = std::min({size, current_->max_read, current_->available()});
    for (uint32_t i = 0; i < taken; ++i) buffer[i] = static_cast<uint8_t>(current_->byte_at(current_->consumed_ + i));
    current_->consumed_ += taken;
    current_->read_sizes.push_back(taken);
    *count = taken + current_->claim_extra_read;
  }
  static uint32_t on_avail(uint8_t) { return current_->available(); }

  static inline ScriptedPeer* current_ = nullptr;
  std::vector<Piece> pieces_;
  uint64_t consumed_ = 0;
  uint64_t flood_start_ = 0;
  uint32_t flood_rate_ = 0;
};

}  // namespace k270test
