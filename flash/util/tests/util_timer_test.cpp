/*
 * Drives timers and the stopwatch with a fake clock, so that exact milliseconds and the wrap of
 * the 32-bit tick counter can be tested without waiting. Each test creates the clock before
 * starting a record, then advances it and asks for the state.
 */
#include "util_timer.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(TimerTest, ExpiresOnceTheDurationHasElapsed) {
  k270test::FakeClock clock(5000);
  TimerRecord timer;
  timer_start(&timer, 100);
  EXPECT_FALSE(timer_expired(&timer));
  clock.advance(99);
  EXPECT_FALSE(timer_expired(&timer));
  // The limit is inclusive: expired at exactly 100 ms.
  clock.advance(1);
  EXPECT_TRUE(timer_expired(&timer));
  timer_stop(&timer);
  EXPECT_FALSE(timer_expired(&timer));
}

TEST(TimerTest, ZeroDurationNeverExpires) {
  k270test::FakeClock clock;
  TimerRecord timer;
  timer_start(&timer, 0);
  clock.advance(10'000'000);
  EXPECT_FALSE(timer_expired(&timer));
  EXPECT_FALSE(timer_running(&timer));
}

TEST(TimerTest, SecondsAreMilliseconds) {
  k270test::FakeClock clock;
  TimerRecord timer;
  timer_start_sec(&timer, 120);
  clock.advance(119'999);
  EXPECT_FALSE(timer_expired(&timer));
  clock.advance(1);
  EXPECT_TRUE(timer_expired(&timer));
}

// Ticks start 50 ms before the 32-bit counter wraps.
TEST(TimerTest, ExpiryPastTheTickRangeWaitsForTheWrap) {
  k270test::FakeClock clock(0xFFFFFFFFull - 49);
  TimerRecord timer;
  timer_start(&timer, 200);
  EXPECT_EQ(timer.wrapped, 1u);
  clock.advance(60);  // counter has wrapped, 60 ms gone
  EXPECT_FALSE(timer_expired(&timer));
  clock.advance(139);
  EXPECT_FALSE(timer_expired(&timer));
  // The start is 50 ms before the wrap, so a 200 ms timer ends at tick 150 of the next round. The
  // steps above reach ticks 10 and 149, and this one reaches 150.
  clock.advance(1);
  EXPECT_TRUE(timer_expired(&timer));
  clock.advance(0x80000000ull);  // stays expired long after
  EXPECT_TRUE(timer_expired(&timer));
}

TEST(TimerTest, TimerStartedBeforeTheWrapExpiresAfterIt) {
  k270test::FakeClock clock(0xFFFFFFFFull - 10);
  TimerRecord timer;
  timer_start(&timer, 5);
  EXPECT_EQ(timer.wrapped, 0u);
  // The expiry lies 6 ticks before the wrap and the counter now reads 19, so a plain comparison
  // would call the timer unexpired.
  clock.advance(30);  // past the expiry and past the wrap
  EXPECT_TRUE(timer_expired(&timer)) << "a wrap of the counter must not un-expire a timer";
}

TEST(StopwatchTest, ElapsedSurvivesACounterWrap) {
  k270test::FakeClock clock(0xFFFFFFFFull - 500);
  StopwatchRecord watch;
  stopwatch_start(&watch);
  clock.advance(2999);
  // The result is in whole seconds, rounded down; the milliseconds stay in the record.
  EXPECT_EQ(stopwatch_stop(&watch), 2u);
  EXPECT_EQ(watch.elapsed_ms, 2999u);
}

}  // namespace
