/*
 * Builds images in memory, writes them into a temporary folder, runs Fls2Parser over them and
 * checks the FlsMetaFile it fills. Parsing happens in the parser's constructor, so a refused image
 * shows as an exception from there. The fixture's load does these steps and leaves the path and
 * the model as members for the test bodies. Intact images are checked field by field, and damaged
 * ones run through the same load from a table of builders and expected error texts.
 */
#include "Fls2Parser.h"

#include "Crypto.h"
#include "FlsPlatformTable.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "fls2_samples.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::contents_of;
using k270test::error_of;
using k270test::Fls2Image;
using k270test::pattern;
using k270test::TempFolder;
using k270test::text_bytes;
using k270test::xor16_of;
using qorv::fls::DownloadFile;
using qorv::fls::Fls2Parser;
using qorv::fls::FlsMetaFile;
using qorv::fls::MemoryRegion;

// Gives the text form in which the model stores a 16-bit checksum: upper-case hex with at least
// four digits, so 0x5 becomes 0x0005. The longest 32-bit value needs 11 characters with the
// terminator, which fits the buffer.
std::string hash_text(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

class Fls2ReaderTest : public testing::Test {
 protected:
  // Writes the bytes as a file and reads it into model_.
  void load(const Bytes& bytes, const std::string& name = "image.fls") {
    // The model is not reset here, so a test should load one image only; a second would be read
    // into a model that is already filled.
    path_ = folder_ / name;
    k270test::write_bytes(path_, bytes);
    // The parser may go at the end of this function, because the result lives in model_. The last
    // argument is the verbosity, and 0 leaves out the element details.
    Fls2Parser parser(model_, path_, 0);
  }
  std::string load_error(const Bytes& bytes) {
    // Returns the text of the runtime error. If the image is accepted, error_of records a test
    // failure and returns an empty string.
    return error_of([&] { load(bytes); });
  }

  // Members are destroyed in reverse order, so folder_ outlives model_, whose files are ranges of
  // the image written there.
  TempFolder folder_;
  std::string path_;
  FlsMetaFile model_;
};

TEST_F(Fls2ReaderTest, AMinimalImageGivesAnEmptyFls2Model) {
  // Only the header element and the end marker, 52 bytes.
  Fls2Image image;
  image.end();
  load(image.bytes);
  EXPECT_EQ(model_.file_type, 2);
  EXPECT_EQ(model_.path, path_);
  EXPECT_FALSE(model_.creation_date.empty());
  EXPECT_TRUE(model_.download_files.empty());
  EXPECT_TRUE(model_.memory_map.empty());
  EXPECT_TRUE(model_.meta_files.empty() && model_.boot_files.empty());
}

TEST_F(Fls2ReaderTest, PlatformMemoryMapAndPartitionsReachTheModel) {
  load(k270test::full_image().bytes);
  // The expected name comes from the platform table, so a renamed platform does not break this
  // test.
  EXPECT_EQ(model_.chip_name, qorv::fls::platform_name(3));
  EXPECT_EQ(model_.chip_version, "Not Specified");
  EXPECT_EQ(model_.technology, 1u);
  EXPECT_EQ(model_.system_size, 0x4000000u);
  EXPECT_EQ(model_.boot_speed, 921600u);
  EXPECT_EQ(model_.flash_start_address, 0x40000000u);
  EXPECT_EQ(model_.sw_version_string_location, 0x1234u);

  // Entries without length or tag add nothing; the sec pack's unmatched
  // load map entry adds a "Not Used" area at the end.
  ASSERT_EQ(model_.memory_map.size(), 3u);
  EXPECT_EQ(model_.memory_map[0]->tag, "CODE");
  EXPECT_EQ(model_.memory_map[0]->memory_class.code, 4u);
  EXPECT_EQ(model_.memory_map[0]->start, 0x1000u);
  EXPECT_EQ(model_.memory_map[0]->length, 0x100u);
  EXPECT_EQ(model_.memory_map[0]->options, qorv::fls::OptionList({0x10000}));
  EXPECT_EQ(model_.memory_map[1]->tag, "CUST");
  EXPECT_EQ(model_.memory_map[2]->memory_class.code, 20u);
  EXPECT_EQ(model_.memory_map[2]->start, 0x3000u);
  EXPECT_EQ(model_.memory_map[2]->length, 0x40u);

  EXPECT_EQ(model_.partition_marker, 0xABCDu);
  ASSERT_EQ(model_.partitions.size(), 2u);
  const qorv::fls::Partition& first = *model_.partitions[0];
  // The ten expected values all differ, so two fields swapped by the reader cannot cancel out.
  EXPECT_EQ(std::vector<uint64_t>({first.id, first.start_block, first.end_block, first.max_blocks_in_sub_partition,
                                   first.start_reservoir_block, first.end_reservoir_block, first.image_type,
                                   first.options, first.reserved, first.load_address}),
            std::vector<uint64_t>({7, 1, 2, 3, 4, 5, 6, 8, 9, 0x100}));
  // Only Reserved set is still a partition, with the load address of its slot.
  EXPECT_EQ(model_.partitions[1]->reserved, 1u);
  EXPECT_EQ(model_.partitions[1]->load_address, 0x200u);
}

TEST_F(Fls2ReaderTest, DownloadFilesGetTheirRegionsSecPacksAndNames) {
  Fls2Image image = k270test::full_image();
  load(image.bytes);
  ASSERT_EQ(model_.download_files.size(), 2u);
  DownloadFile& code = *model_.download_files[0];
  EXPECT_EQ(code.name, "modem_code.fls");  // folder parts of either kind dropped
  EXPECT_EQ(code.memory_class.code, 4u);
  ASSERT_EQ(code.regions.size(), 2u);
  MemoryRegion& odd = *code.regions[0];
  EXPECT_EQ(odd.name(), "modem_code.fls_ID0_CODE_LoadMap0.bin");
  // Five bytes leave one byte in the last checksum word, so the hash below also covers the zero
  // padding.
  EXPECT_EQ(contents_of(odd), pattern(5, 0x10));
  EXPECT_EQ(odd.hashes[qorv::HASH_XOR16], hash_text(xor16_of(pattern(5, 0x10))));
  EXPECT_EQ(odd.options, qorv::fls::OptionList({0x10000}));
  // Pointer equality is meant: the region refers to the entry in the memory map and not to a copy
  // with the same values.
  EXPECT_EQ(odd.area(), model_.memory_map[0].get());
  EXPECT_EQ(code.regions[1]->name(), "modem_code.fls_ID0_CODE_LoadMap1.bin");
  EXPECT_EQ(contents_of(*code.regions[1]), pattern(8, 0x20));
  // The second load map entry had no match in the memory map, so its region points to the area
  // that was added for it.
  EXPECT_EQ(code.regions[1]->area(), model_.memory_map[2].get());

  EXPECT_EQ(code.sec_pack.name(), "modem_code.fls_ID0_CODE_SecureBlock.bin");
  // Builds the pack again as the expected value. The arguments must equal those used for the full
  // image, or the comparison of contents fails.
  const Bytes pack = image.sec_pack_body(4, {{0x1000, 0x100, 5, 0x10000}, {0x3000, 0x40, 8, 0}});
  EXPECT_EQ(contents_of(code.sec_pack), pack);
  EXPECT_EQ(code.sec_pack.hashes[qorv::HASH_XOR16], hash_text(xor16_of(pack)));
  EXPECT_EQ(code.sec_pack.memory_class.code, 4u);

  DownloadFile& cust = *model_.download_files[1];
  EXPECT_EQ(cust.name, "cust.bin");
  ASSERT_EQ(cust.regions.size(), 1u);
  EXPECT_EQ(cust.regions[0]->name(), "cust.bin_ID1_CUST_LoadMap0.bin");
  EXPECT_EQ(cust.regions[0]->area(), model_.memory_map[1].get());
}

TEST_F(Fls2ReaderTest, InjectedFilesAndVersionTextsBecomeBootAndMetaFiles) {
  load(k270test::full_image().bytes);
  ASSERT_EQ(model_.boot_files.size(), 1u);
  EXPECT_EQ(model_.boot_files[0]->name(), "inj_PSI.bin");
  EXPECT_EQ(model_.boot_files[0]->memory_class.code, 1u);
  EXPECT_EQ(contents_of(*model_.boot_files[0]), text_bytes("PSI-IMAGE"));
  EXPECT_EQ(model_.boot_files[0]->hashes[qorv::HASH_XOR16], hash_text(xor16_of(text_bytes("PSI-IMAGE"))));
  ASSERT_EQ(model_.meta_files.size(), 2u);
  EXPECT_EQ(model_.meta_files[0]->name(), "modem_code.fls_ID0_CODE_inj_version.txt");
  EXPECT_EQ(model_.meta_files[0]->memory_class.code, 4u);  // the class of download file 0
  EXPECT_EQ(contents_of(*model_.meta_files[0]), text_bytes("1.0.7"));
  EXPECT_EQ(model_.meta_files[1]->name(), "inj_PSI_ver.txt");
  // A version text for the injected image takes class 1, like the boot file itself, and not the
  // class of a download file.
  EXPECT_EQ(model_.meta_files[1]->memory_class.code, 1u);
}

TEST_F(Fls2ReaderTest, VersionTextsOfSeveralDownloadFilesGetNamesOfTheirOwn) {
  Fls2Image image;
  // Both files have the same name and class, so only the ID part can keep the two text names
  // apart.
  image.toc({{0, 4, "modem.fls"}, {1, 4, "modem.fls"}});
  image.version_data(20, 0, text_bytes("first"));
  image.version_data(20, 1, text_bytes("second"));
  image.end();
  load(image.bytes);
  ASSERT_EQ(model_.meta_files.size(), 2u);
  EXPECT_EQ(model_.meta_files[0]->name(), "modem.fls_ID0_CODE_inj_version.txt");
  EXPECT_EQ(model_.meta_files[1]->name(), "modem.fls_ID1_CODE_inj_version.txt");
  // With equal names, a lookup by name could reach only one of the two texts.
  EXPECT_EQ(model_.find(model_.meta_files[1]->name()), model_.meta_files[1].get());
}

// data is a std::string because the cases contain NULs; size is the length the text must have in
// the model.
struct VersionCase {
  std::string data;
  uint64_t size;
};
class VersionTextTest : public Fls2ReaderTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTextTest, TheTextEndsAtTheFirstNulOfItsLastFourBytes) {
  Fls2Image image;
  // Bytes before the data are NULs, which a search outside the text would find.
  image.version_data(20, 0, text_bytes(GetParam().data));
  image.end();
  load(image.bytes);
  ASSERT_EQ(model_.meta_files.size(), 1u);
  EXPECT_EQ(model_.meta_files[0]->size(), GetParam().size);
}

