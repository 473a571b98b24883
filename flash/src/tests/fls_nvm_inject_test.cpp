// Flashless NVM injection in a temporary folder: NVM files made, grown and
// shrunk to fit their areas without losing data, regions bound to them and
// the sec packs regenerated.
#include "FlsFile.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "sec_pack_oracle.h"
#include "temp_folder.h"

#include "platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using k270test::Bytes;
using k270test::CaptureCout;
using k270test::error_of;
using k270test::read_bytes;
using k270test::SecPackOracle;
using k270test::write_bytes;
using qorv::fls::DownloadFile;
using qorv::fls::FlsFile;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;
using testing::EndsWith;
using testing::HasSubstr;

// The static area runs from 0x80000 to 0x8C000 and so ends below the calibration area at 0x90000.
// The start addresses differ between the three places, which lets a start identify a pair of
// areas. kFlashless is the value of the option FLASHLESS.
constexpr uint64_t kFlashless = 0x40000000;
constexpr uint64_t kStaticStart = 0x80000;
constexpr uint64_t kStaticLength = 0xC000;
constexpr uint64_t kCalibStart = 0x90000;
constexpr uint64_t kCalibLength = 0x100;
constexpr uint64_t kSecDataStart = 0xA0000;

const std::string kSeparator(1, platform::kPathSeparator);

// A flashless model: a CODE download file whose region 0 is code, regions 1
// and 2 flashless NVM regions linked to their NVM-class areas, region 3 a
// flashless SEC_DATA region holding data. The binary-class areas with the
// same starts come first in the map, as the re-linking looks them up.
class NvmInjectTest : public testing::Test {
 protected:
  // The order of the area() calls fixes the indexes in memory_map: 0 CODE, 1 BIN_STATIC, 2
  // STATIC_NVM, 3 BIN_CALIB, 4 CALIB_NVM, 5 SEC_DATA. The refusal cases change memory_map[2] and
  // count on it being STATIC_NVM, so a new area belongs at the end.
  NvmInjectTest() {
    model_.path = folder_ / "modem.fls";
    model_.technology = qorv::fls::FLASH_TECHNOLOGY_FLASHLESS;
    MemoryArea& code = area("CODE", qorv::fls::MEMORY_CLASS_CODE, 0, 0x1000);
    area("BIN_STATIC", qorv::fls::MEMORY_CLASS_BINARY, kStaticStart, kStaticLength);
    MemoryArea& static_nvm = area("STATIC_NVM", qorv::fls::MEMORY_CLASS_STAT_EEP, kStaticStart, kStaticLength);
    area("BIN_CALIB", qorv::fls::MEMORY_CLASS_BINARY, kCalibStart, kCalibLength);
    MemoryArea& calib_nvm = area("CALIB_NVM", qorv::fls::MEMORY_CLASS_DYN_EEP, kCalibStart, kCalibLength);
    // Longer than the 0x10 bytes stored in its region, so a used length of 0x10 in the sec pack
    // can't be mistaken for the area's length of 0x40.
    MemoryArea& sec_data = area("SEC_DATA", qorv::fls::MEMORY_CLASS_BINARY, kSecDataStart, 0x40);

    DownloadFile& file = model_.download_file_at(0);
    file.name = "modem.fls";
    file.memory_class = qorv::fls::class_by_code(qorv::fls::MEMORY_CLASS_CODE);
    region(file, "code.bin", code, 0).store(k270test::pattern(0x20, 1), 0);
    // The two NVM regions get no data here. Whatever they hold after an injection therefore came
    // from the NVM files.
    region(file, "static.bin", static_nvm, kFlashless);
    region(file, "calib.bin", calib_nvm, kFlashless);
    region(file, "sec.bin", sec_data, kFlashless).store(k270test::pattern(0x10, 2), 0);
  }

