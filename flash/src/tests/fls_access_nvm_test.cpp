// The NVM side of the layer: the NVM path of a target, the flashless test,
// NVM tags of CODE files and flashless injection through a channel.
#include "fls_access.h"

#include "fls2_model_compare.h"
#include "fls_access_fixture.h"
#include "sec_pack_oracle.h"

#include "platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::pattern;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// The same bit is used in the flags of memory map areas and in load map entries.
constexpr uint32_t kFlashless = 0x40000000;
// Kept as a std::string so that a literal can be joined to it with +.
const std::string kSeparator(1, platform::kPathSeparator);

class FlsAccessNvmTest : public k270test::FlsAccessTest {};

// Identification bytes with the three big-endian words at 9, 13 and 17.
Bytes identification() {
  // The 0xAA filling surrounds the twelve bytes at 9 to 20. A read that starts too early or runs
  // too far would put AA into the path.
  Bytes id(24, 0xAA);
  const uint8_t words[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x00, 0x00, 0x01};
  std::copy(std::begin(words), std::end(words), id.begin() + 9);
  return id;
}

TEST_F(FlsAccessNvmTest, NvmPathNamesTheTargetByThreeBigEndianWords) {
  const Bytes id = identification();
  // Each word becomes eight upper-case hex digits with its leading zeros kept: 0x12345678,
  // 0x9ABCDEF0 and 0x00000001 give 24 digits in all.
  const std::string expected = "nvm" + kSeparator + "123456789ABCDEF000000001";
  // An exact fit: 3 for the folder, 1 for the separator, 24 digits and the NUL make 29 bytes.
  std::vector<char> out(expected.size() + 1, 'x');
  ASSERT_TRUE(fls_access_get_nvm_path("nvm", id.data(), out.data(), static_cast<uint32_t>(out.size())));
  EXPECT_EQ(std::string(out.data()), expected);
}

TEST_F(FlsAccessNvmTest, NvmPathOneByteShortIsRefusedWithTheBufferFullLog) {
  const Bytes id = identification();
  std::vector<char> out(3 + 1 + 24, 'x');  // no room for the NUL
  clear_log();
  EXPECT_FALSE(fls_access_get_nvm_path("nvm", id.data(), out.data(), static_cast<uint32_t>(out.size())));
  // Comparing the whole list also proves that nothing else was logged.
  EXPECT_EQ(log_lines(), std::vector<std::string> {"fls_access_get_nvm_path:212: NVM Path buffer full!!!\n"});
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'x') << "nothing written past the emptied text";
  // Null inputs are refused even though the stated size, 64, would be enough for the path.
  EXPECT_FALSE(fls_access_get_nvm_path(nullptr, id.data(), out.data(), 64));
  EXPECT_FALSE(fls_access_get_nvm_path("nvm", nullptr, out.data(), 64));
}

// A flashless image: CODE at 0, two flashless NVM areas whose starts the
// load map of download file 0 names (or not), then a terminating entry.
Bytes flashless_image(uint32_t technology, const std::vector<k270test::LoadMapEntry>& load_map,
                      uint32_t static_flags = kFlashless, uint32_t calib_flags = kFlashless) {
  k270test::Fls2Image image;
  image.hardware(3, 0x4000000, 921600, technology);
  // The flags of the two NVM areas are separate arguments, so a case can make one area flashless
  // and leave the other plain.
  image.memory_map({{0x0, 0x1000, 4, 0, "CODE"},
                    {0x80000, 0x100, 7, static_flags, "STATIC_NVM"},
                    {0x90000, 0x100, 6, calib_flags, "CALIB_NVM"}},
                   0, 0);
  image.toc({{0, 4, "modem.fls"}});
  // Only region 0 gets data. The NVM regions named by the load map start out empty, which the
  // injection test relies on when it expects size 0 from an untouched channel.
  image.download_data(0, 0, pattern(0x20, 1));
  image.sec_pack(0, 4, load_map);
  image.end();
  return image.bytes;
}

// A combination of flash technology, load map order and area flags, with the answer expected for
// download file 0.
struct FlashlessCase {
  const char* name;
  uint32_t technology;
  std::vector<k270test::LoadMapEntry> load_map;
  // These go into the memory map, not into the load map entries, which keep kFlashless in every
  // case.
  uint32_t static_flags, calib_flags;
  bool flashless;
};

