/*
 * Checks how raw ZIP entry names are cut down to relative names below the target folder, and how
 * UTF-8 bytes become wide strings. The cleaning runs as a parameterized test, one test for each
 * pair of raw and expected name. The decoding tests call Utf8ToWide directly, first with
 * well-formed and broken sequences, then at the length limit.
 */
#include "ZipEntryName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace {

struct CleanCase {
  const wchar_t* raw;
  const wchar_t* clean;
};

// GoogleTest finds this by argument lookup and uses it to name a failing case. The name goes
// through a path because a narrow stream does not print wide text.
void PrintTo(const CleanCase& c, std::ostream* out) { *out << std::filesystem::path(c.raw).string(); }

class CleanZipEntryNameTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanZipEntryNameTest, NeverLeavesTheTargetFolder) {
  EXPECT_EQ(CleanZipEntryName(GetParam().raw), GetParam().clean);
}

// Everything up to the last parent step that is followed by a separator is dropped, not resolved:
// a/b/../c gives c, not a/c. In a/.. no separator follows, so it stays. Drive prefixes and leading
// slashes go as well, also when they only come to the front after a cut, as in C:/../..\D:\x.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanZipEntryNameTest,
    testing::Values(CleanCase{L"plain.txt", L"plain.txt"}, CleanCase{L"a/b/c.bin", L"a/b/c.bin"},
                    CleanCase{L"a\\b\\c.bin", L"a\\b\\c.bin"}, CleanCase{L"..\\..\\x.txt", L"x.txt"},
                    CleanCase{L"../../x.txt", L"x.txt"}, CleanCase{L"C:\\x.txt", L"x.txt"},
                    CleanCase{L"c:x.txt", L"x.txt"}, CleanCase{L"/abs.txt", L"abs.txt"},
                    CleanCase{L"\\\\server\\share\\f", L"server\\share\\f"},
                    CleanCase{L"a/../../b.txt", L"b.txt"}, CleanCase{L"a/b/../c", L"c"},
                    CleanCase{L"a\\..\\b\\..\\c", L"c"}, CleanCase{L"a/..\\b", L"b"},
                    CleanCase{L"a\\../b", L"b"}, CleanCase{L"C:/../..\\D:\\x", L"x"},
                    CleanCase{L"/C:/..\\x", L"x"},
                    // Dots that are not parent steps stay.
                    CleanCase{L"..name", L"..name"}, CleanCase{L"a/..b/c", L"a/..b/c"},
                    CleanCase{L"a/.../c", L"a/.../c"}, CleanCase{L"./a", L"./a"},
                    CleanCase{L"a/..", L"a/.."}, CleanCase{L"", L""}, CleanCase{L"C:", L""},
                    CleanCase{L"//", L""}));

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::wstring wide;
};

TEST(Utf8ToWide, DecodesAndReplacesBadSequences) {
  // A bad sequence gives one replacement character for all its bytes: the two of the overlong
  // slash and the three of the surrogate each become a single U+FFFD. Good text after a bad byte
  // is kept, as the z shows.
  const Utf8Case cases[] = {
      {"ascii", "abc/d.txt", L"abc/d.txt"},
      {"two and three bytes", "\xC3\xBC\xE2\x82\xAC", L"\u00FC\u20AC"},
      {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
      {"cut sequence at the end", "a\xE2\x82", L"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD"},
      {"invalid lead", "\xFF", L"\uFFFD"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.what;
}

TEST(Utf8ToWide, KeepsAtMostTheLimitInUtf16Units) {
  EXPECT_EQ(Utf8ToWide(std::string(300, 'x')).size(), kZipEntryNameMax);
  EXPECT_EQ(Utf8ToWide("abcd", 3), L"abc");
  // A character outside the basic plane takes two units; one that does not
  // fit whole is left out.
  const std::string clef = "\xF0\x9D\x84\x9E";
  // Two units are used and the clef needs two more, which makes 4 against a limit of 3.
  const std::wstring one = Utf8ToWide("ab" + clef, 3);
  EXPECT_EQ(one, L"ab");
  const std::wstring both = Utf8ToWide("ab" + clef, 4);
  EXPECT_EQ(both.substr(0, 2), L"ab");
  // The limit counts UTF-16 units on every platform, but a 4-byte wchar_t holds the clef in one
  // element, so the string has 3 elements there and 4 with a 2-byte wchar_t.
  EXPECT_EQ(both.size(), sizeof(wchar_t) == 2 ? 4u : 3u);
}

}  // namespace
