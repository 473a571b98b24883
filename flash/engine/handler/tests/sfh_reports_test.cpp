// The handler's time texts and progress percentages.
#include "sfh_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TimeCase {
  uint64_t ms;
  const char* process;
  const char* total;
};

// The unit changes at exactly 3000 and 60000 ms, and the rest is cut off, not rounded: 59999 gives
// 59.9 sec, and 185400 is 185 whole seconds, so 3 min 5 sec. Only the process text ends with a
// newline.
const TimeCase kTimes[] = {
    {0, "Process time was 0 msec.\n", "Total time was 0 msec."},
    {2999, "Process time was 2999 msec.\n", "Total time was 2999 msec."},
    {3000, "Process time was 3.0 sec.\n", "Total time was 3.0 sec."},
    {12345, "Process time was 12.3 sec.\n", "Total time was 12.3 sec."},
    {59999, "Process time was 59.9 sec.\n", "Total time was 59.9 sec."},
    {60000, "Process time was 1 min 0 sec.\n", "Total time was 1 min 0 sec."},
    {185400, "Process time was 3 min 5 sec.\n", "Total time was 3 min 5 sec."},
};

TEST(TimeText, PicksTheUnitByTheTime) {
  for (const TimeCase& c : kTimes) {
    EXPECT_EQ(sfh_time_text(c.ms, false), c.process) << c.ms;
    EXPECT_EQ(sfh_time_text(c.ms, true), c.total) << c.ms;
  }
}

struct PercentCase {
  uint64_t done, total;
  uint32_t percent;
};

// A total of 0 gives 0 and avoids the division. Scaling costs precision: 0xFFFFFFFF and
// 0x100000000 both become 4294967, giving 100 instead of 99, and 1999 of 20000000 becomes 1 of
// 20000.
const PercentCase kPercents[] = {
    {0, 0, 0},
    {5, 0, 0},
    {1, 3, 33},
    {3, 3, 100},
    {7, 3, 100},  // clamped
    {10000000, 10000000, 100},
    // Large totals are scaled down by 1000 first: no overflow near 4 GiB.
    {0xFFFFFFFFull, 0x100000000ull, 100},
    {0x7FFFFFFFull, 0x100000000ull, 49},
    {1999, 20000000, 0},
    {10000000, 20000000, 50},
};

TEST(Progress, PercentOfDoneAndTotal) {
  for (const PercentCase& c : kPercents) {
    EXPECT_EQ(sfh_percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
