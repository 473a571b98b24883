// The NVM tag listing: the record table of a CODE download file, walked
// with the version's bodies and end tag, from tables built byte by byte.
#include "FlsFile.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::CaptureCout;
using k270test::error_of;
using k270test::put32;
using qorv::fls::FlsFile;
using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;

// The header takes 12 bytes, beginning with this magic and the version word. It is looked for at
// 0x414 in NOR images and at 0x40C14 in others, where 0x40414 serves as the fallback. A region of
// 0x41000 bytes has room for either of the high places and a short table.
constexpr uint32_t kMagic = 0x5D60B742;
constexpr size_t kNorHeaderAt = 0x414;
constexpr size_t kHeaderAt = 0x40C14;
constexpr size_t kFallbackHeaderAt = 0x40414;
constexpr uint32_t kNoBody = 0xFFFFFFFF;

// The defaults keep the tables short: {4} is a head of 8 bytes with its true length, {3, 3} has a
// body with erase mode 3, and {5, kNoBody, 0xFFFFFFF0} is a bare head that claims a false length.
struct Record {
  uint32_t tag;
  uint32_t erase_mode = kNoBody;  // kNoBody: a record of the head alone
  uint32_t length = 0;            // 0: the record's own size
};

// A region of size bytes holding the header at header_at and the records
// after it, with bodies of the given layout (12 or 52 bytes); what lies
// beyond the size is cut off.
Bytes nvm_region(size_t size, size_t header_at, uint32_t version, const std::vector<Record>& records,
                 size_t body_size) {
  // Reserves room for a body in every record, even those without one, so the writes below stay
  // inside the buffer when the wanted size is smaller. The zero fill also means that a record of
  // length 0 follows the table if there is space left.
  Bytes region(std::max(size, header_at + 12 + records.size() * (8 + body_size)), 0);
  put32(region, header_at, kMagic);
  put32(region, header_at + 4, version);
  size_t at = header_at + 12;
  for (const Record& record : records) {
    const bool has_body = record.erase_mode != kNoBody;
    const uint32_t own = static_cast<uint32_t>(8 + (has_body ? body_size : 0));
    // The length comes first in a record and counts the head: 8 for a bare one, 20 with a 12 byte
    // body, 60 with a 52 byte body.
    put32(region, at, record.length != 0 ? record.length : own);
    put32(region, at + 4, record.tag);
    if (has_body) put32(region, at + 8 + body_size - 4, record.erase_mode);  // EraseMode is the last word
    // Moves on by the real size, not by the length written. A false length therefore changes what
    // the reader sees but not where the next record lies.
    at += own;
  }
  // Cuts the region to the wanted size, which can end it in the middle of a record.
  region.resize(size);
  return region;
}

class NvmTagsTest : public testing::Test {
 protected:
  // A model of the technology whose first download file is a CODE file
  // with one region per byte block given.
  qorv::fls::DownloadFile& code_file(uint32_t technology, const std::vector<Bytes>& regions) {
    // The technology has to be set along with the table, since it decides where the header is
    // looked for and which body layout applies.
    model_.technology = technology;
    qorv::fls::DownloadFile& file = model_.download_file_at(0);
    file.name = "modem.fls";
    file.memory_class = qorv::fls::class_by_code(qorv::fls::MEMORY_CLASS_CODE);
    for (size_t j = 0; j < regions.size(); ++j) {
      file.regions.push_back(
          std::make_unique<qorv::fls::MemoryRegion>("", "region" + std::to_string(j) + ".bin", 0, 0));
      file.regions.back()->store(regions[j], 0);
    }
    return file;
  }

  FlsFile model_ {"", 0};
};

struct TagCase {
  const char* name;
  uint32_t technology;
  // May be smaller than the table needs. For the cut body it is 0x434: the header ends at 0x420,
  // tag 4 takes 8 bytes, and tag 3 has its head but just 4 of its 12 body bytes, so the erase mode
  // lies outside.
  size_t region_size;
  // For the region that is too small this is 0x3F4, so a complete header fits exactly into the
  // 0x400 bytes. It must not be found, because the place where it is expected, 0x414, lies beyond
  // the region.
  size_t header_at;
  uint32_t version;
  std::vector<Record> records;
  // Compared in order, so tags are expected as the table gives them and not sorted.
  std::vector<uint32_t> listed;
};

