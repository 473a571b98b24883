// The target's own codec against hand-written frames.
#include "target_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the target's framing in both directions against literal bytes: take_frame parses what a
// host sends, and make_frame builds what the module answers. Each table row pairs a wire setup
// with a frame and its decoded content, while the separate tests cover the MIPI answer layout and
// damaged frames.
struct Case {
  const char* name;
  sim::WireSetup wire;
  uint16_t type;
  Bytes payload;
  Bytes wire_bytes;  // as the host sends it
};

// The checksum adds type, length and payload bytes: 0x804 + 1 + 0x41 = 0x846, sent as 46 08. The
// MIPI row's leading 0x0B counts the 11-byte frame without itself or the trailing zeros.
const Case kCases[] = {
    {"h116", {0x110, 2048, false, 1}, 0x804, {0x41}, {0x02, 0x00, 0x04, 0x08, 0x01, 0x00, 0x41, 0x46, 0x08, 0x03, 0x00}},
    {"h132", {0x120, 2048, false, 1}, 0x801, {0x10},
     {0x02, 0, 0, 0, 0x01, 0x08, 0, 0, 0x01, 0, 0, 0, 0x10, 0x12, 0x08, 0x03, 0x00}},
    {"fixed", {0x220, 4, false, 1}, 0x804, {0x7F}, {0x84, 0x08, 0x04, 0x08, 0x01, 0, 0, 0, 0x7F, 0, 0, 0}},
    {"mipi_aligned", {0x110, 2048, true, 4}, 0x804, {0x41},
     {0x0B, 0, 0, 0, 0x02, 0x00, 0x04, 0x08, 0x01, 0x00, 0x41, 0x46, 0x08, 0x03, 0x00, 0, 0, 0}},
};

class TargetFrames : public ::testing::TestWithParam<Case> {};

TEST_P(TargetFrames, TakesTheHostFrame) {
  const Case& c = GetParam();
  sim::Frame frame;
  // One byte short must consume nothing, even where the last byte is only padding, so a caller can
  // wait for more.
  EXPECT_EQ(sim::take_frame(c.wire, c.wire_bytes.data(), c.wire_bytes.size() - 1, &frame), 0u);
  ASSERT_EQ(sim::take_frame(c.wire, c.wire_bytes.data(), c.wire_bytes.size(), &frame), c.wire_bytes.size());
  EXPECT_EQ(frame.type, c.type);
  EXPECT_EQ(Bytes(frame.payload, frame.payload + frame.length), c.payload);
  EXPECT_TRUE(frame.checksum_ok);
  EXPECT_TRUE(frame.markers_ok);
}

INSTANTIATE_TEST_SUITE_P(Frames, TargetFrames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TargetFramesAnswer, MipiAnswersCarryTheExtraBytes) {
  const Bytes bytes = sim::make_frame({0x120, 2048, true, 1}, 0x801, {0x10, 0x11});
  // Unlike a host frame, the answer starts with four zeros instead of a length and has four more
  // before the payload.
  const Bytes expected = {0, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x08, 0, 0, 0x02, 0, 0, 0,
                          0, 0, 0, 0, 0x10, 0x11, 0x24, 0x08, 0x03, 0x00};
  EXPECT_EQ(bytes, expected);
}

TEST(TargetFramesAnswer, BadChecksumAndMarkersAreSeen) {
  Bytes bytes = {0x02, 0x00, 0x04, 0x08, 0x01, 0x00, 0x41, 0x47, 0x08, 0x03, 0x00};
  sim::Frame frame;
  sim::take_frame({0x110, 2048, false, 1}, bytes.data(), bytes.size(), &frame);
  EXPECT_FALSE(frame.checksum_ok);
  // Restores the sum to 0x846, so only the altered end marker is wrong in the second pass.
  bytes[7] = 0x46;
  bytes[9] = 0x04;
  sim::take_frame({0x110, 2048, false, 1}, bytes.data(), bytes.size(), &frame);
  EXPECT_TRUE(frame.checksum_ok);
  EXPECT_FALSE(frame.markers_ok);
}

}  // namespace