// In the first case the last four of 5 bytes are 1, dot, 0 and NUL, so the text ends at 4. Without
// a NUL the whole length counts, and of several NULs the first one decides, as in x NUL y z, which
// gives 1. Texts shorter than four bytes have a shorter range to search. The explicit lengths keep
// the NULs, which would end a plain literal.
INSTANTIATE_TEST_SUITE_P(Texts, VersionTextTest,
                         testing::Values(VersionCase {std::string("v1.0\0", 5), 4},
                                         VersionCase {"abcdef", 6}, VersionCase {"ab", 2},
                                         VersionCase {std::string("a\0", 2), 1},
                                         VersionCase {std::string("x\0yz", 4), 1},
                                         VersionCase {std::string("\0\0\0\0", 4), 0}, VersionCase {"", 0}));

TEST_F(Fls2ReaderTest, FfcOffsetsAreOffsetsInTheWholeFile) {
  Fls2Image image = k270test::full_image(k270test::ffc_prefix());
  // The prefix moves the header to 0x40, so an offset counted from the header would miss the data
  // by 64 bytes.
  ASSERT_EQ(image.header_at, 0x40u);
  load(image.bytes);
  ASSERT_EQ(model_.download_files.size(), 2u);
  MemoryRegion& region = *model_.download_files[1]->regions[0];
  EXPECT_EQ(contents_of(region), pattern(0x80, 0x30));
  // Behind the last region's data come the sec pack (12 + 2048), the code word (12 + 16) and the
  // end marker (12), 2100 bytes together. Its end must lie just that far before the end of the
  // file.
  EXPECT_EQ(region.offset() + region.size(), image.bytes.size() - (12 + 2048) - (12 + 16) - 12);
}

