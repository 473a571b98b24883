/*
 * Checks how options are split, keyed and overridden, and how number text is read. The argument
 * lists include the program and the action, because parsing skips the first two entries whatever
 * they contain.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using servicetool::decimal_value;
using servicetool::option_value;
using servicetool::parse_options;

TEST(Options, KeysAreLowerCasedAndSplitAtTheFirstEquals) {
  const auto options = parse_options({"ZoltSrvM.exe", "-install", "ServiceName=Svc", "binpath=C:\\a=b.exe"});
  EXPECT_EQ(option_value(options, "servicename"), "Svc");
  EXPECT_EQ(option_value(options, "binpath"), "C:\\a=b.exe");
}

TEST(Options, OnlyArgumentsAfterTheActionWithEqualsCount) {
  // The first two entries look like options but are skipped by position, and the third has no
  // equals sign, which leaves one option.
  const auto options = parse_options({"a=1", "b=2", "plain", "c=3"});
  EXPECT_EQ(options.size(), 1u);
  EXPECT_EQ(option_value(options, "c"), "3");
}

TEST(Options, LaterOptionOverridesEarlier) {
  const auto options = parse_options({"p", "-x", "Key=first", "KEY=second"});
  EXPECT_EQ(option_value(options, "key"), "second");
}

TEST(Options, MissingKeyGivesEmptyValue) {
  EXPECT_EQ(option_value(parse_options({"p", "-x", "a=1"}), "b"), "");
}

struct DecimalCase {
  const char* text;
  long value;
};

class DecimalValue : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalValue, ReadsLeadingDigitsLikeAtoi) { EXPECT_EQ(decimal_value(GetParam().text), GetParam().value); }

// Covers a leading space, both signs, text after the digits and no digits at all. The last text is
// far too large and must stop at LONG_MAX instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Texts, DecimalValue,
                         ::testing::Values(DecimalCase{"4", 4}, DecimalCase{"", 0}, DecimalCase{"auto", 0},
                                           DecimalCase{" 3x", 3}, DecimalCase{"-1", -1}, DecimalCase{"+2", 2},
                                           DecimalCase{"99999999999999999999999", LONG_MAX}));

}  // namespace
