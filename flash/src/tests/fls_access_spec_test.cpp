// The three readers of a download spec, each with its own edge behaviour,
// and what the open's prefix strip makes of the same texts.
#include "fls_access.h"

#include "fls_access_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row holds the answers of both readers for the same text, since they differ for some specs:
// "|1x2|a.fls" gives 12 from the parse and 1 from the split.
struct SpecCase {
  const char* name;
  const char* spec;
  bool parsed;          // fls_access_parse_file_spec
  uint32_t index;
  const char* path;
  // It is -1 when the text has no complete prefix; split_rest is then the whole spec.
  int32_t split_number;  // split_file_spec
  const char* split_rest;
};

class FileSpecTest : public testing::TestWithParam<SpecCase> {};

TEST_P(FileSpecTest, ParseAndSplitReadTheSpec) {
  const SpecCase& c = GetParam();
  // The start values match no row, so a parse that leaves its outputs alone fails here. A refused
  // spec has to write 0 and an empty path as well as return false.
  uint32_t index = 77;
  char path[64] = "stale";
  EXPECT_EQ(fls_access_parse_file_spec(c.spec, &index, path, sizeof(path)), c.parsed);
  EXPECT_EQ(index, c.index);
  EXPECT_STREQ(path, c.path);

  int32_t number = 77;
  const char* rest = split_file_spec(c.spec, &number);
  EXPECT_EQ(number, c.split_number);
  EXPECT_STREQ(rest, c.split_rest);
}

// A number too large ends at the maximum of each reader's own type: 99999999999 becomes 0xFFFFFFFF
// as uint32_t in the parse and 0x7FFFFFFF as int32_t in the split. Just the first two bars count,
// so "|2|a|b" keeps "a|b" as its path.
INSTANTIATE_TEST_SUITE_P(
    Specs, FileSpecTest,
    testing::Values(
        SpecCase {"IndexAndPath", "|3|dir/a.fls", true, 3, "dir/a.fls", 3, "dir/a.fls"},
        SpecCase {"PlainPath", "dir/a.fls", true, 0, "dir/a.fls", -1, "dir/a.fls"},
        SpecCase {"FourDigitIndex", "|1234|a.fls", true, 1234, "a.fls", 1234, "a.fls"},
        SpecCase {"EmptyIndex", "||a.fls", true, 0, "a.fls", 0, "a.fls"},
        // Parse skips what is no digit; split reads the number at the start.
        SpecCase {"OtherCharactersInTheIndex", "|1x2|a.fls", true, 12, "a.fls", 1, "a.fls"},
        SpecCase {"NoDigitAtTheStart", "|x2|a.fls", true, 2, "a.fls", 0, "a.fls"},
        SpecCase {"MissingSecondBar", "|12a.fls", false, 0, "", -1, "|12a.fls"},
        SpecCase {"PathWithBars", "|2|a|b", true, 2, "a|b", 2, "a|b"},
        SpecCase {"IndexBeyond32Bits", "|99999999999|a.fls", true, 0xFFFFFFFFu, "a.fls", 0x7FFFFFFF, "a.fls"}),
    [](const testing::TestParamInfo<SpecCase>& info) { return std::string(info.param.name); });

TEST(FileSpecReaders, NullArgumentsAreRefused) {
  uint32_t index = 5;
  char path[16] = "stale";
  EXPECT_FALSE(fls_access_parse_file_spec(nullptr, &index, path, sizeof(path)));
  EXPECT_EQ(index, 0u);
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(fls_access_parse_file_spec("|1|a", nullptr, path, sizeof(path)));
  EXPECT_FALSE(fls_access_parse_file_spec("|1|a", &index, nullptr, 16));

  int32_t number = 5;
  EXPECT_EQ(split_file_spec(nullptr, &number), nullptr);
  EXPECT_EQ(number, -1);
  // The result points into the caller's own text, here past '|', '4' and '|', so it lives no
  // longer than the spec does.
  const char* spec = "|4|a.fls";
  EXPECT_EQ(split_file_spec(spec, nullptr), spec + 3) << "the number is optional";
}

TEST(FileSpecReaders, APathThatDoesNotFitIsRefusedAndNotCut) {
  uint32_t index = 0;
  // Six bytes hold "a.fls" and its terminator exactly; "ab.fls" needs seven and is refused, with
  // the path emptied rather than left from the call before.
  char path[6];
  EXPECT_TRUE(fls_access_parse_file_spec("|1|a.fls", &index, path, sizeof(path)));
  EXPECT_STREQ(path, "a.fls");
  EXPECT_FALSE(fls_access_parse_file_spec("|1|ab.fls", &index, path, sizeof(path)));
  EXPECT_STREQ(path, "");
}

// The open strips indexes of up to three characters only: a four-digit
// index stays in the path, so the file is not found.
class PrefixStripTest : public k270test::FlsAccessTest, public testing::WithParamInterface<std::pair<std::string, bool>> {
};

// The open and the check must agree for the same spec, so both are held to one expected answer.
TEST_P(PrefixStripTest, OpensThePathAfterTheStrippedPrefix) {
  const std::string path = full_image_file();
  const std::string spec = GetParam().first + path;
  EXPECT_EQ(fls_access_open(spec.c_str(), 1), GetParam().second) << spec;
  EXPECT_EQ(fls_access_check_file(spec.c_str()), GetParam().second) << spec;
}

// "||" is a prefix with no digits and is stripped too. "|1" has no closing bar, so it stays part
// of the path and no such file exists.
INSTANTIATE_TEST_SUITE_P(Prefixes, PrefixStripTest,
                         testing::Values(std::make_pair("", true), std::make_pair("||", true),
                                         std::make_pair("|3|", true), std::make_pair("|25|", true),
                                         std::make_pair("|256|", true), std::make_pair("|1234|", false),
                                         std::make_pair("|1", false)));

}  // namespace
