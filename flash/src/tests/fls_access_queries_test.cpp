// Queries over a sample image: download files, the hardware record, regions
// and their areas, boot and meta files, data handed out, and the no-file
// error of every query on an empty channel.
#include "fls_access.h"

#include "fls_access_boot_data.h"
#include "fls_access_fixture.h"
#include "sec_pack_oracle.h"

#include "FlsPlatformTable.h"
#include "MemoryClass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::pattern;
using k270test::text_bytes;
using testing::Contains;
using testing::HasSubstr;

// The two CODE regions differ in length and pattern, so sizes, offsets and checksums cannot be
// mistaken for each other. Together they make the file size of 13 bytes.
const Bytes kCode0 = pattern(5, 0x10);
const Bytes kCode1 = pattern(8, 0x20);
const Bytes kCust = pattern(0x80, 0x30);
const std::string kDataBlock = "DATA-BLOCK-TEXT";

// Two download files (CODE with two regions, CUST with one), a PSI boot
// file, an XML and a ZIP meta file, and a CUST sec pack with a data block.
Bytes query_image() {
  k270test::Fls2Image image;
  image.hardware(3, 0x4000000, 921600, 1);
  // Two gaps are deliberate: no area starts at 0x3000, where region 1 of file 0 is loaded, and no
  // download file uses the EEP area at 0xA000. The region and existence tests depend on them.
  image.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}, {0x2000, 0x80, 5, 0, "CUST"}, {0xA000, 0x10, 6, 0, "EEP"}},
                   0x40000000, 0x1234);
  // The first name mixes both kinds of path separator, so that the name query has to strip either
  // one.
  image.toc({{0, 4, "dir\\sub/modem_code.fls"}, {1, 5, "cust.bin"}});
  image.injected(18, text_bytes("PSI-IMAGE"));
  // The XML file is added before the ZIP file. Queries that take the first of the two meta files
  // therefore get the XML one.
  image.injected(32, text_bytes("<xml/>"));
  image.injected(31, text_bytes("PK-ZIP"));
  image.download_data(0, 0, kCode0);
  image.download_data(0, 1, kCode1);
  image.sec_pack(0, 4, {{0x1000, 0x100, 5, 0x10000}, {0x3000, 0x40, 8, 0}});
  image.download_data(1, 0, kCust);
  // The pack body is built on its own so that the data block text can be put into it before it is
  // added to the image.
  Bytes cust_pack = image.sec_pack_body(5, {{0x2000, 0x80, 0x80, 0}});
  k270test::put_text(cust_pack, k270test::SecPackOracle::kDataBlock, kDataBlock);
  image.element(15, 1, cust_pack);
  image.end();
  return image.bytes;
}

size_t offset_of(const Bytes& haystack, const Bytes& needle) {
  // Gives the first match. If the needle is absent, std::search returns the end and the result is
  // the haystack's size, so an expected offset is only meaningful for bytes that do occur in the
  // image.
  return static_cast<size_t>(std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
                             haystack.begin());
}

class FlsAccessQueryTest : public k270test::FlsAccessTest {
 protected:
  void SetUp() override {
    FlsAccessTest::SetUp();
    // The raw image is kept beside the file so that expected offsets can be searched for in it
    // instead of being written down as numbers.
    bytes_ = query_image();
    path_ = image("query.fls", bytes_);
    ASSERT_TRUE(fls_access_open(path_.c_str(), kChannel));
  }
  // The queries that also take a path are given this channel and the same file, so they answer
  // from the image opened in SetUp.
  static constexpr uint8_t kChannel = 3;
  Bytes bytes_;
  std::string path_;
};

TEST_F(FlsAccessQueryTest, DownloadFilesAnswerClassNameSizeAndChecksum) {
  const char* spec = path_.c_str();
  EXPECT_EQ(fls_access_get_nof_files(spec, kChannel), 2);
  EXPECT_EQ(fls_access_get_memory_class(spec, 0, kChannel), 4u);
  EXPECT_EQ(fls_access_get_memory_class(spec, 1, kChannel), 5u);
  EXPECT_STREQ(fls_access_get_file_name(spec, 0, kChannel), "modem_code.fls");
  // The file size is the sum of the data in its regions, 5 + 8 = 13, and not the 0x100 and 0x40
  // bytes of their load map lengths.
  EXPECT_EQ(fls_access_get_file_size(spec, 0, kChannel), 13u);
  EXPECT_EQ(fls_access_get_file_size(spec, 1, kChannel), 0x80u);
  // The checksum of a file is the XOR of its regions' checksums, so with a single region it equals
  // that region's own.
  EXPECT_EQ(fls_access_get_checksum(spec, 0, kChannel), k270test::xor16_of(kCode0) ^ k270test::xor16_of(kCode1));
  EXPECT_EQ(fls_access_get_checksum(spec, 1, kChannel), k270test::xor16_of(kCust));
  EXPECT_FALSE(fls_access_is_flashless(spec, 0, kChannel)) << "a NAND image";
}