class FlashlessTest : public k270test::FlsAccessTest, public testing::WithParamInterface<FlashlessCase> {};

TEST_P(FlashlessTest, EveryFlashlessAreaMustBeInTheLoadMap) {
  const FlashlessCase& c = GetParam();
  const std::string path = image("flashless.fls", flashless_image(c.technology, c.load_map, c.static_flags, c.calib_flags));
  // The call is given the path and opens the file on channel 1 by itself, so no separate open is
  // needed.
  EXPECT_EQ(fls_access_is_flashless(path.c_str(), 0, 1), c.flashless);
  EXPECT_FALSE(fls_access_is_flashless(path.c_str(), 1, 1)) << "no download file 1";
}

// Its start is 0, so besides describing the CODE region it acts as the terminating entry. Where it
// stands in a list decides which entries the flashless test sees.
const k270test::LoadMapEntry kCode {0x0, 0x1000, 0x20, 0};
const k270test::LoadMapEntry kStatic {0x80000, 0x100, 0, kFlashless};
const k270test::LoadMapEntry kCalib {0x90000, 0x100, 0, kFlashless};

// OneAreaMissing and OneFlashlessArea share a load map without kCalib. The first is false because
// the calibration area is flagged, the second true because its flags are 0 and only the static
// area has to be found. With no flagged area at all the answer is false, not true by default. The
// last case repeats the first with technology 1 in place of 2.
INSTANTIATE_TEST_SUITE_P(
    Images, FlashlessTest,
    testing::Values(
        FlashlessCase {"BothAreasLoaded", 2, {kStatic, kCalib, kCode}, kFlashless, kFlashless, true},
        FlashlessCase {"OneAreaMissing", 2, {kStatic, kCode}, kFlashless, kFlashless, false},
        // The walk ends at the first entry whose start is 0.
        FlashlessCase {"AreaAfterTheTerminatingEntry", 2, {kStatic, kCode, kCalib}, kFlashless, kFlashless, false},
        FlashlessCase {"OneFlashlessArea", 2, {kStatic, kCode}, kFlashless, 0, true},
        FlashlessCase {"NoFlashlessArea", 2, {kStatic, kCalib, kCode}, 0, 0, false},
        FlashlessCase {"NotAFlashlessImage", 1, {kStatic, kCalib, kCode}, kFlashless, kFlashless, false}),
    [](const testing::TestParamInfo<FlashlessCase>& info) { return std::string(info.param.name); });

Bytes code_with_tags(const std::vector<uint32_t>& tags) {
  // The 0x1000 bytes match the used length that tagged_image writes into its load maps.
  Bytes region(0x1000, 0);
  k270test::put_nor_nvm_tags(region, tags);
  return region;
}

// count CODE download files in the CODE area offering tags 4 and 5, and one
// CODE file in an area of another tag offering tag 3.
Bytes tagged_image(uint32_t count) {
  k270test::Fls2Image image;
  image.hardware(3, 0, 0, 0);
  image.memory_map({{0x0, 0x2000, 4, 0, "CODE"}, {0x10000, 0x2000, 4, 0, "CODE_B"}}, 0, 0);
  std::vector<k270test::TocEntry> toc;
  // The loop includes count itself, so there are count + 1 entries: uid 0 is the file in CODE_B,
  // and uids 1 to count are the files whose tags are expected.
  for (uint32_t uid = 0; uid <= count; ++uid) toc.push_back({uid, 4, "code" + std::to_string(uid) + ".fls"});
  image.toc(toc);
  image.download_data(0, 0, code_with_tags({3}));
  // The load map start 0x10000 is what places this file in CODE_B instead of CODE. Its memory
  // class is 4 like the others, so the class alone cannot exclude its tag 3.
  image.sec_pack(0, 4, {{0x10000, 0x2000, 0x1000, 0}});
  for (uint32_t uid = 1; uid <= count; ++uid) {
    image.download_data(uid, 0, code_with_tags({4, 5}));
    image.sec_pack(uid, 4, {{0x0, 0x2000, 0x1000, 0}});
  }
  image.end();
  return image.bytes;
}

