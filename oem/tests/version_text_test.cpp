// Cutting version texts: segments, dropped segments, the quoted part.
#include "VersionText.h"

#include <gtest/gtest.h>

namespace {

// Segments come back in upper case. A leading or doubled dot yields an empty segment, a trailing
// one does not. Only the first line break is removed, so a later one stays inside its segment.
TEST(SplitSegments, CutsAtEveryDotAfterTheReplyFrameGoes) {
  struct Case {
    const char* text;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"a.b.c", {"A", "B", "C"}},
      {"a..b", {"A", "", "B"}},
      {".a", {"", "A"}},
      {"a.b.", {"A", "B"}},
      {"", {}},
      {"\r\n1.2\r\n\r\nOK\r\n3.4", {"1", "2"}},
      {"x\r\ny.z\r\nw", {"XY", "Z\r\nW"}},
  };
  for (const Case& c : cases) EXPECT_EQ(oem::SplitSegments(c.text), c.segments) << c.text;
}

// Dropping stops at the last segment: a.b with three to drop still leaves b.
TEST(DropSegments, DropsOnlyWhileThereIsADot) {
  EXPECT_EQ(oem::DropSegments("a.b.c", 2), "c");
  EXPECT_EQ(oem::DropSegments("a.b", 3), "b");
  EXPECT_EQ(oem::DropSegments("abc", 3), "abc");
  EXPECT_EQ(oem::DropSegments("a..b", 2), "b");
}

// Without two quotes the text comes back unchanged; an empty pair gives an empty text.
TEST(ExtractQuoted, TakesFirstToLastQuote) {
  EXPECT_EQ(oem::ExtractQuoted("x\"a\"y\"b\"z"), "a\"y\"b");
  EXPECT_EQ(oem::ExtractQuoted("+V: \"1.2\"\r\nOK"), "1.2");
  EXPECT_EQ(oem::ExtractQuoted("\"one"), "\"one");
  EXPECT_EQ(oem::ExtractQuoted("none"), "none");
  EXPECT_EQ(oem::ExtractQuoted("\"\""), "");
}

}  // namespace