TEST_F(FlsAccessQueryTest, MissingDownloadFilesGiveTheirEmptyValues) {
  const char* spec = path_.c_str();
  // 2 is the first missing index. 256 would become 0 if the index were cut to eight bits, and
  // 0xFFFFFFFF would become -1 if it were read as signed, so both guard against finding a file by
  // accident.
  for (uint32_t i : {2u, 256u, 0xFFFFFFFFu}) {
    EXPECT_EQ(fls_access_get_memory_class(spec, i, kChannel), 0u) << i;
    EXPECT_EQ(fls_access_get_file_name(spec, i, kChannel), nullptr) << i;
    EXPECT_EQ(fls_access_get_file_size(spec, i, kChannel), 0u) << i;
    EXPECT_EQ(fls_access_get_checksum(spec, i, kChannel), 0u) << i;
    EXPECT_FALSE(fls_access_is_flashless(spec, i, kChannel)) << i;
  }
}

TEST_F(FlsAccessQueryTest, HardwareRecordAndImageValues) {
  const char* spec = path_.c_str();
  ASSERT_EQ(fls_access_get_hardware_size(), 172u);
  // The buffer has the full reported size, which is larger than HardwareInfoType. The 0xEE filling
  // makes it visible where the call stops writing.
  std::vector<uint8_t> record(fls_access_get_hardware_size(), 0xEE);
  auto* hardware = reinterpret_cast<HardwareInfoType*>(record.data());
  ASSERT_TRUE(fls_access_get_hardware(spec, hardware, kChannel));
  EXPECT_EQ(hardware->platform, 3u);
  EXPECT_EQ(hardware->system_size, 0x4000000u);
  EXPECT_EQ(hardware->boot_speed, 921600u);
  EXPECT_EQ(hardware->flash_technology, 1u);
  // This is the first byte after the structure, and it is still inside the record because 172 is
  // the larger size.
  EXPECT_EQ(record[sizeof(HardwareInfoType)], 0xEE) << "only the four words are filled";

  // These queries return signed values, which leaves -1 free to report a file that cannot be read.
  EXPECT_EQ(fls_access_get_hw_platform(spec, kChannel), 3);
  EXPECT_EQ(fls_access_get_system_size(spec, kChannel), 0x4000000);
  EXPECT_EQ(fls_access_get_flash_technology(spec, kChannel), 1);
  EXPECT_EQ(fls_access_get_boot_speed(spec, kChannel), 921600);
  EXPECT_EQ(fls_access_get_sw_version_location(spec, kChannel), 0x1234);
}

TEST_F(FlsAccessQueryTest, OpenFirstQueriesOfAnUnreadableFileGiveTheirEmptyValues) {
  // The channel still has query.fls open from SetUp. The failure values show that a query naming
  // an unreadable path is not answered from that earlier file.
  const std::string missing = folder_ / "missing.fls";
  const char* spec = missing.c_str();
  EXPECT_EQ(fls_access_get_hw_platform(spec, kChannel), -1);
  EXPECT_EQ(fls_access_get_system_size(spec, kChannel), -1);
  EXPECT_EQ(fls_access_get_flash_technology(spec, kChannel), -1);
  EXPECT_EQ(fls_access_get_boot_speed(spec, kChannel), -1);
  EXPECT_EQ(fls_access_get_sw_version_location(spec, kChannel), -1);
  // Filled with 7 so that a record cleared or partly written on failure would be noticed.
  HardwareInfoType hardware {7, 7, 7, 7};
  clear_log();
  EXPECT_FALSE(fls_access_get_hardware(spec, &hardware, kChannel));
  EXPECT_EQ(hardware.platform, 7u) << "the record is left alone";
  EXPECT_THAT(log_lines(), Contains("fls_access:480 - fls_access_get_hardware:480 - No Fls file open!\n"));
  qorv::fls::SystemVersionLabelType labels {};
  EXPECT_EQ(fls_access_get_sys_version(spec, &labels, kChannel), nullptr);
}