  // The map owns its areas through unique_ptr, so the returned reference stays valid while later
  // calls make the vector grow. The constructor relies on this when it links regions to areas
  // added earlier.
  MemoryArea& area(const std::string& tag, uint32_t class_code, uint64_t start, uint64_t length) {
    model_.memory_map.push_back(std::make_unique<MemoryArea>(class_code));
    MemoryArea& added = *model_.memory_map.back();
    added.tag = tag;
    added.start = start;
    added.length = length;
    return added;
  }

  // Links the region to an area that the memory map owns, so the area has to outlive the region's
  // use of it. An option of 0 means no option: the list stays empty instead of holding a zero
  // entry.
  static MemoryRegion& region(DownloadFile& file, const std::string& name, MemoryArea& area, uint64_t option) {
    file.regions.push_back(std::make_unique<MemoryRegion>("", name, 0, 0));
    MemoryRegion& added = *file.regions.back();
    added.set_area(&area);
    if (option != 0) added.options.push_back(option);
    return added;
  }

  MemoryRegion& region_of(size_t j) { return *model_.download_files[0]->regions[j]; }
  std::string nvm(const std::string& name) { return nvm_folder_ + kSeparator + name; }
  // Parses the sec pack as it is at the time of the call, so a test must call this after the
  // injection to see the regenerated one.
  SecPackOracle pack() { return SecPackOracle(k270test::contents_of(model_.download_files[0]->sec_pack)); }

  // The order of these members matters: nvm_folder_ is built from folder_, which has to be
  // constructed before it. The NVM folder itself is not created here, so a test starts without one
  // unless it makes it.
  k270test::TempFolder folder_;
  std::string nvm_folder_ = folder_ / "nvm";
  FlsFile model_ {"", 0};
};

// Neither the folder nor its files exist yet, so both have to be made. The file name comes from
// the NVM area's tag, STATIC_NVM giving static.nvm, while the region ends up linked to BIN_STATIC.
// Verbosity 2 is set so that the lines on re-linking and on ignored areas can be checked along
// with the loading lines.
TEST_F(NvmInjectTest, CreatesMissingNvmFilesAndBindsTheRegions) {
  model_.set_verbosity(2);
  CaptureCout out;
  model_.inject_flashless_nvm(nvm_folder_);

  EXPECT_EQ(read_bytes(nvm("static.nvm")), Bytes(kStaticLength, 0xFF));
  EXPECT_EQ(read_bytes(nvm("calib.nvm")), Bytes(kCalibLength, 0xFF));
  EXPECT_EQ(region_of(1).size(), kStaticLength);
  EXPECT_EQ(region_of(1).area()->tag, "BIN_STATIC") << "re-linked to the binary area of the same start";
  EXPECT_EQ(k270test::contents_of(region_of(2)), Bytes(kCalibLength, 0xFF));
  EXPECT_THAT(out.text(), HasSubstr(" [Inject] Loading NVM from " + nvm_folder_ + kSeparator + "...\n"));
  EXPECT_THAT(out.text(), HasSubstr("   Re-Linking region static.bin Area (STATIC_NVM => BIN_STATIC)\n"));
  EXPECT_THAT(out.text(), HasSubstr(" [Inject] Generating empty NVM file " + nvm("static.nvm") +
                                    " (Size: 0x0000C000)\n"));
  EXPECT_THAT(out.text(), HasSubstr(" [Inject] BIN_CALIB <- " + nvm("calib.nvm") + " (Size: 0x00000100)\n"));
  EXPECT_THAT(out.text(), HasSubstr(" [Inject] Ignoring SEC_DATA\n"));
}

// The regions for entries 1 and 2 start empty, and a sec pack left as it was could not show their
// new content. After the injection the third number, the used length, equals the area's length
// because the new files fill their areas completely.
TEST_F(NvmInjectTest, RegeneratesTheSecPackWithTheNewUsedLengths) {
  model_.inject_flashless_nvm(nvm_folder_);
  const SecPackOracle after = pack();
  EXPECT_EQ(after.type(), qorv::fls::MEMORY_CLASS_CODE);
  EXPECT_EQ(after.load_map(1), (k270test::LoadMapEntry {kStaticStart, kStaticLength, kStaticLength, kFlashless}));
  EXPECT_EQ(after.load_map(2), (k270test::LoadMapEntry {kCalibStart, kCalibLength, kCalibLength, kFlashless}));
  EXPECT_EQ(after.load_map(3).used, 0x10u) << "SEC_DATA keeps its data";
}

