#include "VersionCompare.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct VersionCase {
  int operation;
  const char* older;
  const char* newer;
  bool not_older;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << "op " << c.operation << " " << c.older << " -> " << c.newer;
}

class VersionNotOlderTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionNotOlderTest, ComparesTheFieldsOfTheOperation) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(VersionNotOlder(c.operation, c.older, c.newer), c.not_older)
      << "op " << c.operation << ": " << c.older << " -> " << c.newer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNotOlderTest,
    testing::Values(
        // The built-in package version against itself: equal is not older.
        VersionCase{4, "18500.5001.99.00.00.00", "18500.5001.99.00.00.00", true},
        // Field 5 decides before field 6, read as hexadecimal.
        VersionCase{4, "1.2.3.4.0A.01", "1.2.3.4.09.FF", false},
        VersionCase{4, "1.2.3.4.09.FF", "1.2.3.4.0A.01", true},
        VersionCase{4, "1.2.3.4.05.10", "1.2.3.4.05.0F", false},
        VersionCase{4, "1.2.3.4.05.0F", "1.2.3.4.05.10", true},
        // Operation 4 ignores fields 1 to 4.
        VersionCase{4, "9.9.9.9.01.01", "1.1.1.1.01.02", true},
        VersionCase{1, "1.1.1.1.02.00", "1.1.1.1.01.FF", false},
        VersionCase{2, "1.1.1.1.02.00", "1.1.1.1.01.FF", false},
        // Operation 3: fields 1 to 4 only.
        VersionCase{3, "18500.5001.00.01", "18500.5002.00.00", true},
        VersionCase{3, "18500.5002.00.00", "18500.5001.FF.FF", false},
        VersionCase{3, "1.2.3.4.FF.FF", "1.2.3.4.00.00", true},
        VersionCase{3, "10", "0F", false},
        VersionCase{3, "0F", "10", true},
        // Other operation codes give true.
        VersionCase{0, "9.9.9.9.9.9", "1.1.1.1.1.1", true},
        VersionCase{5, "9.9.9.9.9.9", "1.1.1.1.1.1", true},
        // A missing field repeats the field read last in this comparison: the
        // older's field 6 stands in as 07 against the newer's 06.
        VersionCase{4, "1.2.3.4.05", "1.2.3.4.05.06", true},
        VersionCase{4, "1.2.3.4.07", "1.2.3.4.07.06", false},
        // Before any field was read the value is 0.
        VersionCase{4, "1.2.3.4", "1.2.3.4.00.00", true},
        VersionCase{4, "1.2.3.4", "1.2.3.4.00.-1", false},
        VersionCase{3, "1.2", "1.2.2.1", false},
        VersionCase{3, "1.2.3.4", "1.2", false},
        // Empty pieces are fields of value 0; "0x", blanks and signs are read.
        VersionCase{3, "1..3", "1.0.3", true},
        VersionCase{3, "1.1.3", "1..3", false},
        VersionCase{3, "0x1F", " 1F", true},
        VersionCase{3, "1F", "-1", false},
        VersionCase{3, "1F", "+20", true},
        // Reading stops at the first character that is not a digit.
        VersionCase{3, "12abcz", "12ABC", true},
        VersionCase{3, "12abd", "12abcz", false},
        // Values beyond 32 bits stop at the 32-bit limit.
        VersionCase{3, "7FFFFFFF", "FFFFFFFFFF", true},
        VersionCase{3, "FFFFFFFFFF", "7FFFFFFE", false}));

struct SplitCase {
  const char* text;
  const char* delimiter;
  int n;
  int result;
  const char* field;  // expected on kSplitFound
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << '"' << c.text << "\" by \"" << c.delimiter << "\" field " << c.n;
}

class SplitFieldTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldTest, FindsTheNthField) {
  const SplitCase& c = GetParam();
  std::string field = "untouched";
  size_t length = 999;
  EXPECT_EQ(SplitField(c.text, c.delimiter, c.n, field, length), c.result);
  if (c.result == kSplitFound) {
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(length, field.size());
  } else {
    EXPECT_EQ(field, "untouched");
    EXPECT_EQ(length, 999u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitFieldTest,
                         testing::Values(SplitCase{"a.bb.ccc", ".", 1, kSplitFound, "a"},
                                         SplitCase{"a.bb.ccc", ".", 2, kSplitFound, "bb"},
                                         SplitCase{"a.bb.ccc", ".", 3, kSplitFound, "ccc"},
                                         SplitCase{"a.bb.ccc", ".", 4, kSplitTooFewFields, ""},
                                         SplitCase{"a..c", ".", 2, kSplitFound, ""},
                                         SplitCase{"a.", ".", 2, kSplitFound, ""},
                                         SplitCase{".a", ".", 1, kSplitFound, ""},
                                         SplitCase{"abc", ".", 1, kSplitFound, "abc"},
                                         SplitCase{"a::b::c", "::", 3, kSplitFound, "c"},
                                         SplitCase{"", ".", 1, kSplitEmptyText, ""},
                                         SplitCase{"a.b", "", 1, kSplitEmptyDelimiter, ""},
                                         SplitCase{"a.b", ".", 0, kSplitTooFewFields, ""}));

TEST(CarrierCheck, EmptyInstalledVersionAcceptsAnyNewOne) {
  EXPECT_TRUE(CarrierVersionNotOlder("", "0.0.0.0"));
  EXPECT_TRUE(CarrierVersionNotOlder("1.2.3.4", "1.2.3.5"));
  EXPECT_FALSE(CarrierVersionNotOlder("1.2.3.5", "1.2.3.4"));
  // The carrier check compares fields 1 to 4, the package check 5 and 6.
  EXPECT_TRUE(CarrierVersionNotOlder("1.2.3.4.FF", "1.2.3.4.00"));
  EXPECT_FALSE(PackageVersionNotOlder("1.2.3.4.FF", "1.2.3.4.00"));
}

}  // namespace
