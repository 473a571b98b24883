// Generation of a download file's security pack from the image model,
// checked with the test-only reader at the format's table offsets.
#include "SecPackGenerator.h"

#include "Crypto.h"
#include "Fls2Parser.h"
#include "FlsMetaFile.h"
#include "SecPack.h"
#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "sec_pack_oracle.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::contents_of;
using k270test::CaptureCout;
using k270test::error_of;
using k270test::LoadMapEntry;
using k270test::pattern;
using k270test::SecPackOracle;
using qorv::fls::DownloadFile;
using qorv::fls::FlsMetaFile;
using qorv::fls::generate_sec_pack;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;
using qorv::fls::Partition;

// The helpers are public because the arrange functions of FailureCase, which are not members, call
// them on the fixture.
class SecPackGeneratorTest : public testing::Test {
 public:
  SecPackGeneratorTest() : image_(folder_ / "image.fls") {
    k270test::write_bytes(image_, Bytes(64, 0));
    model_.path = image_;
  }

  // The model owns the area. It sits behind a unique_ptr, so the returned pointer stays valid when
  // more areas are added, and regions can keep it.
  MemoryArea* add_area(uint64_t start, uint64_t length, uint32_t class_code, const std::string& tag = "") {
    model_.memory_map.push_back(std::make_unique<MemoryArea>(class_code));
    MemoryArea* area = model_.memory_map.back().get();
    area->start = start;
    area->length = length;
    area->tag = tag;
    return area;
  }

  // A download file with an empty sec pack.
  DownloadFile& add_download(const std::string& name, uint32_t class_code) {
    // Offset and size 0 give a sec pack of size 0, which the generator treats as empty. The
    // reference returned below survives later additions, as the vector holds pointers.
    model_.download_files.push_back(std::make_unique<DownloadFile>(image_, 0, 0));
    DownloadFile& file = *model_.download_files.back();
    file.name = name;
    file.memory_class = qorv::fls::class_by_code(class_code);
    // A name the generator would not produce, so a test can tell whether the pack was renamed.
    file.sec_pack.set_name("old_SecureBlock.bin");
    return file;
  }

  // Regions are named r0, r1 and so on by their place in the file. The size is only set, with no
  // data behind it; a null area stands for a region without one.
  MemoryRegion& add_region(DownloadFile& file, uint64_t size, MemoryArea* area, qorv::fls::OptionList options = {}) {
    file.regions.push_back(std::make_unique<MemoryRegion>(image_, "r" + std::to_string(file.regions.size()), 0, 0));
    MemoryRegion& region = *file.regions.back();
    region.set_size(size);
    region.set_area(area);
    region.options = std::move(options);
    return region;
  }

  // Each field gets a different offset from base, so two swapped fields show up as wrong numbers.
  // With base 0x200 the start block is 0x201 and the load address 0x209.
  void add_partition(uint32_t id, uint64_t base) {
    auto partition = std::make_unique<Partition>();
    partition->id = id;
    partition->start_block = base + 1;
    partition->end_block = base + 2;
    partition->max_blocks_in_sub_partition = base + 3;
    partition->start_reservoir_block = base + 4;
    partition->end_reservoir_block = base + 5;
    partition->image_type = base + 6;
    partition->options = base + 7;
    partition->reserved = static_cast<uint32_t>(base + 8);
    partition->load_address = base + 9;
    model_.partitions.push_back(std::move(partition));
  }

  static SecPackOracle pack_of(DownloadFile& file) { return SecPackOracle(contents_of(file.sec_pack)); }

 protected:

  // folder_ must stay declared before image_: members are initialized in this order, and the
  // constructor builds image_ from folder_.
  k270test::TempFolder folder_;
  std::string image_;
  FlsMetaFile model_;
};

