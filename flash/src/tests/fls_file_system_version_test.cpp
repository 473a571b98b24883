// The system version labels: the record search in the first mebibyte of
// large code regions, the texts it points at, and the labels record.
#include "FlsFile.h"
#include "SystemVersionSearch.h"

#include "file_test_helpers.h"
#include "system_version_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::put_texts;
using k270test::put_version_record;
using k270test::version_area_start;
using qorv::fls::FlsFile;
using qorv::fls::SystemVersionLabelType;

// This serves both as the size a region must reach to be searched and as the length of the
// searched window, so the cases below sit one byte or one record to either side of it.
constexpr size_t kMiB = 0x100000;
// The order matters: index 0 is the main label, 1 to 3 are the customer labels and 4 to 6 the
// first three subsystem labels.
const std::vector<std::string> kTexts = {"SV 1.2.3", "cust A", "cust B", "cust C", "sub 1", "sub 2", "sub 3"};

struct RecordCase {
  const char* name;
  size_t size;
  size_t record_at;  // where the marker is written; beyond size: none
  size_t from;
  size_t found;      // size when none
};

class RecordSearch : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordSearch, FindsOnlyWholeRecordsInsideTheBuffer) {
  const RecordCase& c = GetParam();
  // The 64 spare bytes let a record run past c.size without leaving the vector, so the search has
  // to stop because of the size it is given and not because the marker is missing.
  Bytes buffer(c.size + 64, 0xAA);
  // A position beyond size writes nothing, which also keeps the 1000 of the last case from landing
  // outside the 164-byte buffer.
  if (c.record_at <= c.size) put_version_record(buffer, c.record_at, 0x12345678);
  EXPECT_EQ(qorv::fls::find_system_version_record(buffer.data(), c.size, c.from), c.found);
  if (c.found < c.size) {
    EXPECT_EQ(qorv::fls::system_version_address(buffer.data(), c.found), 0x12345678u);
  }
}

// A record takes 48 bytes from marker to address. At 52 it ends exactly at 100 and counts, at 53
// it would need 101. The start position is inclusive, and a start beyond the buffer gives the
// size, the same answer as no match.
INSTANTIATE_TEST_SUITE_P(Cases, RecordSearch,
                         testing::Values(RecordCase {"AtStart", 100, 0, 0, 0},
                                         RecordCase {"LastWholeRecord", 100, 52, 0, 52},
                                         RecordCase {"AddressCutOff", 100, 53, 0, 100},
                                         RecordCase {"FromPastIt", 100, 10, 11, 100},
                                         RecordCase {"FromAtIt", 100, 10, 10, 10},
                                         RecordCase {"BufferTooSmall", 47, 0, 0, 47},
                                         RecordCase {"FromBeyondTheEnd", 100, 0, 500, 100},
                                         RecordCase {"None", 100, 1000, 0, 100}),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The marker's terminator is its byte 31, so buffer[35] is overwritten for a record at 4. The rest
// of the record stays intact and must still be refused.
TEST(RecordSearchMarker, NeedsTheMarkersNul) {
  Bytes buffer(100, 0xAA);
  put_version_record(buffer, 4, 0x1000);
  buffer[4 + 31] = ' ';
  EXPECT_EQ(qorv::fls::find_system_version_record(buffer.data(), buffer.size(), 0), buffer.size());
}

class SystemVersion : public testing::Test {
 protected:
  // The file name is fixed, so a second call within one test replaces the earlier image.
  std::string image(const std::vector<Bytes>& regions) {
    const std::string path = folder_ / "img.fls";
    k270test::write_bytes(path, k270test::version_image(regions));
    return path;
  }
  // A region with a record at record_at pointing at the texts at texts_at.
  static Bytes region(size_t size, size_t record_at, size_t texts_at, size_t region_index) {
    Bytes bytes(size, 0x11);
    // The record holds an absolute address, not an offset in the region. region_index must
    // therefore equal the position this region gets in the list passed to image().
    put_version_record(bytes, record_at, version_area_start(region_index) + static_cast<uint32_t>(texts_at));
    put_texts(bytes, texts_at, kTexts);
    return bytes;
  }

  k270test::TempFolder folder_;
};

TEST_F(SystemVersion, LabelsComeFromTheTextsTheRecordPointsAt) {
  FlsFile loaded(image({Bytes(kMiB, 0x22), region(kMiB + 64, 0x1000, 0x80000, 1)}), 0);
  SystemVersionLabelType labels {};
  EXPECT_EQ(loaded.system_version(&labels), "SV 1.2.3");
  EXPECT_STREQ(labels.file_name, "img.fls");
  EXPECT_STREQ(labels.main, "SV 1.2.3");
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(labels.customer[i], kTexts[1 + i].c_str());
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(labels.subsystem[i], kTexts[4 + i].c_str());
  // Subsystem entries without a text are empty strings, not null pointers.
  for (int i = 3; i < 10; ++i) EXPECT_STREQ(labels.subsystem[i], "");
  qorv::fls::free_system_version_labels(&labels);
  EXPECT_EQ(labels.main, nullptr);
}

TEST_F(SystemVersion, OnlyTheFirstMebibyteOfLargeRegionsIsSearched) {
  struct Case {
    const char* name;
    Bytes contents;
    const char* expected;
  };
  // With 48-byte records, one at kMiB - 48 ends on the boundary and is found, while one at kMiB -
  // 47 crosses it by a byte. The limit applies to the record alone: its texts may lie beyond the
  // first mebibyte.
  const Case cases[] = {
      {"small region", region(kMiB - 1, 0x100, 0x200, 0), ""},
      {"record beyond the first mebibyte", region(2 * kMiB, kMiB + 16, 0x200, 0), ""},
      {"record ending the first mebibyte", region(2 * kMiB, kMiB - 48, kMiB + 0x100, 0), "SV 1.2.3"},
      {"record cut by the first mebibyte", region(2 * kMiB, kMiB - 47, kMiB + 0x100, 0), ""},
  };
  for (const Case& c : cases) {
    FlsFile loaded(image({c.contents}), 0);
    EXPECT_EQ(loaded.system_version(nullptr), c.expected) << c.name;
  }
}

TEST_F(SystemVersion, ARecordPointingOutsideItsRegionIsPassedOver) {
  Bytes code = region(kMiB, 0x2000, 0x3000, 0);
  // These two addresses are the byte before the region and the first byte after it. Both records
  // precede the good one at 0x2000, so the search must go on after a bad address instead of giving
  // up.
  put_version_record(code, 0x100, version_area_start(0) - 1);
  put_version_record(code, 0x200, version_area_start(0) + kMiB);
  FlsFile loaded(image({code}), 0);
  EXPECT_EQ(loaded.system_version(nullptr), "SV 1.2.3");
}

TEST_F(SystemVersion, TextsRunningToTheRegionsEndStopThere) {
  Bytes code(kMiB, 0x11);
  // The address leaves room for the three letters and no NUL, so the region's end has to terminate
  // the text. Nothing remains for the labels after it, and they come out empty.
  put_version_record(code, 0, version_area_start(0) + kMiB - 3);
  k270test::put_text(code, kMiB - 3, "END");
  FlsFile loaded(image({code}), 0);
  SystemVersionLabelType labels {};
  EXPECT_EQ(loaded.system_version(&labels), "END");
  EXPECT_STREQ(labels.customer[0], "");
  qorv::fls::free_system_version_labels(&labels);
}

}  // namespace
