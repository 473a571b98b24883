/*
 * Checks the rules of the flash array and the arithmetic of the link timing, each on a fresh
 * object. Programming can clear bits but not set them, and erasing works on whole sectors. An
 * access that leaves the array is refused.
 */
#include "flash_memory.h"
#include "link_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FlashMemory, StartsErasedAndProgrammingOnlyClearsBits) {
  sim::FlashMemory flash(8192, 4096);
  EXPECT_EQ(flash.data()[0], 0xFF);
  const uint8_t first[2] = {0xF0, 0x0F};
  const uint8_t second[2] = {0x3C, 0xFF};
  ASSERT_TRUE(flash.program(10, first, 2));
  ASSERT_TRUE(flash.program(10, second, 2));
  // The second write ANDs into the first: 0xF0 & 0x3C = 0x30.
  EXPECT_EQ(flash.data()[10], 0x30);
  EXPECT_EQ(flash.data()[11], 0x0F);
}

TEST(FlashMemory, EraseCoversWholeSectors) {
  sim::FlashMemory flash(16384, 4096);
  const std::vector<uint8_t> zeros(16384, 0);
  ASSERT_TRUE(flash.program(0, zeros.data(), 16384));
  // The second argument is the last address, not a length: 8192 is the first byte of sector 2,
  // which is erased up to 12287.
  ASSERT_TRUE(flash.erase(5000, 8192));  // touches sectors 1 and 2
  EXPECT_EQ(flash.data()[4095], 0x00);
  EXPECT_EQ(flash.data()[4096], 0xFF);
  EXPECT_EQ(flash.data()[12287], 0xFF);
  EXPECT_EQ(flash.data()[12288], 0x00);
}

TEST(FlashMemory, RefusesAccessOutside) {
  sim::FlashMemory flash(4096, 4096);
  uint8_t byte = 0;
  EXPECT_FALSE(flash.program(4096, &byte, 1));
  EXPECT_FALSE(flash.program(4095, &byte, 2));
  // Address plus length wraps to 1 in 32 bits, so a plain sum would pass the limit.
  EXPECT_FALSE(flash.read(0xFFFFFFFF, &byte, 2));
  // The last address is inclusive, so 4096 is one past the end.
  EXPECT_FALSE(flash.erase(0, 4096));
  EXPECT_TRUE(flash.read(4095, &byte, 1));
}

TEST(LinkModel, CountsBytesAndTurnarounds) {
  sim::LinkModel link(1000, 0.010);
  link.host_sent(10);
  link.target_answered(16);
  // Ten bytes out, one turnaround, sixteen bytes back.
  EXPECT_DOUBLE_EQ(link.seconds(), 0.010 + 0.010 + 0.016);
  sim::LinkModel unlimited;
  unlimited.host_sent(1 << 20);
  EXPECT_EQ(unlimited.seconds(), 0);
}

}  // namespace
