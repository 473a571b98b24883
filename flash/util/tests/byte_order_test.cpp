#include "byte_order.h"

#include <gtest/gtest.h>

namespace {

// Bytes with the top bit set are where a reader that shifts promoted
// signed values goes wrong.
struct WordCase {
  uint8_t bytes[4];
  uint32_t little;
  uint32_t big;
};

const WordCase kWords[] = {
    {{0x01, 0x02, 0x03, 0x04}, 0x04030201u, 0x01020304u},
    {{0xFF, 0xFE, 0x80, 0x81}, 0x8180FEFFu, 0xFFFE8081u},
    {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, 0x00000080u},
};

TEST(ByteOrder, ReadsEveryByteUnsigned) {
  for (const WordCase& c : kWords) {
    EXPECT_EQ(read_le32(c.bytes), c.little);
    EXPECT_EQ(read_be32(c.bytes), c.big);
    EXPECT_EQ(read_le16(c.bytes), c.little & 0xFFFF);
  }
}

TEST(ByteOrder, WritesReadBackAndTouchNothingElse) {
  for (const WordCase& c : kWords) {
    uint8_t out[6] = {0xAA, 0, 0, 0, 0, 0xAA};
    write_le32(out + 1, c.little);
    EXPECT_EQ(read_le32(out + 1), c.little);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[5], 0xAA);
    write_le16(out + 1, 0x12345678u);  // only the low 16 bits
    EXPECT_EQ(out[1], 0x78);
    EXPECT_EQ(out[2], 0x56);
    EXPECT_EQ(out[3], static_cast<uint8_t>(c.little >> 16));
  }
}

}  // namespace