class NvmTagTableTest : public NvmTagsTest, public testing::WithParamInterface<TagCase> {};

TEST_P(NvmTagTableTest, ListsTheTagsTheTableOffers) {
  const TagCase& c = GetParam();
  // Version 2 bodies apply only off NOR images.
  const size_t body_size = c.technology != 0 && c.version == 2 ? 52 : 12;
  qorv::fls::DownloadFile& file =
      code_file(c.technology, {nvm_region(c.region_size, c.header_at, c.version, c.records, body_size)});
  EXPECT_THAT(model_.get_nvm_tags(&file), ElementsAreArray(c.listed));
}

// In the first case tag 3 is listed for its erase mode 3, 4 needs no body, 7 has mode 1 and is
// left out, the second 4 is a repeat, and 6 ends the walk before 5. In version 2 tag 6 opens the
// list instead: the 4 and 1 before it don't count, 4, 11 and 1 after it do, and 13 ends the walk
// before 12. With the false length, 5 is still listed but 11 is not reached.
INSTANTIATE_TEST_SUITE_P(
    Tables, NvmTagTableTest,
    testing::Values(
        TagCase {"Version1ListsErasableOnesAndListsEachTagOnce", 0, 0x1000, kNorHeaderAt, 1,
                 {{3, 3}, {4}, {7, 1}, {4}, {6}, {5}}, {3, 4}},
        TagCase {"Version2CollectsFromTag6UntilTag13", 2, 0x41000, kHeaderAt, 2,
                 {{4}, {1, 3}, {6}, {4}, {11}, {1, 3}, {13}, {12}}, {4, 11, 1}},
        TagCase {"NorKeepsVersion1BodiesAndEndTagWhateverTheVersionWord", 0, 0x1000, kNorHeaderAt, 2,
                 {{2, 3}, {6}, {5}}, {2}},
        TagCase {"NandVersion1EndsAtTag6", 1, 0x41000, kHeaderAt, 1, {{10, 3}, {18}, {6}, {19}}, {10, 18}},
        TagCase {"FallbackHeaderInALargeRegion", 2, 0x41000, kFallbackHeaderAt, 1, {{5}, {6}}, {5}},
        TagCase {"PassedOverTagsAreNotListed", 0, 0x1000, kNorHeaderAt, 1,
                 {{14}, {15}, {16}, {17}, {0x0FFFFFFF}, {12}, {6}}, {12}},
        TagCase {"ErasableTagsWithAnotherEraseModeAreNotListed", 0, 0x1000, kNorHeaderAt, 1,
                 {{8, 2}, {9, 3}, {6}}, {9}},
        TagCase {"LengthBeyondTheRegionEndsTheWalk", 0, 0x1000, kNorHeaderAt, 1,
                 {{4}, {5, kNoBody, 0xFFFFFFF0}, {11}}, {4, 5}},
        TagCase {"TableWithoutEndTagStopsAtTheRegionEnd", 0, kNorHeaderAt + 12 + 8 * 3, kNorHeaderAt, 1,
                 {{4}, {5}, {11}}, {4, 5, 11}},
        TagCase {"BodyCutByTheRegionEndIsNotRead", 0, kNorHeaderAt + 12 + 8 + 8 + 4, kNorHeaderAt, 1,
                 {{4}, {3, 3}}, {4}},
        TagCase {"RegionTooSmallForTheHeader", 0, 0x400, kNorHeaderAt - 0x20, 1, {{4}, {6}}, {}}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST_F(NvmTagsTest, ZeroLengthRecordIsNotLookedAt) {
  // Length 0 with tag 4: not listed, and the walk does not spin on it.
  Bytes region = nvm_region(0x1000, kNorHeaderAt, 1, {{5}}, 12);
  // Written by hand because a Record with length 0 would get its own size. The offset skips the 12
  // byte header and the 8 bytes of tag 5, so this is the record directly after it.
  put32(region, kNorHeaderAt + 12 + 8, 0);
  put32(region, kNorHeaderAt + 12 + 8 + 4, 4);
  qorv::fls::DownloadFile& file = code_file(0, {region});
  EXPECT_THAT(model_.get_nvm_tags(&file), ElementsAreArray({5u}));
}

// The table is valid apart from the magic, so an empty result shows that the magic is checked
// before records are read.
TEST_F(NvmTagsTest, WrongMagicGivesNoTags) {
  Bytes region = nvm_region(0x1000, kNorHeaderAt, 1, {{4}, {6}}, 12);
  put32(region, kNorHeaderAt, kMagic + 1);
  qorv::fls::DownloadFile& file = code_file(0, {region});
  EXPECT_TRUE(model_.get_nvm_tags(&file).empty());
}

// Both regions hold a complete table. The result 5 without 4 shows that the tables are not merged
// and that the first one isn't preferred.
TEST_F(NvmTagsTest, TheRecordsComeFromTheLastRegion) {
  const Bytes first = nvm_region(0x1000, kNorHeaderAt, 1, {{4}, {6}}, 12);
  const Bytes last = nvm_region(0x1000, kNorHeaderAt, 1, {{5}, {6}}, 12);
  qorv::fls::DownloadFile& file = code_file(0, {first, last});
  EXPECT_THAT(model_.get_nvm_tags(&file), ElementsAreArray({5u}));
}

// Tag 0 has a body, so reaching tag 4 proves that an unknown record is skipped by its length and
// not by the size of a head.
TEST_F(NvmTagsTest, UnknownTagsAreReportedAndPassedOver) {
  qorv::fls::DownloadFile& file = code_file(0, {nvm_region(0x1000, kNorHeaderAt, 1, {{20}, {0, 3}, {4}, {6}}, 12)});
  model_.set_verbosity(1);
  CaptureCout out;
  EXPECT_THAT(model_.get_nvm_tags(&file), ElementsAreArray({4u}));
  EXPECT_EQ(out.text(), "Unknown NVM tag: 20\nUnknown NVM tag: 0\n");
}

// Counts the listed tags; the end tag 6 is not among them, which leaves 2 for the three records.
TEST_F(NvmTagsTest, DetailOutputCountsTheTags) {
  qorv::fls::DownloadFile& file = code_file(0, {nvm_region(0x1000, kNorHeaderAt, 1, {{4}, {5}, {6}}, 12)});
  model_.set_verbosity(2);
  CaptureCout out;
  model_.get_nvm_tags(&file);
  EXPECT_EQ(out.text(), "\nqorv::fls::FlsFile::get_nvm_tags Found 2 NVM tags in modem.fls\n");
}

// The second file has no regions, which would give an empty list if its class were right. The
// class check must therefore come before the regions are looked at.
TEST_F(NvmTagsTest, RefusesAMissingOrNonCodeFile) {
  EXPECT_THAT(error_of([&] { model_.get_nvm_tags(nullptr); }), EndsWith(" -  No file provided"));
  qorv::fls::DownloadFile& file = code_file(0, {});
  file.memory_class = qorv::fls::class_by_code(qorv::fls::MEMORY_CLASS_CUST);
  const std::string error = error_of([&] { model_.get_nvm_tags(&file); });
  EXPECT_EQ(error.rfind("FlsFile:", 0), 0u) << error;
  EXPECT_THAT(error, EndsWith(" - modem.fls is not a CODE class"));
}

// There is no last region to take records from, and this has to give an empty result, not an
// error.
TEST_F(NvmTagsTest, ACodeFileWithoutRegionsHasNoTags) {
  qorv::fls::DownloadFile& file = code_file(0, {});
  EXPECT_TRUE(model_.get_nvm_tags(&file).empty());
}

}  // namespace
