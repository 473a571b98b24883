// The handler's progress percentages.
#include "handler/sfh_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PercentCase {
  uint64_t done, total;
  uint32_t percent;
};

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