// The region of SEC_DATA is flashless like the NVM regions, so the flag alone must not cause an
// injection. The name sec.data is what the tag would give by the rule that turns STATIC_NVM into
// static.nvm.
TEST_F(NvmInjectTest, SecDataKeepsItsDataAndGetsNoFile) {
  model_.inject_flashless_nvm(nvm_folder_);
  EXPECT_EQ(k270test::contents_of(region_of(3)), k270test::pattern(0x10, 2));
  EXPECT_FALSE(std::filesystem::exists(nvm("sec.data")));
  EXPECT_EQ(k270test::contents_of(region_of(0)), k270test::pattern(0x20, 1)) << "non-flashless regions untouched";
}

// A static.nvm as found in the folder and as it must be afterwards, for an area of 0xC000 bytes.
struct FitCase {
  const char* name;
  Bytes existing;
  Bytes expected;      // the file afterwards
  const char* output;  // a line the info output holds
};

// The data part uses the same pattern seed in both calls of a case. An existing file and its
// expected result thus agree on the data bytes, and a lost or moved byte shows up in the
// comparison. For example, 0x8000 and 0x4000 give a block of 0xC000 bytes whose last third is
// 0xFF.
Bytes data_then_erased(size_t data, size_t erased) {
  Bytes bytes = k270test::pattern(data, 9);
  bytes.resize(data + erased, 0xFF);
  return bytes;
}

// Adds the parameter through WithParamInterface because NvmInjectTest is already a testing::Test;
// TestWithParam would bring in that base a second time.
class NvmFitTest : public NvmInjectTest, public testing::WithParamInterface<FitCase> {};

// Compares both the file and the region, since the resized content has to be written back to disk
// as well as loaded into the model.
TEST_P(NvmFitTest, FitsTheExistingFileToItsAreaKeepingItsData) {
  const FitCase& c = GetParam();
  std::filesystem::create_directory(nvm_folder_);
  write_bytes(nvm("static.nvm"), c.existing);
  model_.set_verbosity(1);
  CaptureCout out;
  model_.inject_flashless_nvm(nvm_folder_);
  EXPECT_EQ(read_bytes(nvm("static.nvm")), c.expected);
  EXPECT_EQ(k270test::contents_of(region_of(1)), c.expected);
  EXPECT_THAT(out.text(), HasSubstr(c.output));
}

