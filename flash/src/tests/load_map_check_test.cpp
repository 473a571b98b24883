// The load-map check of a download file: region sizes against the used and
// total lengths of its sec pack, read at the format's table offsets.
#include "DownloadFile.h"

#include "Crypto.h"
#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "sec_pack_oracle.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::contents_of;
using k270test::CaptureCout;
using k270test::error_of;
using k270test::LoadMapEntry;
using k270test::SecPackOracle;
using qorv::fls::DownloadFile;
using qorv::fls::MemoryRegion;

// Being nonzero, the offset puts filler bytes before the pack, so a read from the start of the
// image would not give the pack's own bytes.
constexpr size_t kPackOffset = 64;

// A download file whose pack lies in an image file at kPackOffset, as the
// FLS3 reader leaves it, with one region per load-map entry given.
class LoadMapCheckTest : public testing::Test {
 protected:
  // The two lists may differ in length: load_map fills entries of the pack, sizes creates regions.
  // Entries without a LoadMapEntry keep the pattern bytes. The returned reference is good until
  // the next call, which replaces file_.
  DownloadFile& make(const std::vector<LoadMapEntry>& load_map, const std::vector<uint64_t>& sizes) {
    pack_ = k270test::pattern(SecPackOracle::kSize, 3);
    for (size_t j = 0; j < load_map.size(); ++j) {
      // An entry is 16 bytes: start, total, used and flags, four bytes each. The used length of
      // entry 1 therefore lies at kLoadMap + 16 + 8.
      const size_t at = SecPackOracle::kLoadMap + 16 * j;
      k270test::put32(pack_, at, load_map[j].start);
      k270test::put32(pack_, at + 4, load_map[j].total);
      k270test::put32(pack_, at + 8, load_map[j].used);
      k270test::put32(pack_, at + 12, load_map[j].flags);
    }
    Bytes image(kPackOffset + pack_.size(), 0xEE);
    std::copy(pack_.begin(), pack_.end(), image.begin() + kPackOffset);
    image_ = folder_ / "image.fls3";
    k270test::write_bytes(image_, image);
    file_ = std::make_unique<DownloadFile>(image_, kPackOffset, SecPackOracle::kSize);
    for (size_t j = 0; j < sizes.size(); ++j) {
      // The length under test comes from set_size alone and has no bytes behind it in the image,
      // which is how a region of 0x100000080 bytes can be tested with a small file.
      file_->regions.push_back(std::make_unique<MemoryRegion>(image_, "region" + std::to_string(j) + ".bin", 0, 0));
      file_->regions.back()->set_size(sizes[j]);
    }
    return *file_;
  }

  // Reads the pack again on each call, so a call after the check sees what the check stored.
  SecPackOracle pack() { return SecPackOracle(contents_of(file_->sec_pack)); }

  k270test::TempFolder folder_;
  std::string image_;
  // The pack as it was built, before any repair. Tests derive the expected bytes from it, so it
  // must not be changed after make().
  Bytes pack_;
  std::unique_ptr<DownloadFile> file_;
};

struct CheckCase {
  const char* name;
  uint32_t used;
  uint32_t total;
  uint64_t size;
  const char* output;  // what standard output gets
  const char* error;   // null: no error
};

class LoadMapCheckTableTest : public LoadMapCheckTest, public testing::WithParamInterface<CheckCase> {};

