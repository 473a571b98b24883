// Numbers and texts on their way into AT commands.
#include "ValueCheck.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using setwrights::NumberRead;

// Blanks in front are skipped and reading stops at the first character that is not a digit, so "
// 42abc" gives 42. Both ends of the int range are still read; one step beyond, 2147483648 or
// -2147483649, is out of range and not clamped.
TEST(ReadNumber, ReadsTheLeadingNumberAndRefusesWhatOverflows) {
  struct Case {
    const char* text;
    NumberRead read;
    int value;
  };
  const Case cases[] = {
      {"311", NumberRead::ok, 311},
      {"  42abc", NumberRead::ok, 42},
      {"+7", NumberRead::ok, 7},
      {"-1", NumberRead::ok, -1},
      {"0012", NumberRead::ok, 12},
      {"", NumberRead::no_digits, 0},
      {"abc", NumberRead::no_digits, 0},
      {"-", NumberRead::no_digits, 0},
      {"2147483647", NumberRead::ok, INT_MAX},
      {"-2147483648", NumberRead::ok, INT_MIN},
      {"2147483648", NumberRead::out_of_range, 0},
      {"-2147483649", NumberRead::out_of_range, 0},
      {"99999999999999999999999", NumberRead::out_of_range, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, which shows that read_number also sets the result to 0
    // when it fails.
    int value = 12345;
    EXPECT_EQ(setwrights::read_number(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// An empty reason means the value may be used. A semicolon counts because it joins further
// commands to an AT line.
TEST(UnsafeValue, QuotesAndControlBytesAreNamed) {
  EXPECT_EQ(setwrights::unsafe_value_reason("supl.example.com"), "");
  EXPECT_EQ(setwrights::unsafe_value_reason(""), "");
  EXPECT_EQ(setwrights::unsafe_value_reason("1,2,-3.5"), "");
  EXPECT_EQ(setwrights::unsafe_value_reason("a\"b"), "holds a quote");
  EXPECT_EQ(setwrights::unsafe_value_reason("it's"), "holds a quote");
  EXPECT_EQ(setwrights::unsafe_value_reason("7275;+CFUN=15"), "holds a command separator");
  EXPECT_EQ(setwrights::unsafe_value_reason(";"), "holds a command separator");
  EXPECT_EQ(setwrights::unsafe_value_reason("a\r\nAT+CFUN=0"), "holds a line end");
  EXPECT_EQ(setwrights::unsafe_value_reason("a\nb"), "holds a line end");
  // Line ends have a reason of their own; other control bytes share this one.
  EXPECT_EQ(setwrights::unsafe_value_reason(std::string("a\x1a", 2)), "holds a control character");
  // The explicit length is needed: without it the string would end at the zero byte and only "a"
  // would be checked.
  EXPECT_EQ(setwrights::unsafe_value_reason(std::string("a\0b", 3)), "holds a control character");
}

// Callers that need at least one digit must test for emptiness themselves. Signs and blanks do not
// pass.
TEST(DigitsOnly, EmptyCountsAsDigits) {
  EXPECT_TRUE(setwrights::digits_only(""));
  EXPECT_TRUE(setwrights::digits_only("0123"));
  EXPECT_FALSE(setwrights::digits_only("12a"));
  EXPECT_FALSE(setwrights::digits_only("-1"));
  EXPECT_FALSE(setwrights::digits_only(" 1"));
}

// The result must hold all 5000 characters and also what follows them, the 7 and the line end.
TEST(FormatText, IsNeverCut) {
  const std::string long_text(5000, 'x');
  EXPECT_EQ(setwrights::format_text("AT+X=%s,%d\r\n", long_text.c_str(), 7), "AT+X=" + long_text + ",7\r\n");
}

}  // namespace
