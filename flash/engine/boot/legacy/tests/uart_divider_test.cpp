// The divider word of the older platforms' boot code, and that the simulated
// ROM (its own decoder) lands on the rate the word was made for.
#include "boot/legacy/uart_divider.h"
#include "legacy_rom.h"

#include <gtest/gtest.h>

namespace {

struct Row {
  uint32_t rate;
  uint32_t word;
};

const Row kRows[] = {
    {115200, 0x001B01FC},  // b = 27, divider 508
    {921600, 0x000201B4},  {460800, 0x000601FC}, {230400, 0x000D01FC},
    {57600, 0x001D0110},   {9600, 0x001D002D},
};

TEST(LegacyUartDivider, RatesGiveTheirWords) {
  for (const Row& row : kRows) EXPECT_EQ(legacy_uart_divider_word(row.rate), row.word) << row.rate;
}

TEST(LegacyUartDivider, ARateBeyondEveryStepClampsToTheLargestDivider) {
  EXPECT_EQ(legacy_uart_divider_word(4000000), 0x000001FFu);
}

TEST(LegacyUartDivider, TheSimulatedRomSetsTheRateAskedFor) {
  for (const Row& row : kRows) {
    EXPECT_NEAR(sim::legacy_rate_of_divider_word(legacy_uart_divider_word(row.rate)), row.rate, row.rate * 0.01)
        << row.rate;
  }
}

}  // namespace