TEST_F(Fls2ReaderTest, NandBinaryPrefixBecomesDownloadFileOne) {
  // 37 bytes is no multiple of four, so the checksum of the prefix ends in a word with a single
  // byte.
  const Bytes bytes = k270test::nand_bin_image(37);
  load(bytes, "nand.bin");
  ASSERT_EQ(model_.download_files.size(), 2u);
  EXPECT_EQ(model_.download_files[0]->name, "code.fls");
  DownloadFile& binary = *model_.download_files[1];
  // The prefix has no entry in the table of contents, so its name is that of the image file
  // itself.
  EXPECT_EQ(binary.name, "nand.bin");
  EXPECT_EQ(binary.memory_class.code, 0u);
  ASSERT_EQ(binary.regions.size(), 1u);
  EXPECT_EQ(binary.regions[0]->offset(), 0u);
  EXPECT_EQ(binary.regions[0]->size(), 37u);
  EXPECT_EQ(binary.regions[0]->hashes[qorv::HASH_XOR16], hash_text(xor16_of(pattern(37, 0x77))));
}

TEST_F(Fls2ReaderTest, DiskImagesAddDownloadFilesWithTheirOwnArea) {
  Fls2Image image;
  // UID 9 is far from the index the file gets, and the offset returned here is needed for the area
  // check below.
  const size_t data_at = image.version_data(24, 9, pattern(6, 3));
  image.end();
  load(image.bytes, "disk.fls");
  ASSERT_EQ(model_.download_files.size(), 1u);  // appended, whatever the UID
  DownloadFile& disk = *model_.download_files[0];
  EXPECT_EQ(disk.name, "disk.fls");
  EXPECT_EQ(disk.memory_class.code, 15u);
  ASSERT_EQ(disk.regions.size(), 1u);
  EXPECT_EQ(contents_of(*disk.regions[0]), pattern(6, 3));
  ASSERT_NE(disk.regions[0]->area(), nullptr);
  // The area starts at the data's offset in the image file, not at a device address.
  EXPECT_EQ(disk.regions[0]->area()->start, data_at);
  // The area is reached through its region and is not listed in the memory map, which therefore
  // stays empty.
  EXPECT_TRUE(model_.memory_map.empty());
}