// Region 1 is the one under test; region 0 always matches.
TEST_P(LoadMapCheckTableTest, RepairsUsedLengthOrRefusesARegionTooLarge) {
  const CheckCase& c = GetParam();
  // Region 0 has used length 0x10 and size 0x10, so output, error or repair can only come from
  // region 1.
  DownloadFile& file = make({{0x1000, 0x100, 0x10, 1}, {0x2000, c.total, c.used, 2}}, {0x10, c.size});
  CaptureCout out;
  // The check runs once in either branch: under error_of when an error is expected, else directly,
  // where an unexpected exception fails the test.
  const std::string error = c.error != nullptr ? error_of([&] { file.check_load_map(); }) : std::string();
  if (c.error == nullptr) file.check_load_map();

  EXPECT_EQ(out.text(), c.output);
  if (c.error != nullptr) {
    // The line number is the source's own; the unit and the text are fixed.
    EXPECT_EQ(error.rfind("FlsMetaFile:", 0), 0u) << error;
    // Cuts off the "FlsMetaFile:<line> - " prefix; the 3 is the length of " - ". Without that
    // separator the whole text is compared, so the failure message shows it.
    const std::string::size_type dash = error.find(" - ");
    EXPECT_EQ(dash == std::string::npos ? error : error.substr(dash + 3), c.error);
  }
  // A size equal to the used length needs no repair, and a refused region gets none. In both cases
  // the pack must stay as it was built.
  const bool repaired = c.error == nullptr && c.size != c.used;
  EXPECT_EQ(file.sec_pack.data().empty(), !repaired) << "the pack file is stored only after a repair";
  Bytes expected = pack_;
  // Only the used length of entry 1 may change. For SmallerThanUsed the word 0x80 becomes 0x40 and
  // every other byte stays.
  if (repaired) k270test::put32(expected, SecPackOracle::kLoadMap + 16 + 8, static_cast<uint32_t>(c.size));
  EXPECT_EQ(pack().bytes, expected);
  if (repaired) {
    // The stored hash must cover the repaired bytes, not those read from the image.
    EXPECT_EQ(file.sec_pack.hashes[qorv::HASH_XOR16], qorv::fls::xor16_text(k270test::xor16_of(expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadMapCheckTableTest,
    testing::Values(
        CheckCase{"SizeEqualsUsed", 0x80, 0x100, 0x80, "", nullptr},
        CheckCase{"SmallerThanUsed", 0x80, 0x100, 0x40,
                  "Warning: Download element length mismatch in SecPack:\n"
                  "   Updating SecPack (region1.bin) LoadMap[1].UsedLength (0x00000080 -> 0x00000040)\n",
                  nullptr},
        CheckCase{"LargerThanUsedUpToTotal", 0x80, 0x100, 0x100,
                  "Warning: Download element length mismatch in SecPack:\n"
                  "   Updating SecPack (region1.bin) LoadMap[1].UsedLength (0x00000080 -> 0x00000100)\n",
                  nullptr},
        CheckCase{"EmptyRegion", 0x80, 0x100, 0,
                  "Warning: Download element length mismatch in SecPack:\n"
                  "   Updating SecPack (region1.bin) LoadMap[1].UsedLength (0x00000080 -> 0x00000000)\n",
                  nullptr},
        CheckCase{"LargerThanTotal", 0x80, 0x100, 0x101, "",
                  "region1.bin LoadMap[0x00000001]: \n"
                  "         UsedLength(0x00000101) is larger than TotalLength(0x00000100)"},
        // 64-bit sizes are compared whole, not cut to the field's 32 bits.
        CheckCase{"BeyondFourGigabytes", 0x80, 0xFFFFFFFF, 0x100000080ull, "",
                  "region1.bin LoadMap[0x00000001]: \n"
                  "         UsedLength(0x100000080) is larger than TotalLength(0xFFFFFFFF)"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The load map has a used length of 0x10 here, but the check goes by the regions, so an entry
// without a region is neither reported nor cleared.
TEST_F(LoadMapCheckTest, NoRegionsLeaveThePackUntouched) {
  DownloadFile& file = make({{0x1000, 0x100, 0x10, 1}}, {});
  CaptureCout out;
  file.check_load_map();
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(file.sec_pack.data().empty());
}

// Regions 0 and 1 need a repair, region 2 already matches. If the second repair started again from
// the image's bytes, entry 0 would fall back from 0x11 to 1.
TEST_F(LoadMapCheckTest, EveryRepairIsKeptForTheNextRegion) {
  DownloadFile& file = make({{0, 0x100, 1, 0}, {0, 0x100, 2, 0}, {0, 0x100, 3, 0}}, {0x11, 0x22, 3});
  CaptureCout out;
  file.check_load_map();
  EXPECT_EQ(pack().load_map(0).used, 0x11u);
  EXPECT_EQ(pack().load_map(1).used, 0x22u);
  EXPECT_EQ(pack().load_map(2).used, 3u);
}

// Region 1 has 0x20 bytes against a total of 0x10 and stops the check. Entry 0 is already 0x11 by
// then, and entry 2 keeps its 3 although 0x33 would fit its total.
TEST_F(LoadMapCheckTest, AFailingRegionKeepsTheRepairsBeforeItAndSkipsTheOnesAfter) {
  DownloadFile& file = make({{0, 0x100, 1, 0}, {0, 0x10, 0x10, 0}, {0, 0x100, 3, 0}}, {0x11, 0x20, 0x33});
  CaptureCout out;
  EXPECT_FALSE(error_of([&] { file.check_load_map(); }).empty());
  EXPECT_EQ(pack().load_map(0).used, 0x11u);
  EXPECT_EQ(pack().load_map(1).used, 0x10u);
  EXPECT_EQ(pack().load_map(2).used, 3u);
}

// The load map has eight entries, so the region with index 8 has none. The first eight sizes
// differ from the used length 1 and stay below the total 0x1000, so each of them is repaired
// before the failure.
TEST_F(LoadMapCheckTest, NineRegionsFailAtTheNinthAfterRepairingTheEight) {
  std::vector<LoadMapEntry> load_map;
  std::vector<uint64_t> sizes;
  for (uint32_t j = 0; j < 8; ++j) {
    load_map.push_back({0, 0x1000, 1, 0});
    sizes.push_back(0x100 + j);
  }
  sizes.push_back(4);
  DownloadFile& file = make(load_map, sizes);
  CaptureCout out;
  const std::string error = error_of([&] { file.check_load_map(); });
  EXPECT_NE(error.find("Index 8 out of bounds for entry 'LoadMap'"), std::string::npos) << error;
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(pack().load_map(j).used, 0x100 + j) << j;
  EXPECT_EQ(pack().load_magic(), k270test::get32(pack_, SecPackOracle::kLoadMagic)) << "nothing past the load map";
}

TEST_F(LoadMapCheckTest, APackShorterThanTheRecordFailsTheBufferRead) {
  DownloadFile& file = make({}, {0x10});
  // Replaces the pack from the image with 100 bytes held in memory, too few for the record.
  file.sec_pack.store(Bytes(100, 0), 0);
  const std::string error = error_of([&] { file.check_load_map(); });
  EXPECT_NE(error.find("Input buffer not large enough for this memory map"), std::string::npos) << error;
}

// Regions without a memory area (NAND-bin prefixes) get TotalLength 0 from
// the generator; the check must not refuse what the generator itself wrote.
TEST_F(LoadMapCheckTest, AZeroTotalBoundsOnlyARegionThatHasAnArea) {
  // Both regions are larger than their total of 0. Only region 1 gets an area, so it alone is
  // refused, while region 0 has its used length raised to 0x20.
  DownloadFile& file = make({{0, 0, 0, 0}, {0, 0, 0, 0}}, {0x20, 0x20});
  qorv::fls::MemoryArea area(qorv::fls::MEMORY_CLASS_CODE);
  // The region is given the address of a local object, so area has to stay alive until the check
  // has run.
  file.regions[1]->set_area(&area);
  CaptureCout out;
  const std::string error = error_of([&] { file.check_load_map(); });
  EXPECT_NE(error.find("region1.bin LoadMap[0x00000001]"), std::string::npos) << error;
  EXPECT_EQ(pack().load_map(0).used, 0x20u) << "the area-less region is repaired";
  EXPECT_EQ(pack().load_map(1).used, 0u);
}

}  // namespace