TEST_F(FlsAccessQueryTest, SystemVersionFillsTheCallersLabels) {
  qorv::fls::SystemVersionLabelType labels {};
  // The result is the caller's own structure, not a new one. A null result is how the same query
  // reports an unreadable file.
  EXPECT_EQ(fls_access_get_sys_version(path_.c_str(), &labels, kChannel), &labels);
  ASSERT_NE(labels.file_name, nullptr);
  EXPECT_STREQ(labels.file_name, "query.fls");
  // The texts in the labels belong to the caller after the call and must be released with this
  // function.
  qorv::fls::free_system_version_labels(&labels);
}

TEST_F(FlsAccessQueryTest, RegionsAnswerFromTheirAreasAndData) {
  EXPECT_EQ(fls_access_get_region_address(0, 0, kChannel), 0x1000u);
  // The length is that of the area, 0x100, while the size checked below is the 5 bytes of data
  // really present.
  EXPECT_EQ(fls_access_get_region_length(0, 0, kChannel), 0x100u);
  // The offset is the position of the region's data in the FLS file, not an address on the target.
  EXPECT_EQ(fls_access_get_region_offset(0, 0, kChannel), offset_of(bytes_, kCode0));
  EXPECT_EQ(fls_access_get_region_size(0, 0, kChannel), 5u);
  EXPECT_EQ(fls_access_get_region_checksum(0, 0, kChannel), k270test::xor16_of(kCode0));
  // The second region's area is missing from the map: the load map gives it.
  EXPECT_EQ(fls_access_get_region_address(0, 1, kChannel), 0x3000u);
  EXPECT_EQ(fls_access_get_region_length(0, 1, kChannel), 0x40u);
  EXPECT_EQ(fls_access_get_region_offset(0, 1, kChannel), offset_of(bytes_, kCode1));
  EXPECT_TRUE(fls_access_region_has_option(0, 0, 0x10000, kChannel));
  EXPECT_FALSE(fls_access_region_has_option(0, 1, 0x10000, kChannel));
}

TEST_F(FlsAccessQueryTest, MissingRegionsGiveZeroAndFalse) {
  // Covers a region just past the end, one further out, a missing download file and the largest
  // index. Each must give the empty value instead of reaching outside the lists.
  for (const auto& ij : {std::make_pair(0u, 2u), std::make_pair(0u, 8u), std::make_pair(2u, 0u),
                         std::make_pair(0xFFFFFFFFu, 0u)}) {
    const uint32_t i = ij.first, j = ij.second;
    EXPECT_EQ(fls_access_get_load_map(i, j, kChannel), nullptr);
    EXPECT_EQ(fls_access_get_region_address(i, j, kChannel), 0u);
    EXPECT_EQ(fls_access_get_region_length(i, j, kChannel), 0u);
    EXPECT_EQ(fls_access_get_region_offset(i, j, kChannel), 0u);
    EXPECT_EQ(fls_access_get_region_size(i, j, kChannel), 0u);
    EXPECT_EQ(fls_access_get_region_checksum(i, j, kChannel), 0u);
    EXPECT_FALSE(fls_access_region_has_option(i, j, 0x10000, kChannel));
    EXPECT_FALSE(fls_access_close_region(i, j, kChannel));
  }
  // Closing an existing region succeeds, so the refusals above come from the missing regions and
  // not from the call itself.
  EXPECT_TRUE(fls_access_close_region(0, 1, kChannel));
}

