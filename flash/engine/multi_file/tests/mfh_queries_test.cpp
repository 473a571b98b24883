// The flash-file queries of the multi-file handler, read through the access
// layer from sample images.
#include "multi_file/mfh.h"

#include "fls_access_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace k270test {
namespace {

// The base fixture must be set up first, because folder_ and the sample image come from it.
// Teardown runs the other way round, so the handler is closed down before the base fixture goes.
class MfhQueriesTest : public FlsAccessTest {
 protected:
  void SetUp() override {
    FlsAccessTest::SetUp();
    MFH_init();
    path_ = full_image_file();
    // Only the path is built and no file is created there, which makes it the input for the
    // failure tests.
    missing_ = folder_ / "missing.fls";
  }
  void TearDown() override {
    MFH_exit();
    FlsAccessTest::TearDown();
  }
  std::string path_;
  std::string missing_;
};

TEST_F(MfhQueriesTest, TableOfContents) {
  uint32_t count = 0;
  ASSERT_EQ(MFH_get_nof_items(path_.c_str(), &count), 0);
  EXPECT_EQ(count, 2u);

  // Neither expected class is 99, so a query that answers 0 without writing its result is noticed.
  uint32_t memory_class = 99;
  EXPECT_EQ(MFH_get_memory_class(path_.c_str(), 0, &memory_class), 0);
  EXPECT_EQ(memory_class, 4u);
  EXPECT_EQ(MFH_get_memory_class(path_.c_str(), 1, &memory_class), 0);
  EXPECT_EQ(memory_class, 5u);

  char name[kMfhNameSize] = "stale";
  EXPECT_EQ(MFH_get_filename(path_.c_str(), 0, name), 0);
  EXPECT_STREQ(name, "modem_code.fls");  // the name without its folder
  EXPECT_EQ(MFH_get_filename(path_.c_str(), 1, name), 0);
  EXPECT_STREQ(name, "cust.bin");
}

TEST_F(MfhQueriesTest, ValuesOfTheFileMatchTheAccessLayer) {
  uint32_t value = 0;
  ASSERT_EQ(MFH_get_flash_technology(path_.c_str(), &value), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(MFH_get_hw_platform(path_.c_str(), &value), 0);
  EXPECT_EQ(value, 3u);
  // Both sides of each comparison come from the same access layer, so equality alone would also
  // hold if both had failed with 0. The check against 0 rules that out for the size.
  for (uint32_t index : {0u, 1u}) {
    ASSERT_EQ(MFH_get_filesize(path_.c_str(), index, &value), 0);
    EXPECT_EQ(value, fls_access_get_file_size(path_.c_str(), index, 5));
    EXPECT_NE(value, 0u);
    ASSERT_EQ(MFH_get_checksum(path_.c_str(), index, &value), 0);
    EXPECT_EQ(value, fls_access_get_checksum(path_.c_str(), index, 5));
  }
  // A download spec picks the download file; a negative index counts as 0.
  ASSERT_EQ(MFH_get_file_value(0, ("|1|" + path_).c_str(), &value), 0);
  EXPECT_EQ(value, fls_access_get_checksum(path_.c_str(), 1, 5));
  ASSERT_EQ(MFH_get_file_value(0, ("|-4|" + path_).c_str(), &value), 0);
  EXPECT_EQ(value, fls_access_get_checksum(path_.c_str(), 0, 5));
}

// Both answers are 0, so the value is set to 7 before each call. Otherwise an unwritten result
// would pass for a correct one.
TEST_F(MfhQueriesTest, SoftwareOptionIsFlashlessForOptionZeroOnly) {
  uint32_t value = 7;
  ASSERT_EQ(MFH_get_sw_option(path_.c_str(), 0, 0, &value), 0);
  EXPECT_EQ(value, 0u);  // flash technology 1 is not flashless
  value = 7;
  ASSERT_EQ(MFH_get_sw_option(path_.c_str(), 0, 5, &value), 0);
  EXPECT_EQ(value, 0u);
}

// One row of the failure table: the name becomes part of the test name, and the function makes one
// query on the given file.
struct FailingQuery {
  const char* name;
  // A plain function pointer accepts only lambdas without captures, which is why the queries write
  // to file-level variables instead of locals.
  int (*run)(const char* file);
};

// Joins the fixture, which supplies missing_, with the table row, so that each query runs as its
// own test with its own setup.
class MfhQueryFailure : public MfhQueriesTest, public testing::WithParamInterface<FailingQuery> {};

// A file that does not open fails; none of them answers a value of 0 as if
// it were read.
TEST_P(MfhQueryFailure, FailsForAMissingFile) { EXPECT_EQ(GetParam().run(missing_.c_str()), 2); }

// Scratch targets for the failing queries. The tests look only at the return code, so sharing one
// variable among the rows does no harm.
uint32_t g_out;
char g_name[kMfhNameSize];

// The last argument turns each row's name into the test's suffix. GoogleTest accepts only letters,
// digits and underscores there and needs each name to be unique, which a new row must respect.
INSTANTIATE_TEST_SUITE_P(
    Queries, MfhQueryFailure,
    testing::Values(FailingQuery{"count", [](const char* f) { return MFH_get_nof_items(f, &g_out); }},
                    FailingQuery{"memory_class", [](const char* f) { return MFH_get_memory_class(f, 0, &g_out); }},
                    FailingQuery{"name", [](const char* f) { return MFH_get_filename(f, 0, g_name); }},
                    FailingQuery{"size", [](const char* f) { return MFH_get_filesize(f, 0, &g_out); }},
                    FailingQuery{"checksum", [](const char* f) { return MFH_get_checksum(f, 0, &g_out); }},
                    FailingQuery{"technology", [](const char* f) { return MFH_get_flash_technology(f, &g_out); }},
                    FailingQuery{"platform", [](const char* f) { return MFH_get_hw_platform(f, &g_out); }},
                    FailingQuery{"sw_option", [](const char* f) { return MFH_get_sw_option(f, 0, 0, &g_out); }},
                    FailingQuery{"nvm_count", [](const char* f) { return MFH_get_nof_nvm_options(f, &g_out); }},
                    FailingQuery{"nvm_option", [](const char* f) { return MFH_get_nvm_option(f, 0, &g_out); }},
                    FailingQuery{"value_0", [](const char* f) { return MFH_get_file_value(0, f, &g_out); }},
                    FailingQuery{"value_9", [](const char* f) { return MFH_get_file_value(9, f, &g_out); }},
                    FailingQuery{"value_10", [](const char* f) { return MFH_get_file_value(10, f, &g_out); }},
                    FailingQuery{"sys_version", [](const char* f) {
                      // This query fills a structure instead of a number, so it gets a local one
                      // and cannot use g_out.
                      qorv::fls::SystemVersionLabelType labels = {};
                      return MFH_get_sys_version(f, &labels);
                    }}),
    [](const testing::TestParamInfo<FailingQuery>& info) { return std::string(info.param.name); });

// Past the last download file the access layer's answers stand: class 0 and
// software option 0 succeed; there is no name.
TEST_F(MfhQueriesTest, AnIndexBeyondTheTableOfContentsAnswersAsTheAccessLayer) {
  // The sample image has two download files with indexes 0 and 1, so index 2 is the first one past
  // the end. The preset 7 shows that the 0 was really written.
  uint32_t value = 7;
  EXPECT_EQ(MFH_get_memory_class(path_.c_str(), 2, &value), 0);
  EXPECT_EQ(value, 0u);
  value = 7;
  EXPECT_EQ(MFH_get_sw_option(path_.c_str(), 2, 0, &value), 0);
  EXPECT_EQ(value, 0u);
  // The buffer needs no initial content because the query has to fail, and its text is not looked
  // at afterwards.
  char name[kMfhNameSize];
  EXPECT_EQ(MFH_get_filename(path_.c_str(), 2, name), 2);
}

TEST_F(MfhQueriesTest, NvmOptionsBeyondTheListFail) {
  // Valid indexes run from 0 to count - 1, so the count itself serves as the first index past the
  // list. This holds for an empty list too, where index 0 must already fail.
  uint32_t count = 99;
  ASSERT_EQ(MFH_get_nof_nvm_options(path_.c_str(), &count), 0);
  uint32_t tag = 0;
  EXPECT_EQ(MFH_get_nvm_option(path_.c_str(), count, &tag), 2);
  EXPECT_EQ(MFH_set_nvm_option(path_.c_str(), count, 1), 2);
}

TEST_F(MfhQueriesTest, LibraryValuesAboveTenFail) {
  uint32_t value = 0;
  EXPECT_EQ(MFH_get_file_value(11, path_.c_str(), &value), 2);
}

}  // namespace
}  // namespace k270test
