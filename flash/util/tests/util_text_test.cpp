/*
 * Covers text splitting, number and case conversion, small edits and record writing. Splitting and
 * prefix copying return memory that the caller must release with free, which the tests do as they
 * go. The others return strings by value, change the given text in place, or write into a buffer
 * the caller supplies.
 */
#include "util_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the pieces into a vector and releases them: the array ends with a null pointer, and each
// piece and the array itself are separate allocations.
std::vector<std::string> split(const char* text, char separator) {
  char** pieces = split_text(text, separator);
  std::vector<std::string> result;
  if (pieces == nullptr) return result;
  for (char** piece = pieces; *piece != nullptr; ++piece) {
    result.emplace_back(*piece);
    std::free(*piece);
  }
  std::free(pieces);
  return result;
}

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Pieces pieces;
};

class SplitText : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitText, CutsAtSeparators) {
  EXPECT_EQ(split(GetParam().text, '\\'), GetParam().pieces);
}

// A single leading separator is skipped without an empty piece, while doubled and trailing ones do
// produce empty pieces. Empty text gives one empty piece, not none.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitText,
    testing::Values(SplitCase{"C:\\first\\second", Pieces{"C:", "first", "second"}},
                    SplitCase{"\\lead\\x", Pieces{"lead", "x"}},
                    SplitCase{"plain", Pieces{"plain"}},
                    SplitCase{"a\\\\b", Pieces{"a", "", "b"}},
                    SplitCase{"a\\b\\", Pieces{"a", "b", ""}},
                    SplitCase{"", Pieces{""}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::to_string(info.index); });

// Called directly because the helper above turns null into an empty vector and would hide the
// difference.
TEST(SplitText, NullGivesNull) { EXPECT_EQ(split_text(nullptr, '\\'), nullptr); }

TEST(SplitText, SixtyFourthPieceHoldsTheRest) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += std::to_string(i) + ",";
  const Pieces pieces = split(text.c_str(), ',');
  ASSERT_EQ(pieces.size(), 64u);
  EXPECT_EQ(pieces[62], "62");
  // At most 64 pieces are made. The first 63 take "0" to "62", and the last keeps the remaining
  // text with its separators uncut.
  EXPECT_EQ(pieces[63], "63,64,65,66,67,68,69,");
}

TEST(NumberText, HexAndDecimalForms) {
  EXPECT_EQ(text_to_number("0x1F"), 31u);
  EXPECT_EQ(text_to_number("31"), 31u);
  EXPECT_EQ(text_to_number(""), 0u);
  EXPECT_EQ(text_to_number("zz"), 0u);
  EXPECT_EQ(text_to_number("0xFFFFFFFF"), 0xFFFFFFFFu);
  // The width counts digits without the "0x": 2748 is ABC, padded to six. It is a minimum, so the
  // nine-digit value below is not shortened to eight.
  EXPECT_EQ(to_hex_text(2748, 6, '0'), "0x000ABC");
  EXPECT_EQ(to_hex_text(0x123456789ULL, 8, '0'), "0x123456789");
  EXPECT_EQ(to_hex_text(0, 0, '0'), "0x0");
  EXPECT_EQ(to_padded_decimal(42, 5, ' '), "   42");
  EXPECT_EQ(stringify(int32_t{7}, 3), "007");
  EXPECT_EQ(stringify(uint32_t{4000000000u}, 0), "4000000000");
  // The sign counts towards the width and stays in front of the zeros.
  EXPECT_EQ(stringify(int32_t{-5}, 3), "-05");
}

TEST(CaseText, ConvertsAndCompares) {
  EXPECT_EQ(to_lower("AbC"), "abc");
  EXPECT_EQ(to_upper("AbC"), "ABC");
  char text[] = "MiXeD";
  EXPECT_EQ(lower_in_place(text), text);
  EXPECT_STREQ(text, "mixed");
  EXPECT_TRUE(starts_with_nocase("fls", "FLS_file"));
  // The prefix comes first, and one longer than the text cannot match.
  EXPECT_FALSE(starts_with_nocase("flsx", "fls"));
}

TEST(EditText, ReplaceFirstAndPrefix) {
  std::string text = "a-b-c";
  EXPECT_TRUE(replace_first(text, "-", "+"));
  EXPECT_EQ(text, "a+b-c");
  EXPECT_FALSE(replace_first(text, "x", "y"));
  char* prefix = copy_prefix("abcdef", 3);
  EXPECT_STREQ(prefix, "abc");
  std::free(prefix);
  // A count beyond the end stops at the NUL, so only "ab" is copied.
  prefix = copy_prefix("ab", 10);
  EXPECT_STREQ(prefix, "ab");
  std::free(prefix);
}

TEST(RecordText, PutStringAdvancesPastNul) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  char* next = put_string(buffer, "ab");
  EXPECT_EQ(next, buffer + 3);
  EXPECT_STREQ(buffer, "ab");
  // Null text writes nothing and leaves the position where it was, so calls can be chained without
  // a check.
  EXPECT_EQ(put_string(next, nullptr), next);
  EXPECT_EQ(util_memcpy(buffer, nullptr, 2), nullptr);
  EXPECT_EQ(util_memcpy(buffer, "zz", 2), buffer);
}

TEST(RecordText, FormatToBufferZeroSizeNotice) {
  char buffer[8];
  EXPECT_EQ(format_to_buffer(buffer, sizeof buffer, "%d", 123), 3);
  EXPECT_STREQ(buffer, "123");
  testing::internal::CaptureStdout();
  EXPECT_EQ(format_to_buffer(buffer, 0, "%d", 1), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests for a prefix only, so further output after the notice is allowed.
  EXPECT_EQ(printed.rfind("Insufficient buffer (Size: 0)!\n", 0), 0u) << printed;
}

}  // namespace