TEST_F(FlsAccessQueryTest, FileExistsLogsWhatIsMissing) {
  EXPECT_TRUE(fls_access_file_exists(0, 1, kChannel));
  clear_log();
  // The file index is checked before the region index: a missing file gives only the first
  // message, a missing region only the second.
  EXPECT_FALSE(fls_access_file_exists(2, 0, kChannel));
  EXPECT_FALSE(fls_access_file_exists(0, 2, kChannel));
  EXPECT_EQ(log_lines(), (std::vector<std::string> {
                             "fls_access_file_exists:932: DownloadFile index 2 does not exist\n",
                             "fls_access_file_exists:938: DownloadFile index 0 does not have a MemoryRegion with index 2\n"}));
  // The region message is a detail: at verbosity 1 only the index one shows.
  set_module_verbosity(3, 1);
  clear_log();
  // The answer stays false at the lower verbosity; only the message disappears.
  EXPECT_FALSE(fls_access_file_exists(0, 2, kChannel));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(FlsAccessQueryTest, ExistsByBootMetaFileOrUsedArea) {
  EXPECT_TRUE(fls_access_exists(qorv::fls::MEMORY_CLASS_PSI, kChannel)) << "boot file";
  EXPECT_TRUE(fls_access_exists(qorv::fls::MEMORY_CLASS_TEXT, kChannel)) << "meta file";
  EXPECT_TRUE(fls_access_exists(qorv::fls::MEMORY_CLASS_BINARY, kChannel)) << "zip or xml meta file";
  EXPECT_TRUE(fls_access_exists(qorv::fls::MEMORY_CLASS_CODE, kChannel)) << "area used by a CODE file";
  EXPECT_TRUE(fls_access_exists(qorv::fls::MEMORY_CLASS_CUST, kChannel));
  // An area in the memory map is not enough. A download file has to use it, and none is loaded at
  // 0xA000.
  EXPECT_FALSE(fls_access_exists(qorv::fls::MEMORY_CLASS_DYN_EEP, kChannel)) << "area no file uses";
  EXPECT_FALSE(fls_access_exists(qorv::fls::MEMORY_CLASS_EBL, kChannel));
}

TEST_F(FlsAccessQueryTest, BootDataIsTheWholeFileWithANul) {
  // Starts at 99 so that the test can tell a written size from an untouched one.
  uint32_t size = 99;
  clear_log();
  uint8_t* data = fls_access_get_boot_data(qorv::fls::MEMORY_CLASS_PSI, kChannel, &size);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(size, 9u);
  // The size, 9, leaves out the extra NUL, but the buffer holds ten bytes. The expected text is
  // given its length because construction from a plain literal would stop at the NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size + 1), std::string("PSI-IMAGE\0", 10));
  // The caller owns the buffer and releases it with free, not with delete.
  std::free(data);
  // The expected name is built from the class table, so the test follows the table if the class's
  // name changes.
  const std::string psi_name = "inj_" + qorv::fls::class_by_code(1).name + ".bin";
  EXPECT_THAT(log_lines(), Contains("fls_access_get_boot_data:1117: Loading Payload " + psi_name +
                                    ": (Class: 1, Size: 0x9)\n"));

  size = 99;
  EXPECT_EQ(fls_access_get_boot_data(qorv::fls::MEMORY_CLASS_EBL, kChannel, &size), nullptr);
  // The size is set to 0 when there is nothing to hand out, so a caller never sees a stale value
  // beside a null pointer.
  EXPECT_EQ(size, 0u);
  data = fls_access_get_boot_data(qorv::fls::MEMORY_CLASS_BINARY, kChannel, &size);
  ASSERT_NE(data, nullptr);
  // Comparing as a C string is possible only because of the added NUL.
  EXPECT_STREQ(reinterpret_cast<char*>(data), "<xml/>") << "class 0: the first zip or xml meta file";
  std::free(data);
}

TEST_F(FlsAccessQueryTest, BootDataThatCannotBeAllocatedIsLoggedAndNotHandedOut) {
  // The helper works on a model and not on a channel, so the file is read here directly.
  qorv::fls::FlsFile model(path_, 0);
  qorv::fls::EmbeddedFile* psi = fls_access_detail::boot_or_meta_file(model, qorv::fls::MEMORY_CLASS_PSI);
  ASSERT_NE(psi, nullptr);
  uint32_t size = 99;
  clear_log();
  // The allocator is an argument, which lets the test force a failure without using up memory. The
  // expected message gives 0x9, the size of the contents without the NUL.
  EXPECT_EQ(fls_access_detail::contents_with_nul(*psi, &size, [](size_t) -> void* { return nullptr; }), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_THAT(log_lines(), Contains("fls_access_get_boot_data:1122: > Could not allocate Payload data buffer [0x9]\n"));
}

TEST_F(FlsAccessQueryTest, FileOffsetsOfBootAndMetaFiles) {
  EXPECT_EQ(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_PSI, nullptr, kChannel),
            offset_of(bytes_, text_bytes("PSI-IMAGE")));
  const uint64_t xml_at = offset_of(bytes_, text_bytes("<xml/>"));
  EXPECT_EQ(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_BINARY, "xml", kChannel), xml_at);
  EXPECT_EQ(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_TEXT, nullptr, kChannel), xml_at);
  // The extension is a condition on the file already chosen for the class, not a search. The
  // choice is the XML file, so asking for zip gives 0 although the image has a ZIP file.
  EXPECT_EQ(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_BINARY, "zip", kChannel), 0u)
      << "the class's file has another extension";
  EXPECT_EQ(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_EBL, nullptr, kChannel), 0u);
}