TEST_F(SecPackGeneratorTest, AnEmptyPackGetsTheConstantsTheClassAndEveryRegion) {
  // This file only takes place 0 in the model, so that the file under test gets ID1 in its pack
  // name.
  add_download("boot.fls", qorv::fls::MEMORY_CLASS_PSI);
  DownloadFile& code = add_download("modem.fls", qorv::fls::MEMORY_CLASS_CODE);
  MemoryArea* area = add_area(0x60000000, 0x200000, 4);
  // The two options end up in one flags word: 0x10000 and 0x4 give 0x10004.
  add_region(code, 0x1234, area, {0x10000, 0x4});
  add_region(code, 0x20, nullptr);
  model_.set_verbosity(1);

  CaptureCout out;
  generate_sec_pack(model_, code);

  // At verbosity 1 this one line is all that may be printed.
  EXPECT_EQ(out.text(), " [SecPack] Generating empty modem.fls_ID1_CODE_SecureBlock.bin\n");
  EXPECT_EQ(code.sec_pack.name(), "modem.fls_ID1_CODE_SecureBlock.bin");
  const SecPackOracle pack = pack_of(code);
  ASSERT_EQ(pack.bytes.size(), SecPackOracle::kSize);
  EXPECT_EQ(pack.type(), 4u);
  EXPECT_EQ(pack.boot_core_version(), 0x20000u);
  EXPECT_EQ(pack.ebl_version(), 0x20000u);
  EXPECT_EQ(pack.load_magic(), 0x1FEDABEu);
  EXPECT_EQ(pack.load_map(0), (LoadMapEntry{0x60000000, 0x200000, 0x1234, 0x10004}));
  EXPECT_EQ(pack.load_map(1), (LoadMapEntry{0, 0, 0x20, 0})) << "a region without an area";
  // Only as many entries as there are regions are filled; the other six of the eight stay zero.
  for (size_t j = 2; j < 8; ++j) EXPECT_EQ(pack.load_map(j), (LoadMapEntry{0, 0, 0, 0})) << j;
  // No partitions in the model: the table stays zero.
  EXPECT_EQ(pack.partition_marker(), 0u);
  EXPECT_EQ(pack.partition_word(0, 0), 0u);
  EXPECT_EQ(pack.use_alternate_partition(), 0u);
  // The hash is compared with one computed from the finished pack, so it must be taken after the
  // last field is written.
  EXPECT_EQ(code.sec_pack.hashes[qorv::HASH_XOR16], qorv::fls::xor16_text(k270test::xor16_of(pack.bytes)));
}

// The pack is filled with a pattern, so a byte that the generator clears or overwrites differs
// from the original.
TEST_F(SecPackGeneratorTest, AnExistingPackKeepsEveryByteTheModelHasNoSayIn) {
  // The pack lies in the image file at offset 100, as a reader leaves it.
  const Bytes original = pattern(2048, 0x41);
  Bytes image(100 + original.size(), 0);
  std::copy(original.begin(), original.end(), image.begin() + 100);
  k270test::write_bytes(image_, image);
  // No name is given to this file, and the pack name expected below begins with the image's file
  // name. The size 2048 appears in the output as 0x00000800.
  model_.download_files.push_back(std::make_unique<DownloadFile>(image_, 100, 2048));
  DownloadFile& file = *model_.download_files.back();
  file.memory_class = qorv::fls::class_by_code(qorv::fls::MEMORY_CLASS_CUST);
  add_region(file, 0x80, add_area(0x2000, 0x100, 5));
  model_.set_verbosity(1);

  CaptureCout out;
  generate_sec_pack(model_, file);

  EXPECT_EQ(out.text(), " [SecPack] Overwriting image.fls_ID0_CUST_SecureBlock.bin (Size: 0x00000800)\n");
  const SecPackOracle pack = pack_of(file);
  EXPECT_EQ(pack.type(), 5u);
  EXPECT_EQ(pack.load_map(0), (LoadMapEntry{0x2000, 0x100, 0x80, 0}));
  for (size_t at = 0; at < SecPackOracle::kSize; ++at) {
    // With one region only the type word and the 16 bytes of entry 0 may change. The versions and
    // the load magic, which an empty pack gets as constants, are left alone here, as are entries 1
    // to 7 and the partition table.
    const bool written = (at >= SecPackOracle::kType && at < SecPackOracle::kType + 4) ||
                         (at >= SecPackOracle::kLoadMap && at < SecPackOracle::kLoadMap + 16);
    if (!written) {
      ASSERT_EQ(pack.bytes[at], original[at]) << "byte " << at;
    }
  }
  EXPECT_FALSE(file.sec_pack.data().empty()) << "held in memory from now on";
}

