/*
 * Pins down the bounded string routines: what they return, what they leave in the buffer, and the
 * exact line they print to stdout on misuse. Results are 0 for success, 1 for an invalid argument
 * and 2 for a size problem in the copy and append calls, while printing, searching and comparing
 * answer in their own ways. Appending builds on copying and copying on the length helper, so one
 * mistake can print two lines, the inner routine first. Tests capture stdout around the call and
 * compare the whole output, which makes order and line numbers part of the contract.
 */
#include "util_string_s.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Builds one expected line. The line number is fixed for each routine, not for each fault, so
// every report from util_strcpy_s says 227.
std::string report(const char* code, const char* routine, int line) {
  return std::string("SSTR: [String Util]") + code + " in " + routine + " (src\\util_string_s line " +
         std::to_string(line) + ")\n";
}

struct CopyCase {
  const char* name;
  size_t size;
  const char* source;
  // A count of -1 goes on to util_strncpy_s and means the whole source.
  long count;  // -2: util_strcpy_s; otherwise util_strncpy_s with this count
  util_err_t result;
  const char* out;
  std::string reports;
};

class BoundedCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopy, CopiesCutsAndReports) {
  const CopyCase& c = GetParam();
  char out[16];
  // The fill makes each untouched byte recognisable. The sizes in the table stay below 16, so
  // out[c.size] is inside the array and must still hold 'Z'.
  std::memset(out, 'Z', sizeof out);
  CaptureStdout();
  const util_err_t result = c.count == -2 ? util_strcpy_s(out, c.size, c.source)
                                          : util_strncpy_s(out, c.size, c.source, c.count);
  const std::string printed = GetCapturedStdout();
  EXPECT_EQ(result, c.result);
  // With size 0 nothing may be written, not even a NUL, so there is no string to compare; the
  // check below then covers the first byte.
  if (c.size > 0) {
    EXPECT_STREQ(out, c.out);
  }
  EXPECT_EQ(out[c.size], 'Z') << "wrote past the size";
  EXPECT_EQ(printed, c.reports);
}