TEST_F(FlsAccessQueryTest, DownloadDataAtAnOffset) {
  // Two bytes more than requested, so that a copy running past the four bytes would be seen.
  uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  clear_log();
  // Four bytes from offset 2 are bytes 2 to 5 of the region. Success is reported by returning the
  // caller's own buffer.
  ASSERT_EQ(fls_access_get_download_data(0, 1, buffer, 4, 2, kChannel), buffer);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(kCode1.begin() + 2, kCode1.begin() + 6));
  EXPECT_EQ(buffer[4], 0xEE);
  const std::string name = fls_access_get_load_map(0, 1, kChannel)->name();
  char expected[160];
  // The logged offset and size describe the whole region, its place in the file and its 8 bytes,
  // and not the four bytes requested.
  std::snprintf(expected, sizeof(expected), "fls_access_get_download_data:984:  -> MemoryRegion DATA of %s (Offset: 0x%X, Size: 0x8)!\n",
                name.c_str(), static_cast<unsigned>(offset_of(bytes_, kCode1)));
  EXPECT_THAT(log_lines(), Contains(std::string(expected)));
}

TEST_F(FlsAccessQueryTest, DownloadDataBeyondTheRegionOrOfNoRegionIsRefused) {
  uint8_t buffer[8] = {};
  clear_log();
  // Four bytes from offset 6 would end at 10, but the region has only 8. The request is refused as
  // a whole instead of being shortened.
  EXPECT_EQ(fls_access_get_download_data(0, 1, buffer, 4, 6, kChannel), nullptr);
  // Must stop the test when the log is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(log_lines().empty());
  EXPECT_THAT(log_lines().back(), testing::StartsWith("fls_access_get_download_data:1009: Could not get file content: "));
  EXPECT_EQ(fls_access_get_download_data(0, 2, buffer, 4, 0, kChannel), nullptr);
  EXPECT_EQ(fls_access_get_download_data(5, 0, buffer, 4, 0, kChannel), nullptr);
}

TEST_F(FlsAccessQueryTest, SecPackCopiesArePaddedWithZeros) {
  ASSERT_EQ(fls_access_get_sec_pack_size(), 2048u);
  // 2100 bytes are 52 more than a pack, so the end of the buffer shows the padding.
  std::vector<uint8_t> buffer(2100, 0xEE);
  ASSERT_TRUE(fls_access_get_sec_pack(0, buffer.data(), static_cast<uint32_t>(buffer.size()), kChannel));
  const k270test::SecPackOracle pack(Bytes(buffer.begin(), buffer.begin() + 2048));
  EXPECT_EQ(pack.type(), 4u);
  EXPECT_EQ(pack.load_map(1), (k270test::LoadMapEntry {0x3000, 0x40, 8, 0}));
  EXPECT_EQ(Bytes(buffer.begin() + 2048, buffer.end()), Bytes(52, 0));

  std::vector<uint8_t> small(16, 0xEE);
  ASSERT_TRUE(fls_access_get_sec_pack(1, small.data(), 16, kChannel));
  // A buffer shorter than the pack gets its beginning and still counts as success. Comparing with
  // the plain pattern works as long as the image builder leaves the first 16 bytes of the pack as
  // they are.
  const Bytes cust_pack = pattern(2048, 5);
  EXPECT_EQ(small, Bytes(cust_pack.begin(), cust_pack.begin() + 16));

  // Filled again, because the zeros expected next must come from the failing call.
  std::fill(small.begin(), small.end(), 0xEE);
  EXPECT_FALSE(fls_access_get_sec_pack(2, small.data(), 16, kChannel));
  EXPECT_EQ(small, Bytes(16, 0)) << "a missing download file leaves the buffer zero";
}