// Growing appends 0x4000 bytes to reach 0xC000. The erased tail case starts with 0x10000 bytes and
// loses 0x4000 of its 0x5000 erased ones. The unaligned file has 0xC003 bytes: three erased bytes
// lie beyond the area and go, and one stays inside it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, NvmFitTest,
    testing::Values(
        FitCase {"Grows", data_then_erased(0x8000, 0), data_then_erased(0x8000, 0x4000),
                 "NVM size has increases! Appending 0xFF to NVM file "},
        FitCase {"ShrinksAnErasedTail", data_then_erased(0xB000, 0x5000), data_then_erased(0xB000, 0x1000),
                 "NVM size has decreased! Truncating NVM file "},
        // Erased bytes that are not whole words are cut as well.
        FitCase {"ShrinksAnUnalignedErasedTail", data_then_erased(0xBFFF, 0x4), data_then_erased(0xBFFF, 1),
                 "NVM size has decreased! Truncating NVM file "},
        FitCase {"KeepsAFileThatFits", data_then_erased(0xC000, 0), data_then_erased(0xC000, 0),
                 " [Inject] BIN_STATIC <- "}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The file is 0x10000 bytes long with data up to 0xD000, so 0x1000 data bytes lie beyond the area.
// Its last 0x3000 bytes are erased, which means that a look at the end of the file is not enough:
// the whole part to be cut has to be 0xFF.
TEST_F(NvmInjectTest, RefusesToShrinkAFileThatHoldsDataBeyondTheArea) {
  std::filesystem::create_directory(nvm_folder_);
  Bytes calibrated = data_then_erased(0xD000, 0x3000);
  write_bytes(nvm("static.nvm"), calibrated);
  const std::string error = error_of([&] { model_.inject_flashless_nvm(nvm_folder_); });
  EXPECT_THAT(error, HasSubstr("NVM file " + nvm("static.nvm") + " holds data beyond the area's size 0x0000C000"));
  EXPECT_EQ(read_bytes(nvm("static.nvm")), calibrated) << "nothing of the file is lost";
}

// Fixes the order of the steps: the folder is made, then the technology is checked, then files are
// touched. A search with rfind from position 0 can match at the very start alone, so a result of 0
// means that the error begins with the prefix.
TEST_F(NvmInjectTest, RefusesAnImageThatIsNotFlashlessBeforeTouchingNvmFiles) {
  model_.technology = qorv::fls::FLASH_TECHNOLOGY_NAND;
  const std::string error = error_of([&] { model_.inject_flashless_nvm(nvm_folder_); });
  EXPECT_EQ(error.rfind("FlsFile:", 0), 0u) << error;
  EXPECT_THAT(error, EndsWith(" - File '" + model_.path + "' is not Flashless"));
  EXPECT_TRUE(std::filesystem::is_directory(nvm_folder_)) << "the folder is made first";
  EXPECT_TRUE(std::filesystem::is_empty(nvm_folder_));
}

// One change to the fixture's valid model and the error it must lead to. The temporary folder's
// path isn't known when the cases are set up, hence the placeholder for it.
struct RefusalCase {
  const char* name;
  std::function<void(FlsFile&)> change;
  const char* message;  // what the error ends with; "@" stands for the model's path
};

class NvmRefusalTest : public NvmInjectTest, public testing::WithParamInterface<RefusalCase> {};

// The change is made before the injection, on a model that would otherwise be accepted. Matching
// from the " - " to the end of the error fixes the whole message, not just a part of it.
TEST_P(NvmRefusalTest, RefusesWithItsMessage) {
  const RefusalCase& c = GetParam();
  c.change(model_);
  std::string message = c.message;
  if (message.front() == '@') message = model_.path + message.substr(1);
  EXPECT_THAT(error_of([&] { model_.inject_flashless_nvm(nvm_folder_); }), EndsWith(" - " + message));
}

// NoNvmArea changes tags but not classes, so NVM areas must be recognised by their tag. The size
// case halves STATIC_NVM to 0x6000 while BIN_STATIC keeps 0xC000; the error names BIN_STATIC
// because the region is already re-linked by then. A region without an area has no name to report,
// so that message ends after the space.
INSTANTIATE_TEST_SUITE_P(
    Models, NvmRefusalTest,
    testing::Values(
        RefusalCase {"NoNvmArea",
                     [](FlsFile& m) {
                       for (auto& area : m.memory_map) {
                         if (area->tag.find("_NVM") != std::string::npos) area->tag = "PLAIN";
                       }
                     },
                     "NVM Area missing in LoadMap"},
        RefusalCase {"FlashlessRegionWithoutArea",
                     [](FlsFile& m) { m.download_files[0]->regions[1]->set_area(nullptr); },
                     "Could not find Binary MemoryArea of NVM Region "},
        RefusalCase {"NoNvmAreaOfTheRegionsSize",
                     [](FlsFile& m) { m.memory_map[2]->length = kStaticLength / 2; },
                     "@ NVM Region BIN_STATIC not found in MemoryMap!"},
        // The tag names a file in the folder; it may not lead out of it.
        RefusalCase {"TagThatIsNoPlainName", [](FlsFile& m) { m.memory_map[2]->tag = "../STATIC_NVM"; },
                     "NVM area tag '../STATIC_NVM' does not make a plain file name"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Two levels are missing at first, so parent folders have to be made too. The second call gets an
// existing folder with a separator at its end and must neither fail nor add another one, because
// callers append file names directly to the result.
TEST(EnsureFolder, MakesTheFolderAndEndsItWithASeparator) {
  k270test::TempFolder folder;
  const std::string made = folder / "a" + kSeparator + "b";
  EXPECT_EQ(qorv::fls::ensure_folder(made, "NVM"), made + kSeparator);
  EXPECT_TRUE(std::filesystem::is_directory(made));
  EXPECT_EQ(qorv::fls::ensure_folder(made + kSeparator, "NVM"), made + kSeparator);

  EXPECT_THAT(error_of([] { qorv::fls::ensure_folder("", "NVM"); }), EndsWith(" - Please specify a NVM path"));
  const std::string file = folder / "file";
  // A regular file takes the place of the folder, which makes creating it impossible.
  write_bytes(file, Bytes(1, 0));
  EXPECT_THAT(error_of([&] { qorv::fls::ensure_folder(file, "NVM"); }),
              EndsWith(" - Can not create the NVM path: " + file));
}

// From an image on disk through injection, save and reload: the saved image
// carries the NVM files' bytes and load maps that pass the archive check.
TEST(NvmInjectImage, InjectedImageSavesAndReloadsWithTheNvmData) {
  k270test::TempFolder folder;
  k270test::Fls2Image image;
  // A small image with the same arrangement as the fixture: both areas start at 0x80000 and
  // BIN_STATIC comes before STATIC_NVM. Region 1 has a load map entry with a used length of 0 and
  // no download data, so its bytes can come from the injection alone.
  image.hardware(3, 0x4000000, 921600, 2);
  image.memory_map({{0x0, 0x1000, 4, 0, "CODE"},
                    {0x80000, 0x100, 0, 0, "BIN_STATIC"},
                    {0x80000, 0x100, 7, 0, "STATIC_NVM"}},
                   0, 0);
  image.toc({{0, 4, "modem.fls"}});
  image.download_data(0, 0, k270test::pattern(0x20, 1));
  image.sec_pack(0, 4, {{0x0, 0x1000, 0x20, 0}, {0x80000, 0x100, 0, kFlashless}});
  image.end();
  const std::string source = folder / "flashless.fls";
  write_bytes(source, image.bytes);

  const std::string nvm_folder = folder / "nvm";
  std::filesystem::create_directory(nvm_folder);
  // Together 0x100 bytes, exactly the area's length, so the file is loaded without being resized.
  // Data and erased bytes both have to survive the trip.
  const Bytes nvm_data = data_then_erased(0x80, 0x80);
  write_bytes(nvm_folder + kSeparator + "static.nvm", nvm_data);

  FlsFile loaded(source, 0);
  loaded.inject_flashless_nvm(nvm_folder);
  // The image was loaded as FLS2; changing the type before save makes this a test of the
  // conversion as well.
  loaded.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  loaded.save(folder / "injected.fls3", false);

  // Reads the saved file into a new model, so nothing checked below can be left over from the one
  // that was injected.
  FlsFile reloaded(folder / "injected.fls3", 0);
  DownloadFile& file = *reloaded.download_files.at(0);
  // Stops the test here if a region is missing, since the lines below index both of them.
  ASSERT_EQ(file.regions.size(), 2u);
  EXPECT_EQ(k270test::contents_of(*file.regions[1]), nvm_data);
  EXPECT_EQ(k270test::contents_of(*file.regions[0]), k270test::pattern(0x20, 1));
  // The source image had 0 here. The value 0x100 shows that the regenerated sec pack was saved,
  // not the loaded one.
  EXPECT_EQ(SecPackOracle(k270test::contents_of(file.sec_pack)).load_map(1).used, 0x100u);
}

}  // namespace