TEST_F(FlsAccessNvmTest, NvmTagsComeFromCodeFilesInTheCodeArea) {
  const std::string path = image("tags.fls", tagged_image(2));
  // The 0xEEEE filling shows which entries the call wrote.
  std::vector<uint32_t> tags(kFlsAccessNvmTagCount, 0xEEEE);
  // The result counts tags, not files: two files with two tags each give 4. Repeated tags are
  // kept, and tag 3 of file 0 does not appear.
  ASSERT_EQ(fls_access_get_nvm_tags(path.c_str(), tags.data(), 0), 4);
  EXPECT_THAT(std::vector<uint32_t>(tags.begin(), tags.begin() + 5), ElementsAre(4, 5, 4, 5, 0xEEEE));
  EXPECT_EQ(fls_access_get_nvm_tags(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(fls_access_get_nvm_tags((folder_ / "missing.fls").c_str(), tags.data(), 0), 0);
}

TEST_F(FlsAccessNvmTest, NvmTagsStopWhenTheTableIsFull) {
  // 130 files offer 260 tags, four more than the table holds.
  const std::string path = image("many.fls", tagged_image(130));
  // One entry beyond the table serves as a guard against writing too far.
  std::vector<uint32_t> tags(kFlsAccessNvmTagCount + 1, 0xEEEE);
  ASSERT_EQ(fls_access_get_nvm_tags(path.c_str(), tags.data(), 0), 256);
  // The table fills with pairs of 4 and 5, so index 255 holds the second tag of the 128th file.
  EXPECT_EQ(tags[255], 5u);
  EXPECT_EQ(tags[256], 0xEEEEu) << "nothing written past the table";
}

class FlsAccessInjectTest : public k270test::FlsAccessTest {
 protected:
  void SetUp() override {
    FlsAccessTest::SetUp();
    // kCode comes first here, so regions 0, 1 and 2 are CODE, static and calibration. The tests
    // index the regions in that order.
    source_ = image("flashless.fls", flashless_image(2, {kCode, kStatic, kCalib}));
    // The tests write NVM files into this folder before calling the injection, so it has to exist
    // already.
    std::filesystem::create_directory(nvm_);
  }
  std::string nvm_file(const std::string& name) const { return nvm_ + kSeparator + name; }
  // The caller's 512-byte folder text.
  std::vector<char> folder_text() const {
    // The zero filling supplies the terminating NUL, so the path must be shorter than
    // kFlsAccessNvmFolderSize. The buffer is writable because the call can hand a changed folder
    // text back in it.
    std::vector<char> text(kFlsAccessNvmFolderSize, 0);
    std::memcpy(text.data(), nvm_.c_str(), nvm_.size());
    return text;
  }

  std::string source_;
  // Member initializers run while the fixture is constructed, before SetUp, so folder_ must
  // already be set by the base class's construction.
  std::string nvm_ = folder_ / "nvm";
  std::string output_ = folder_ / "injected.fls";
};

TEST_F(FlsAccessInjectTest, InjectsTheFolderIntoTheChannelsFileAndSavesIt) {
  const Bytes static_data = k270test::pattern(0x100, 9);
  // Only the static file is provided. The calibration file is left out on purpose, to show what
  // happens to a missing one.
  k270test::write_bytes(nvm_file("static.nvm"), static_data);
  std::vector<char> folder = folder_text();
  ASSERT_TRUE(fls_access_flashless_inject_nvm(1, source_.c_str(), output_.c_str(), folder.data(), 0));

  // The saved file is parsed afresh from disk, so the checks do not depend on what channel 1 holds
  // in memory.
  qorv::fls::FlsFile saved(output_, 0);
  ASSERT_EQ(saved.download_files.size(), 1u);
  const qorv::fls::DownloadFile& file = *saved.download_files[0];
  ASSERT_EQ(file.regions.size(), 3u);
  EXPECT_EQ(k270test::contents_of(*file.regions[1]), static_data);
  EXPECT_EQ(k270test::contents_of(*file.regions[2]), Bytes(0x100, 0xFF)) << "a missing NVM file is made erased";
  // The erased contents go into the folder as a new file too, not just into the image.
  EXPECT_EQ(k270test::read_bytes(nvm_file("calib.nvm")), Bytes(0x100, 0xFF));

  // Other channels keep the file as read; the source is unchanged.
  EXPECT_EQ(fls_access_get_region_size(0, 1, 1), 0x100u);
  ASSERT_TRUE(fls_access_open(source_.c_str(), 2));
  // The source has no data for region 1, so its size is 0 here, while channel 1 reports the
  // injected 0x100 bytes.
  EXPECT_EQ(fls_access_get_region_size(0, 1, 2), 0u);
}

TEST_F(FlsAccessInjectTest, FlagBitsDeleteNvmFilesAndBit31OnlyHandsTheFolderBack) {
  for (const char* name : {"static.nvm", "dynamic.nvm", "calib.nvm", "other.nvm"}) {
    k270test::write_bytes(nvm_file(name), Bytes(4, 1));
  }
  std::vector<char> folder = folder_text();
  // 0x80000005 sets bits 0, 2 and 31. The static and calibration files are deleted, the dynamic
  // file stays while bit 1 is clear, and a file with another name is left alone.
  ASSERT_TRUE(fls_access_flashless_inject_nvm(1, source_.c_str(), output_.c_str(), folder.data(), 0x80000005u));
  // The folder comes back in the caller's buffer with a separator added at its end.
  EXPECT_EQ(std::string(folder.data()), nvm_ + kSeparator);
  EXPECT_FALSE(std::filesystem::exists(nvm_file("static.nvm")));
  EXPECT_TRUE(std::filesystem::exists(nvm_file("dynamic.nvm")));
  EXPECT_FALSE(std::filesystem::exists(nvm_file("calib.nvm")));
  EXPECT_TRUE(std::filesystem::exists(nvm_file("other.nvm")));
  EXPECT_FALSE(std::filesystem::exists(output_)) << "nothing injected";
  EXPECT_EQ(fls_access_get_load_map(0, 0, 1), nullptr) << "nor opened";
}

TEST_F(FlsAccessInjectTest, FailuresAreLoggedAndGiveFalse) {
  std::vector<char> folder = folder_text();
  clear_log();
  EXPECT_FALSE(fls_access_flashless_inject_nvm(1, nullptr, output_.c_str(), folder.data(), 0));
  EXPECT_FALSE(fls_access_flashless_inject_nvm(1, source_.c_str(), nullptr, folder.data(), 0));
  // The target name is empty in both lines because channel 1 has no file yet. In the second call
  // the source is valid, so the missing output is noticed before the source is opened.
  EXPECT_EQ(log_lines(), (std::vector<std::string> {
                             "fls_access_flashless_inject_nvm:308: NVM injection failed from '" + nvm_ +
                                 "' into '': fls_access:230 - No input file defined!\n",
                             "fls_access_flashless_inject_nvm:308: NVM injection failed from '" + nvm_ +
                                 "' into '': fls_access:237 - No output file defined!\n"}));

  // A NAND image cannot take NVM files: the bound file's name is logged.
  const std::string nand = image("nand.fls", flashless_image(1, {kCode, kStatic}));
  clear_log();
  // Technology 1 makes this image unfit for injection. It is opened first, which is why its name,
  // without the folder, now appears in the message.
  EXPECT_FALSE(fls_access_flashless_inject_nvm(1, nand.c_str(), output_.c_str(), folder.data(), 0));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_THAT(log_lines()[0], testing::StartsWith("fls_access_flashless_inject_nvm:308: NVM injection failed from '" +
                                                  nvm_ + "' into 'nand.fls': "));
  EXPECT_THAT(log_lines()[0], HasSubstr("is not Flashless"));
  EXPECT_FALSE(std::filesystem::exists(output_));

  const std::string missing = folder_ / "missing.fls";
  EXPECT_FALSE(fls_access_flashless_inject_nvm(2, missing.c_str(), output_.c_str(), folder.data(), 0));
  // When the source cannot be opened, the last line comes from the open call and not from the
  // injection. Only its beginning is compared.
  EXPECT_THAT(log_lines().back(), testing::StartsWith("fls_access_open:383: FLSA Open: Could not open '" + missing));
}

}  // namespace
