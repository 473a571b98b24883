/*
 * Checks that a fake clock takes over while it lives, and that the system clock advances over a
 * sleep.
 */
#include "platform/clock.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, FakeClockReplacesAndRestores) {
  platform::Clock* system = &platform::clock();
  {
    k270test::FakeClock fake(0xFFFFFFF0u);
    EXPECT_EQ(&platform::clock(), &fake);
    platform::sleep_ms(0x20);
    // 0xFFFFFFF0 + 0x20 is 0x100000010; the 32-bit tick keeps only 0x10.
    EXPECT_EQ(platform::now_ms(), 0x100000010u);
    EXPECT_EQ(platform::tick_ms(), 0x10u) << "ticks wrap at 32 bits";
    EXPECT_EQ(fake.slept_ms(), 0x20u);
  }
  EXPECT_EQ(&platform::clock(), system);
}

TEST(Clock, SystemClockMoves) {
  const uint64_t before = platform::now_ms();
  platform::sleep_ms(2);
  EXPECT_GE(platform::now_ms(), before + 2);
}

}  // namespace