TEST_F(Fls2ReaderTest, ALoadMapIndexBeyondTheRegionsAddsEmptyOnesFirst) {
  Fls2Image image;
  image.toc({{0, 6, "eep.bin"}});
  // Index 3 is the only data in the image, so regions 0 to 2 have to be made up for it to keep its
  // place.
  image.download_data(0, 3, pattern(4, 1));
  image.end();
  load(image.bytes);
  DownloadFile& file = *model_.download_files[0];
  ASSERT_EQ(file.regions.size(), 4u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(file.regions[j]->size(), 0u);
  // The regions filled in on the way carry full names too, built from file, ID, class and index.
  EXPECT_EQ(file.regions[2]->name(), "eep.bin_ID0_DYNAMIC_EEP_LoadMap2.bin");
  EXPECT_EQ(contents_of(*file.regions[3]), pattern(4, 1));
}

TEST_F(Fls2ReaderTest, ASecPackBeforeTheTocNamesItsFileWithoutPrefix) {
  Fls2Image image;
  // UID 1 is also the index of the download file, so files 0 and 1 must both exist afterwards,
  // although no table of contents announced them.
  image.sec_pack(1, 4, {});
  image.end();
  load(image.bytes);
  EXPECT_EQ(model_.download_files[1]->sec_pack.name(), "ID1_CODE_SecureBlock.bin");
}

TEST_F(Fls2ReaderTest, AWrongChecksumIsKeptAsRecordedForTheEngineToFind) {
  Fls2Image image;
  // The recorded checksum does not belong to the data. Reading must still succeed and keep 0xBEEF
  // as text, so that comparing it with the checksum computed from the bytes can show the
  // difference.
  image.download_data_with_crc(0, 0, pattern(9, 4), 0xBEEF);
  image.end();
  load(image.bytes);
  MemoryRegion& region = *model_.download_files[0]->regions[0];
  EXPECT_EQ(region.hashes[qorv::HASH_XOR16], "0xBEEF");
  EXPECT_NE(region.checksum(qorv::HASH_XOR16), 0xBEEFu);
}

TEST_F(Fls2ReaderTest, AMissingFileIsNamed) {
  const std::string missing = folder_ / "missing.fls";
  // The whole text is compared, including the number after the parser's name, so a change of that
  // number in the reader has to be made here too.
  EXPECT_EQ(error_of([&] { Fls2Parser parser(model_, missing, 0); }),
            "Fls2Parser:350 - File " + missing + " does not exist!");
}

// make is a function, so the image is built when its test runs. name becomes part of the test's
// name, which means it must be unique in the table and made of letters, digits or underscores.
struct DamageCase {
  const char* name;
  std::function<Bytes()> make;
  const char* error;  // expected part of the error text
};
class DamagedImageTest : public Fls2ReaderTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedImageTest, IsRefusedWithItsError) {
  const std::string error = load_error(GetParam().make());
  // Every refusal starts with this outer prefix. The element's own error follows within the same
  // text, often with a number of its own, so the second check searches instead of comparing from
  // the start.
  EXPECT_EQ(error.rfind("Fls2Parser:378 - ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Puts one element between a valid header and the end marker, so that the element is the only
// cause of an error. A size of -1 writes the true size; any other value is stored as it is.
Bytes with_element(uint32_t type, const Bytes& body, int64_t size = -1, uint32_t uid = 0) {
  Fls2Image image;
  image.element(type, uid, body, size);
  image.end();
  return image.bytes;
}

Bytes sec_pack_against_partition_area(uint32_t start, uint32_t total) {
  Fls2Image image;
  // The tag ends in 1#5, and the pack below gives use_alternate 1 and partition_id 5. A load map
  // entry that differs from such an area is an error, whereas in the full image an entry without a
  // match adds a new area. Start 0x1000 with length 0x100 would agree with the area; each case
  // changes one of the two.
  image.memory_map({{0x1000, 0x100, 4, 0, "CODE:1#5"}}, 0, 0);
  image.sec_pack(0, 4, {{start, total, 4, 0}}, 1, 5);
  image.end();
  return image.bytes;
}

const DamageCase kDamaged[] = {
    {"ShortElement", [] { return with_element(3, Bytes(8, 0), 8); },
     "Element length does not match element type: PRODUCER_STEP_3_ELEM_TYPE"},
    {"ToolVersionOfWrongSize", [] { return with_element(3, Bytes(12, 0)); },
     "Fls2Parser:805 - Element length does not match element type: PRODUCER_STEP_3_ELEM_TYPE"},
    {"HardwareOfWrongSize", [] { return with_element(13, Bytes(171, 0)); }, "Fls2Parser:820 - "},
    {"DownloadDataLongerThanItsElement",
     [] {
       // There is room for 4 data bytes while the record claims 5, one more than the element
       // holds.
       Bytes body(28 + 4, 0);
       k270test::put32(body, 16, 5);
       return with_element(12, body);
     },
     "Fls2Parser:980 - Element length does not match element type: DOWNLOADDATA_ELEM_TYPE"},
    {"IndirectDownloadDataOfWrongSize", [] { return with_element(29, Bytes(28 + 4, 0)); }, "Fls2Parser:1140 - "},
    {"SecPackOfWrongSize", [] { return with_element(15, Bytes(2047, 0)); }, "Fls2Parser:1021 - "},
    {"VersionTextOfWrongSize", [] { return with_element(20, Bytes(13, 0)); }, "Fls2Parser:1333 - "},
    {"DiskImageOfWrongSize", [] { return with_element(23, Bytes(13, 0)); }, "Fls2Parser:1386 - "},
    {"CodeWordOfWrongSize", [] { return with_element(17, Bytes(12, 0)); }, "Fls2Parser:1259 - "},
    {"TocCountThatWrapsOntoItsSize",
     [] {
       // The body has room for one entry. A size check done in 32 bits would accept it, and the
       // reader would then go on to more than 268 million entries.
       Bytes body(12 + 144, 0);
       k270test::put32(body, 0, 0x10000001);  // 144 times it is 144 in 32 bits
       return with_element(16, body);
     },
     "Fls2Parser:944 - "},
    {"ElementPastTheEnd",
     [] {
       Fls2Image image;
       image.download_data(0, 0, pattern(64, 1));
       // The element still claims 64 data bytes, but only 54 are left in the file.
       image.bytes.resize(image.bytes.size() - 10);
       return image.bytes;
     },
     "reaches past the end of the file"},
    {"InjectedDataPastTheEnd",
     [] {
       // The element has the right size for its record, so the length check passes. The record's
       // length of 1000 is what fails, against a file of 84 bytes.
       Bytes body(20, 0);
       k270test::put32(body, 8, 1000);
       return with_element(18, body);
     },
     "reaches past the end of the file"},
    {"UnknownTypeZero", [] { return with_element(0, Bytes()); }, "Fls2Parser:1418 - Unknown element type: 0"},
    {"UnknownTypeOne", [] { return with_element(1, Bytes()); }, "Fls2Parser:1418 - Unknown element type: 1"},
    {"UnknownType33", [] { return with_element(33, Bytes()); }, "Fls2Parser:1418 - Unknown element type: 33"},
    {"HeaderInsideTheStream", [] { return with_element(1000, Bytes(28, 0)); }, "Unknown element type: 1000"},
    {"WrongHeaderSize",
     [] {
       Fls2Image image;
       // Offset 4 is the Size field of the header element, which is 40 for a correct header.
       k270test::put32(image.bytes, 4, 44);
       return image.bytes;
     },
     "Fls2Parser:765 - Wrong fls header size"},
    {"NoEndMarker",
     [] {
       // The stream ends right after a valid element, where the next head is due.
       Fls2Image image;
       image.code_word();
       return image.bytes;
     },
     "Reached EOF"},
    {"DownloadFileUidBeyondTheMaximum",
     [] {
       Fls2Image image;
       // The UID serves as an index into the download files, so accepting 300 would mean creating
       // 301 of them.
       image.download_data(300, 0, pattern(4, 1));
       image.end();
       return image.bytes;
     },
     "Download file index 300"},
    {"LoadMapIndexBeyondTheLoadMap",
     [] {
       Fls2Image image;
       // A load map has eight entries, 0 to 7, so 8 is the first index outside it.
       image.download_data(0, 8, pattern(4, 1));
       image.end();
       return image.bytes;
     },
     "Load map index 8"},
    {"TrailerOffsetTooCloseToTheEnd",
     [] {
       // The word at 56, eight bytes before the end, points to offset 44. Only 20 bytes follow
       // from there, too few for a 40-byte header, so the offset cannot be used and the start of
       // the file is no header either.
       Bytes bytes = pattern(64, 0x77);
       k270test::put32(bytes, 56, 64 - 20);
       return bytes;
     },
     "Fls2Parser:748 - Wrong fls header type"},
    {"PartitionAreaOfAnotherStart", [] { return sec_pack_against_partition_area(0x1100, 0x100); },
     "Fls2Parser:1124 - MemoryArea::StartAddr != LoadMap::StartAddr"},
    {"PartitionAreaOfAnotherLength", [] { return sec_pack_against_partition_area(0x1000, 0x80); },
     "Fls2Parser:1127 - MemoryArea::TotalLength != LoadMap::TotalLength"},
};

// Names each test after its case instead of a running number, so a failure tells which damage was
// accepted.
INSTANTIATE_TEST_SUITE_P(Images, DamagedImageTest, testing::ValuesIn(kDamaged),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(Fls2ReaderTest, ElementDetailsAreLoggedAtVerbosityTwo) {
  // load always passes verbosity 0, so this test writes the file and runs the parser itself.
  path_ = folder_ / "image.fls";
  k270test::write_bytes(path_, k270test::full_image().bytes);
  // The capture has to begin before the parser is constructed, because the constructor already
  // prints.
  testing::internal::CaptureStdout();
  Fls2Parser parser(model_, path_, 2);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("  -- FLS Parser (" + path_ + ") -- "), std::string::npos);
  // Numbers are logged as eight hex digits, padded with zeros, and the entry index is counted from
  // 0.
  EXPECT_NE(text.find("Entry[0] Start=0x00001000 Length=0x00000100 Class=0x00000004 Flags=0x00010000 "
                      "FormatSpecify='CODE'"),
            std::string::npos);
  EXPECT_NE(text.find("TocEntry[1] UID=0x00000001 MemoryClass=0x00000005 (Cust)"), std::string::npos);
  EXPECT_NE(text.find("Fls2Parser(" + path_ + ") Done."), std::string::npos);
}

}  // namespace