TEST_F(SecPackGeneratorTest, ThePartitionTableTakesTheLow32BitsOfTheModel) {
  DownloadFile& file = add_download("nand.fls", qorv::fls::MEMORY_CLASS_CODE);
  // A patterned pack instead of an empty one lets the test see that slots beyond the model's
  // partitions are not cleared.
  file.sec_pack.store(pattern(2048, 0x11), 0);
  const SecPackOracle before = pack_of(file);
  // The marker is wider than 32 bits: 0x50000ABCD loses its upper 5 and is stored as 0x0000ABCD.
  model_.partition_marker = 0x50000ABCDull;
  // The base also exceeds 32 bits, so the start block 0x100000101 must arrive as 0x101. The second
  // partition has a small base and shows the plain case.
  add_partition(7, 0x100000100ull);
  add_partition(9, 0x200);
  model_.set_verbosity(2);

  CaptureCout out;
  generate_sec_pack(model_, file);

  // Verbosity 2 prints other lines too, so the text is searched and not compared whole.
  EXPECT_NE(out.text().find(" [SecPack] Creating Partition table (0x0000ABCD)...\n"), std::string::npos);
  const SecPackOracle pack = pack_of(file);
  EXPECT_EQ(pack.partition_marker(), 0xABCDu);
  // ID, StartBlock, EndBlock, MaxBlocksInSubPartition, StartReservoirBlock,
  // EndReservoirBlock, ImageType, Options, Reserved.
  const uint32_t first[] = {7, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};
  const uint32_t second[] = {9, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x208};
  // A partition takes nine words in the table. Slot 2 has no partition in the model and must equal
  // the snapshot taken before.
  for (size_t w = 0; w < 9; ++w) {
    EXPECT_EQ(pack.partition_word(0, w), first[w]) << "word " << w;
    EXPECT_EQ(pack.partition_word(1, w), second[w]) << "word " << w;
    EXPECT_EQ(pack.partition_word(2, w), before.partition_word(2, w)) << "word " << w;
  }
  // The load address is not among the nine words but in a list of its own with one word per
  // partition: 0x100000100 + 9 is stored as 0x109.
  EXPECT_EQ(pack.load_addr_to_partition(0), 0x109u);
  EXPECT_EQ(pack.load_addr_to_partition(1), 0x209u);
  EXPECT_EQ(pack.load_addr_to_partition(2), before.load_addr_to_partition(2)) << "beyond the partitions";
}

// In detail, null means that no line about a partition ID may be printed.
struct TagCase {
  const char* name;
  std::string first_tag;
  std::string second_tag;
  uint8_t alternate;
  uint32_t partition_id;
  const char* detail;
};

class AlternatePartitionTest : public SecPackGeneratorTest, public testing::WithParamInterface<TagCase> {};

// The part after '#' in the tag of region 0's area is the partition ID, read as hexadecimal. With
// it the alternate flag is set to 1 and the ID is written; without it both fields keep what the
// pack had.
TEST_P(AlternatePartitionTest, TheFirstRegionsAreaTagDecides) {
  const TagCase& c = GetParam();
  DownloadFile& file = add_download("code.fls", qorv::fls::MEMORY_CLASS_CODE);
  Bytes existing(2048, 0);
  // A nonzero ID put in beforehand shows whether the field was left alone or reset to zero.
  k270test::put32(existing, SecPackOracle::kPartitionId, 0x77);
  file.sec_pack.store(existing, 0);
  add_region(file, 0x10, add_area(0x1000, 0x100, 4, c.first_tag));
  add_region(file, 0x10, add_area(0x2000, 0x100, 4, c.second_tag));
  model_.set_verbosity(2);

  CaptureCout out;
  generate_sec_pack(model_, file);

  const SecPackOracle pack = pack_of(file);
  EXPECT_EQ(pack.use_alternate_partition(), c.alternate);
  EXPECT_EQ(pack.partition_id(), c.partition_id);
  const bool logged = out.text().find(" [SecPack] Use Partition ID #") != std::string::npos;
  EXPECT_EQ(logged, c.detail != nullptr);
  if (c.detail != nullptr) {
    EXPECT_NE(out.text().find(c.detail), std::string::npos) << out.text();
  }
}