// Size 4 holds three characters and the NUL. "abcd" is cut to "abc" with code 2 by the plain copy,
// but asking for 5 characters by count gives the same text with code 1. Asking for exactly 3 is a
// success although the source is longer. A null source is reported first by the length helper and
// then by the copy, and leaves an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedCopy,
    testing::Values(
        CopyCase{"fits", 4, "abc", -2, 0, "abc", ""},
        CopyCase{"cut", 4, "abcd", -2, 2, "abc", report("UTIL_ERANGE", "util_strcpy_s", 227)},
        CopyCase{"null_source", 4, nullptr, -2, 1, "",
                 report("UTIL_EINVAL", "util_strnlen_s_op", 150) + report("UTIL_EINVAL", "util_strcpy_s", 227)},
        CopyCase{"size_zero", 0, "a", -2, 2, "", report("UTIL_ERANGE", "util_strcpy_s", 227)},
        CopyCase{"counted_fits", 8, "abcdef", 3, 0, "abc", ""},
        CopyCase{"counted_cut", 4, "abcdef", 5, 1, "abc", report("UTIL_EINVAL", "util_strncpy_s", 300)},
        CopyCase{"counted_exact", 4, "abcdef", 3, 0, "abc", ""},
        CopyCase{"whole_fits", 8, "abc", -1, 0, "abc", ""},
        // The whole-source count asks for the cut: silent, and no code.
        CopyCase{"whole_cut", 4, "abcdefgh", -1, 0, "abc", ""},
        CopyCase{"whole_exact", 4, "abcd", -1, 0, "abc", ""},
        CopyCase{"counted_null_source", 4, nullptr, 2, 1, "",
                 report("UTIL_EINVAL", "util_strnlen_s_op", 150) + report("UTIL_EINVAL", "util_strncpy_s", 300)},
        CopyCase{"counted_size_zero", 0, "a", 1, 2, "", report("UTIL_ERANGE", "util_strncpy_s", 300)}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(BoundedCopy, NullOutIsReported) {
  CaptureStdout();
  EXPECT_EQ(util_strcpy_s(nullptr, 4, "a"), 1u);
  // Only one line: a null target is refused without the length helper reporting anything.
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_EINVAL", "util_strcpy_s", 227));
}

TEST(BoundedAppend, AppendsWithinSize) {
  char out[8] = "ab";
  CaptureStdout();
  EXPECT_EQ(util_strcat_s(out, sizeof out, "cde"), 0u);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_STREQ(out, "abcde");
}

TEST(BoundedAppend, OverflowIsReportedByCopyAndAppend) {
  char out[6] = "abc";
  CaptureStdout();
  // After "abc" three bytes remain, so "de" and the NUL fit and "fg" is lost. The text is kept
  // cut, not rolled back.
  EXPECT_EQ(util_strcat_s(out, sizeof out, "defg"), 2u);
  EXPECT_EQ(GetCapturedStdout(),
            report("UTIL_ERANGE", "util_strcpy_s", 227) + report("UTIL_ERANGE", "util_strcat_s", 515));
  EXPECT_STREQ(out, "abcde");
}

TEST(BoundedAppend, CountedAppendCutsAtCount) {
  char out[8] = "ab";
  EXPECT_EQ(util_strncat_s(out, sizeof out, "cdefgh", 2), 0u);
  EXPECT_STREQ(out, "abcd");
  CaptureStdout();
  // "abcd" in a size of 6 leaves room for one character and the NUL. A count of 3 exceeds that, so
  // only "x" is added and the code is 1, as for a counted copy that is cut.
  EXPECT_EQ(util_strncat_s(out, 6, "xyz", 3), 1u);
  EXPECT_EQ(GetCapturedStdout(),
            report("UTIL_EINVAL", "util_strncpy_s", 300) + report("UTIL_EINVAL", "util_strncat_s", 538));
  EXPECT_STREQ(out, "abcdx");
}

TEST(BoundedAppend, UnterminatedOutIsNotOverrun) {
  char out[5];
  // No NUL anywhere in the buffer, so a plain strlen would run past its end. The append has to
  // stop looking at the size and then finds no room left, which gives the size error.
  std::memset(out, 'q', sizeof out);
  CaptureStdout();
  EXPECT_EQ(util_strcat_s(out, sizeof out, "x"), 2u);
  EXPECT_EQ(GetCapturedStdout(),
            report("UTIL_ERANGE", "util_strcpy_s", 227) + report("UTIL_ERANGE", "util_strcat_s", 515));
}

TEST(BoundedPrint, FitsOrEmpties) {
  char out[6] = "xxxxx";
  // Returns the number of characters written: five, which with the NUL fill the buffer exactly.
  EXPECT_EQ(util_sprintf_s(out, sizeof out, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(out, "12-ab");
  CaptureStdout();
  // Needs exactly size characters: no room for the terminator.
  EXPECT_EQ(util_sprintf_s(out, sizeof out, "%s", "abcdef"), 0);
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_ERANGE", "util_sprintf_s", 381));
  EXPECT_STREQ(out, "");
}

TEST(BoundedPrint, MisuseIsReported) {
  char out[4];
  CaptureStdout();
  EXPECT_EQ(util_sprintf_s(nullptr, 4, "x"), 0);
  EXPECT_EQ(util_sprintf_s(out, 0, "x"), 0);
  // The size is signed, so a negative one must be refused before it can turn into a huge unsigned
  // limit.
  EXPECT_EQ(util_sprintf_s(out, -3, "x"), 0);
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_EINVAL", "util_sprintf_s", 381) +
                                     report("UTIL_ERANGE", "util_sprintf_s", 381) +
                                     report("UTIL_ERANGE", "util_sprintf_s", 381));
}

TEST(BoundedLength, StopsAtMaximumAndReports) {
  // Set to a value the routine does not use, so the 0 below shows that success also writes the
  // code.
  util_err_t error = 99;
  EXPECT_EQ(util_strnlen_s_op("abcdef", 3, true, &error), 3u);
  EXPECT_EQ(error, 0u);
  // With the flag false the maximum is ignored and the full length of 6 comes back.
  EXPECT_EQ(util_strnlen_s_op("abcdef", 3, false, &error), 6u);
  CaptureStdout();
  EXPECT_EQ(util_strnlen_s_op("abc", -1, true, &error), 0u);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(util_strnlen_s_op(nullptr, 3, true, &error), 0u);
  EXPECT_EQ(error, 1u);
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_ERANGE", "util_strnlen_s_op", 150) +
                                     report("UTIL_EINVAL", "util_strnlen_s_op", 150));
}

TEST(BoundedSearch, FindsAndReportsNulls) {
  const char* text = "a.b.c";
  EXPECT_EQ(util_strchr_s(text, '.'), text + 1);
  EXPECT_EQ(util_strrchr_s(text, '.'), text + 3);
  EXPECT_EQ(util_strstr_s(text, "b."), text + 2);
  // A miss also gives null, so the result alone does not tell it from a null argument.
  EXPECT_EQ(util_strstr_s(text, "x"), nullptr);
  CaptureStdout();
  EXPECT_EQ(util_strchr_s(nullptr, 'a'), nullptr);
  EXPECT_EQ(util_strrchr_s(nullptr, 'a'), nullptr);
  EXPECT_EQ(util_strstr_s(text, nullptr), nullptr);
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_EINVAL", "util_strchr_s", 552) +
                                     report("UTIL_EINVAL", "util_strrchr_s", 570) +
                                     report("UTIL_EINVAL", "util_strstr_s", 673));
}

// The results are not those of strcmp: 0 is equal, 1 means the first text sorts before the second,
// 2 means after, and 3 means a null argument. Testing for a negative value would never succeed.
TEST(BoundedCompare, OrdersBytesUnsigned) {
  EXPECT_EQ(util_strcmp_s("abc", "abc"), 0);
  EXPECT_EQ(util_strcmp_s("abc", "abd"), 1);
  EXPECT_EQ(util_strcmp_s("b", "a"), 2);
  EXPECT_EQ(util_strcmp_s("\x7f", "\x80"), 1);  // 0x80 sorts after 0x7f
  CaptureStdout();
  EXPECT_EQ(util_strcmp_s(nullptr, "a"), 3);
  EXPECT_EQ(GetCapturedStdout(), report("UTIL_EINVAL", "util_strcmp_s", 643));
}

}  // namespace