TEST_F(FlsAccessQueryTest, DataBlockIsCutOrPaddedToTheSize) {
  std::vector<uint8_t> buffer(200, 0xEE);
  ASSERT_TRUE(fls_access_get_data_block(1, buffer.data(), 200, kChannel));
  // The text takes 15 bytes, so the remaining 185 must be zero.
  Bytes expected(200, 0);
  std::copy(kDataBlock.begin(), kDataBlock.end(), expected.begin());
  EXPECT_EQ(buffer, expected);

  std::vector<uint8_t> cut(4, 0xEE);
  ASSERT_TRUE(fls_access_get_data_block(1, cut.data(), 4, kChannel));
  EXPECT_EQ(cut, text_bytes("DATA"));
  // The buffer still holds DATA from the call before, so the zeros prove that a missing file
  // clears it.
  EXPECT_FALSE(fls_access_get_data_block(9, cut.data(), 4, kChannel));
  EXPECT_EQ(cut, Bytes(4, 0));
}

TEST_F(FlsAccessQueryTest, MemoryClassNames) {
  EXPECT_STREQ(fls_access_get_memory_class_name(4), qorv::fls::class_by_code(4).name.c_str());
  // An unknown class code gives the name of class 20 instead of a null pointer.
  EXPECT_STREQ(fls_access_get_memory_class_name(999), qorv::fls::class_by_code(20).name.c_str());
}

// One query on an empty channel, with the function name and number expected in its error line.
struct NoFileCase {
  const char* name;
  int line;
  // Each call checks its own failure value, as the queries differ in type: null, 0 or false.
  std::function<bool()> call;  // true when it gave its failure value
};

class FlsAccessNoFileTest : public k270test::FlsAccessTest, public testing::WithParamInterface<NoFileCase> {};

TEST_P(FlsAccessNoFileTest, AnEmptyChannelLogsTheNoFileErrorAndFails) {
  const NoFileCase& c = GetParam();
  EXPECT_TRUE(c.call());
  const std::string line = std::to_string(c.line);
  // The number appears twice, once after the layer's name and once after the function's. Contains
  // is enough because a query may log further lines.
  EXPECT_THAT(log_lines(), Contains("fls_access:" + line + " - " + c.name + ":" + line + " - No Fls file open!\n"));
}

// Nothing in this file may open channel 9, or these cases would find a model to answer from.
constexpr uint8_t kEmpty = 9;
// At namespace scope, so the lambdas can use it without a capture.
uint8_t g_buffer[16];

// The cases are named by index because GoogleTest needs unique names and fls_access_get_load_map
// occurs four times.
INSTANTIATE_TEST_SUITE_P(
    Queries, FlsAccessNoFileTest,
    testing::Values(
        NoFileCase {"fls_access_get_load_map", 558, [] { return fls_access_get_load_map(0, 0, kEmpty) == nullptr; }},
        NoFileCase {"fls_access_exists", 1072, [] { return !fls_access_exists(1, kEmpty); }},
        NoFileCase {"fls_access_file_exists", 925, [] { return !fls_access_file_exists(0, 0, kEmpty); }},
        NoFileCase {"fls_access_get_boot_data", 1103,
                    [] {
                      // Starts at a value other than 0, so the check proves that the size is reset
                      // even when no file is open.
                      uint32_t size = 5;
                      return fls_access_get_boot_data(1, kEmpty, &size) == nullptr && size == 0;
                    }},
        NoFileCase {"fls_access_get_download_data", 969,
                    [] { return fls_access_get_download_data(0, 0, g_buffer, 4, 0, kEmpty) == nullptr; }},
        NoFileCase {"fls_access_get_file_offset", 621, [] { return fls_access_get_file_offset(1, nullptr, kEmpty) == 0; }},
        NoFileCase {"fls_access_get_sec_pack", 1038, [] { return !fls_access_get_sec_pack(0, g_buffer, 16, kEmpty); }},
        // Region queries and setters reach the region through the load map.
        NoFileCase {"fls_access_get_load_map", 558, [] { return fls_access_get_region_address(0, 0, kEmpty) == 0; }},
        NoFileCase {"fls_access_get_load_map", 558, [] { return !fls_access_set_start_address(0, 0, 1, kEmpty); }},
        NoFileCase {"fls_access_get_load_map", 558, [] { return !fls_access_set_total_length(0, 0, 1, kEmpty); }}),
    [](const testing::TestParamInfo<NoFileCase>& info) { return std::to_string(info.index); });

}  // namespace