// In "CODE:1#5" the 1 before the hash has no effect on the ID. "CODE#1A" is stored as 0x1A but
// logged in decimal as 26. In the last case the second region's "#9" is ignored, so 0x77 remains.
INSTANTIATE_TEST_SUITE_P(
    Tags, AlternatePartitionTest,
    testing::Values(TagCase{"TagIdThenPartition", "CODE:1#5", "", 1, 5, " [SecPack] Use Partition ID #5\n"},
                    TagCase{"PartitionInHex", "CODE#1A", "", 1, 0x1A, " [SecPack] Use Partition ID #26\n"},
                    TagCase{"NoHashLeavesBoth", "CODE:1", "", 0, 0x77, nullptr},
                    TagCase{"PlainTag", "CODE", "", 0, 0x77, nullptr},
                    TagCase{"OnlyTheFirstRegionCounts", "CODE", "CODE:2#9", 0, 0x77, nullptr}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// The ID in the pack name is the file's place in the model. Without it both packs would be called
// the same, and a search by name could not tell them apart.
TEST_F(SecPackGeneratorTest, EquallyNamedFilesOfOneClassGetPacksOfTheirOwnName) {
  DownloadFile& first = add_download("modem.fls", qorv::fls::MEMORY_CLASS_CODE);
  DownloadFile& second = add_download("modem.fls", qorv::fls::MEMORY_CLASS_CODE);
  generate_sec_pack(model_, first);
  generate_sec_pack(model_, second);
  EXPECT_EQ(first.sec_pack.name(), "modem.fls_ID0_CODE_SecureBlock.bin");
  EXPECT_EQ(second.sec_pack.name(), "modem.fls_ID1_CODE_SecureBlock.bin");
  EXPECT_NE(model_.find(first.sec_pack.name()), model_.find(second.sec_pack.name()));
}

// The arrange function changes the model or the file so that generation fails, and error is a part
// of the message expected then.
struct FailureCase {
  const char* name;
  std::function<void(SecPackGeneratorTest&, DownloadFile&)> arrange;
  const char* error;
};

class SecPackGeneratorFailureTest : public SecPackGeneratorTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SecPackGeneratorFailureTest, FailsAndLeavesThePackFileAsItWas) {
  DownloadFile& file = add_download("code.fls", qorv::fls::MEMORY_CLASS_CODE);
  const Bytes original = pattern(2048, 5);
  file.sec_pack.store(original, 0);
  GetParam().arrange(*this, file);
  // The snapshot has to come after arrange, since ShortPackFile replaces the pack there.
  const Bytes before = contents_of(file.sec_pack);

  const std::string error = error_of([&] { generate_sec_pack(model_, file); });

  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  // Name and content must both be the old ones: a failure part way through may not leave a renamed
  // or half-written pack.
  EXPECT_EQ(file.sec_pack.name(), "old_SecureBlock.bin");
  EXPECT_EQ(contents_of(file.sec_pack), before);
}

// The limits are passed by exactly one: nine regions against eight load-map entries, and 29
// partitions against a table of 28. The indices 8 and 28 in the messages are the first ones that
// do not fit.
INSTANTIATE_TEST_SUITE_P(
    Failures, SecPackGeneratorFailureTest,
    testing::Values(
        FailureCase{"NineRegions",
                    [](SecPackGeneratorTest& test, DownloadFile& file) {
                      for (int j = 0; j < 9; ++j) test.add_region(file, 4, nullptr);
                    },
                    "Index 8 out of bounds for entry 'LoadMap'"},
        FailureCase{"TwentyNinePartitions",
                    [](SecPackGeneratorTest& test, DownloadFile&) {
                      for (uint32_t i = 0; i < 29; ++i) test.add_partition(i + 1, 0);
                    },
                    "Index 28 out of bounds for entry 'Partition'"},
        FailureCase{"ShortPackFile",
                    [](SecPackGeneratorTest&, DownloadFile& file) { file.sec_pack.store(pattern(100, 1), 0); },
                    "Input buffer not large enough for this memory map"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The stray file uses the same image path as the model but is not in its download_files, and that
// alone makes the generator refuse it.
TEST_F(SecPackGeneratorTest, AFileOutsideTheModelIsRefused) {
  DownloadFile stray(image_, 0, 0);
  EXPECT_NE(error_of([&] { generate_sec_pack(model_, stray); }).find("is not part of the flash file"),
            std::string::npos);
}

// The loader's road for an FLS2 image: a download file without a sec pack
// element gets a generated one, and the image saves and reads back with it.
TEST_F(SecPackGeneratorTest, AnFls2DownloadFileWithoutPackGetsOneThatSavesAndReadsBack) {
  k270test::Fls2Image image;
  image.memory_map({{0x1000, 0x100, 4, 0, "CODE"}}, 0, 0);
  image.toc({{0, 4, "code.fls"}, {1, 5, "cust.fls"}});
  image.download_data(0, 0, pattern(5, 0x10));
  // Only the first download file gets a sec pack element; the second has just its two data
  // elements.
  image.sec_pack(0, 4, {{0x1000, 0x100, 5, 0}});
  image.download_data(1, 0, pattern(0x30, 0x30));
  image.download_data(1, 1, pattern(0x11, 0x40));
  image.end();
  k270test::write_bytes(image_, image.bytes);
  // The constructor does the parsing and fills model_, so the files are there right after this
  // line.
  qorv::fls::Fls2Parser reader(model_, image_, 0);
  ASSERT_EQ(model_.download_files.size(), 2u);

  for (const auto& file : model_.download_files) {
    // An empty pack is the sign that the image had none. The first file's pack has a size and is
    // passed over.
    if (file->sec_pack.size() == 0) generate_sec_pack(model_, *file);
  }

  DownloadFile& cust = *model_.download_files[1];
  EXPECT_EQ(cust.sec_pack.name(), "cust.fls_ID1_CUST_SecureBlock.bin");
  const SecPackOracle pack = pack_of(cust);
  EXPECT_EQ(pack.type(), 5u);
  EXPECT_EQ(pack.boot_core_version(), 0x20000u);
  EXPECT_EQ(pack.ebl_version(), 0x20000u);
  EXPECT_EQ(pack.load_magic(), 0x1FEDABEu);
  // The used lengths are those of the two data elements, 0x30 and 0x11 bytes. There is no third
  // region, so entry 2 stays zero.
  EXPECT_EQ(pack.load_map(0).used, 0x30u);
  EXPECT_EQ(pack.load_map(1).used, 0x11u);
  EXPECT_EQ(pack.load_map(2).used, 0u);
  EXPECT_EQ(contents_of(model_.download_files[0]->sec_pack), image.sec_pack_body(4, {{0x1000, 0x100, 5, 0}}))
      << "a pack that was there stays untouched";

  const std::string saved = folder_ / "saved.fls";
  qorv::fls::Fls2Parser::save(model_, saved, 0);
  // A fresh model makes sure that the pack compared at the end comes from the saved file and not
  // from memory.
  FlsMetaFile again;
  qorv::fls::Fls2Parser second(again, saved, 0);
  ASSERT_EQ(again.download_files.size(), 2u);
  EXPECT_EQ(contents_of(again.download_files[1]->sec_pack), pack.bytes);
}

}  // namespace
