// The simulated loader's own reading and writing of frames; it shares no code
// with the product so that a shared misunderstanding cannot hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct WireSetup {
  uint16_t kind = 0x110;        // 0x110, 0x120, 0x220 (0x320 runs as 0x220)
  uint32_t package_size = 2048;  // P
  bool mipi = false;
  uint32_t alignment = 1;
};

// The payload points into the input the frame was taken from.
struct Frame {
  uint16_t type = 0;
  const uint8_t* payload = nullptr;
  size_t length = 0;
  bool checksum_ok = true;
  bool markers_ok = true;
};

// Takes one frame from the front of input. Returns the bytes it used, 0 when
// the frame is not complete yet, SIZE_MAX when the input cannot be a frame.
size_t take_frame(const WireSetup& setup, const uint8_t* input, size_t size, Frame* out);

// The bytes a target puts on the wire for one answer.
std::vector<uint8_t> make_frame(const WireSetup& setup, uint16_t type, const std::vector<uint8_t>& payload,
                                bool wrong_checksum = false);

}  // namespace sim
