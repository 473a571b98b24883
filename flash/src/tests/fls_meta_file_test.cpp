/*
 * Checks the model of a flash file: its lists of meta, boot and download files, the regions and
 * memory areas tied to them, and saving its description as JSON. The shared fixture writes a
 * 64-byte image and points the library's temp folder into the test's own folder. Lists grow on
 * demand up to fixed limits, and lookups return pointers into the model, so many checks compare
 * addresses. Others cover the XOR16 recorded with new contents, the output at each verbosity
 * level, and the name table of platforms.
 */
#include "FlsMetaFile.h"

#include "Crypto.h"
#include "FileIO.h"
#include "FlsPlatformTable.h"
#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::CaptureCout;
using k270test::error_of;
using k270test::read_bytes;
using k270test::TempFolder;
using k270test::write_bytes;
using qorv::GenericFile;
using qorv::fls::DownloadFile;
using qorv::fls::EmbeddedFile;
using qorv::fls::FlsMetaFile;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Keeps the order of the list, since the tests check order as well as content.
std::vector<std::string> names_of(const std::vector<GenericFile*>& files) {
  std::vector<std::string> names;
  for (const GenericFile* file : files) names.push_back(file->name());
  return names;
}

// An image file of 64 bytes and the library temp folder inside the test's folder.
class ModelTest : public testing::Test {
 protected:
  ModelTest() : image_(folder_ / "image.fls") {
    write_bytes(image_, std::vector<uint8_t>(64, 0xA5));
    // The folder is created before the library is told about it, and the path is passed with a
    // trailing slash.
    std::filesystem::create_directory(folder_.path() / "temp");
    const std::string temp = (folder_.path() / "temp").string() + "/";
    EXPECT_EQ(file_io_set_temp_dir(temp.c_str()), 0);
    model_.path = image_;
  }
  ~ModelTest() override {
    // The temp folder is set through a free function and not on the model, so it is reset here.
    // This body runs before folder_ is destroyed, while the path still exists.
    file_io_set_temp_dir("");
  }

  // A download file with a named sec pack and regions of the given sizes.
  DownloadFile& add_download(const std::string& name, const std::vector<uint64_t>& region_sizes) {
    // The sec pack covers the first 16 bytes of the image. The regions below all start behind it
    // at offset 16 and overlap, which is harmless as the tests using them look at names, sizes and
    // addresses.
    model_.download_files.push_back(std::make_unique<DownloadFile>(image_, 0, 16));
    DownloadFile& download = *model_.download_files.back();
    download.name = name;
    download.sec_pack.set_name(name + "_SecureBlock.bin");
    for (size_t j = 0; j < region_sizes.size(); ++j) {
      download.regions.push_back(
          std::make_unique<MemoryRegion>(image_, name + "_LoadMap" + std::to_string(j) + ".bin", 16, 0));
      // Size 0 in the constructor would take the whole image's size.
      download.regions.back()->set_size(region_sizes[j]);
    }
    return download;
  }

  // Must stay declared before image_, whose initialiser builds its path from this folder.
  TempFolder folder_;
  std::string image_;
  FlsMetaFile model_;
};

TEST_F(ModelTest, ANewModelIsEmptyWithItsDefaults) {
  const FlsMetaFile fresh;
  EXPECT_EQ(fresh.json_version, "1.0");
  EXPECT_EQ(fresh.partition_marker, 0x1234u);
  EXPECT_EQ(fresh.technology, 0u);
  EXPECT_EQ(fresh.verbosity(), 0);
  EXPECT_TRUE(fresh.tool_version.empty() && fresh.creation_date.empty() && fresh.chip_name.empty());
  EXPECT_TRUE(fresh.memory_map.empty() && fresh.partitions.empty() && fresh.download_files.empty());
  EXPECT_TRUE(fresh.all_files().empty());
  EXPECT_EQ(fresh.meta_json_file, nullptr);
}

// Info prints from level 1 and detail from level 2. The streams can be written to at any level;
// below their own the text is dropped, as with detail-1 and info-0.
TEST_F(ModelTest, VerbositySwitchesTheInfoAndDetailOutputs) {
  CaptureCout out;
  model_.set_verbosity(1);
  model_.info() << "info-1 ";
  model_.detail() << "detail-1 ";
  model_.set_verbosity(2);
  model_.detail() << "detail-2 ";
  model_.set_verbosity(0);
  model_.info() << "info-0 ";
  EXPECT_EQ(out.text(), "info-1 detail-2 ");
}

TEST_F(ModelTest, AllFilesListsMetaJsonMetaBootThenEachDownloadsSecPackAndFilledRegions) {
  model_.meta_json_file = std::make_unique<qorv::fls::FlsEmbedFile>(image_, "meta.json", 0, 4);
  model_.meta_file_by_name("notes.txt", true);
  model_.boot_file_by_class(qorv::fls::MEMORY_CLASS_PSI, true)->set_name("psi.bin");
  add_download("first", {8, 0, 4});
  add_download("second", {0});
  // The two regions of size 0, first_LoadMap1 and second_LoadMap0, are missing. Emptiness does not
  // hide meta and boot files: notes.txt and psi.bin were just created and hold nothing, yet they
  // are listed.
  EXPECT_EQ(names_of(model_.all_files()),
            (std::vector<std::string>{"meta.json", "notes.txt", "psi.bin", "first_SecureBlock.bin",
                                      "first_LoadMap0.bin", "first_LoadMap2.bin", "second_SecureBlock.bin"}));
}

TEST_F(ModelTest, FindTakesTheFirstFileOfTheExactName) {
  add_download("code", {8, 0});
  EXPECT_EQ(model_.find("code_LoadMap0.bin"), model_.download_files[0]->regions[0].get());
  EXPECT_EQ(model_.find("code_SecureBlock.bin"), &model_.download_files[0]->sec_pack);

  // Raised after the successful lookups so that the captured text holds the failures alone. A
  // failed lookup returns null and writes its line to the info output.
  model_.set_verbosity(1);
  CaptureCout out;
  EXPECT_EQ(model_.find("code_LoadMap1.bin"), nullptr) << "a region of size 0 is never found";
  EXPECT_EQ(model_.find("CODE_LOADMAP0.BIN"), nullptr);
  EXPECT_EQ(model_.find("meta.json"), nullptr) << "no meta.json file yet";
  EXPECT_EQ(out.text(),
            "FlsMetaFile::find(code_LoadMap1.bin) lookup failed!\n"
            "FlsMetaFile::find(CODE_LOADMAP0.BIN) lookup failed!\n"
            "FlsMetaFile::find(meta.json) lookup failed!\n");

  model_.meta_json_file = std::make_unique<qorv::fls::FlsEmbedFile>(image_, "meta.json", 0, 4);
  EXPECT_EQ(model_.find("meta.json"), model_.meta_json_file.get());
}

// The create flag separates a question from a request: without it a miss returns null and changes
// nothing, with it the file is added once and returned again on later calls.
TEST_F(ModelTest, FilesByClassAreMadeOnDemandOnly) {
  EXPECT_EQ(model_.meta_file_by_class(qorv::fls::MEMORY_CLASS_TEXT, false), nullptr);
  EXPECT_TRUE(model_.meta_files.empty()) << "a lookup without create adds nothing";

  EmbeddedFile* text = model_.meta_file_by_class(qorv::fls::MEMORY_CLASS_TEXT, true);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->memory_class.name, "Text");
  EXPECT_EQ(text->memory_class.priority, 252u) << "the whole row is copied";
  EXPECT_EQ(text->path(), image_);
  EXPECT_EQ(text->size(), 0u) << "a new file holds nothing of the image";
  EXPECT_EQ(model_.meta_file_by_class(qorv::fls::MEMORY_CLASS_TEXT, true), text);
  EXPECT_EQ(model_.meta_files.size(), 1u);

  EmbeddedFile* ebl = model_.boot_file_by_class(qorv::fls::MEMORY_CLASS_EBL, true);
  EXPECT_EQ(ebl->memory_class.id_name, "BOOT_CORE_EBL");
  EXPECT_EQ(model_.boot_file_by_class(qorv::fls::MEMORY_CLASS_PSI, false), nullptr);
  EXPECT_EQ(model_.meta_file_by_class(qorv::fls::MEMORY_CLASS_EBL, false), nullptr) << "boot and meta lists apart";
}

TEST_F(ModelTest, MetaFilesByNameAreMadeOnDemandOnly) {
  EXPECT_EQ(model_.meta_file_by_name("inj_archive.xml", false), nullptr);
  EmbeddedFile* xml = model_.meta_file_by_name("inj_archive.xml", true);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->name(), "inj_archive.xml");
  EXPECT_EQ(xml->size(), 0u);
  EXPECT_EQ(model_.meta_file_by_name("inj_archive.xml", false), xml);
  EXPECT_EQ(model_.meta_files.size(), 1u);
}

TEST_F(ModelTest, DownloadFilesGrowUpToTheEngineMaximum) {
  // Asking for index 2 of an empty list creates files 0, 1 and 2. The reference stays good while
  // the list grows, because the files are held by pointer.
  DownloadFile& third = model_.download_file_at(2);
  EXPECT_EQ(model_.download_files.size(), 3u);
  EXPECT_EQ(&model_.download_file_at(2), &third);
  EXPECT_EQ(&model_.download_file_at(0), model_.download_files[0].get());

  // Index 255 is the last one allowed and brings the list to 256 files; index 256 is refused.
  model_.download_file_at(qorv::fls::kMaxDownloadFiles - 1);
  EXPECT_EQ(model_.download_files.size(), qorv::fls::kMaxDownloadFiles);
  const std::string error = error_of([&] { model_.download_file_at(qorv::fls::kMaxDownloadFiles); });
  EXPECT_NE(error.find("Download file index 256 is beyond the maximum of 256"), std::string::npos) << error;
  // Adding 1 to this index in 32 bits would give 0 and slip past a check on the new size, so the
  // index itself has to be tested.
  error_of([&] { model_.download_file_at(0xFFFFFFFFu); });
  EXPECT_EQ(model_.download_files.size(), qorv::fls::kMaxDownloadFiles) << "a refused index grows nothing";
}

TEST_F(ModelTest, ModelOwnsItsRecordsAndAreaReferencesStayValidAsTheMapGrows) {
  model_.memory_map.push_back(std::make_unique<MemoryArea>(qorv::fls::MEMORY_CLASS_CODE));
  MemoryArea* code = model_.memory_map[0].get();
  DownloadFile& download = add_download("code", {8});
  download.regions[0]->set_area(code);
  // A hundred additions make the vector move its storage. The areas do not move with it, as the
  // vector holds pointers to them, so the address kept by the region remains right.
  for (int i = 0; i < 100; ++i) model_.memory_map.push_back(std::make_unique<MemoryArea>(0));
  EXPECT_EQ(download.regions[0]->area(), code);
  EXPECT_EQ(download.regions[0]->area()->memory_class.name, "Code");
}

TEST(MemoryAreaRecord, ANewAreaHasTheRowOfItsCodeAndNothingElse) {
  const MemoryArea area(qorv::fls::MEMORY_CLASS_DYN_FFS);
  EXPECT_EQ(area.memory_class.name, "Dynamic FFS");
  EXPECT_EQ(area.memory_class.priority, 9u);
  EXPECT_TRUE(area.tag.empty());
  EXPECT_TRUE(area.options.empty());
  EXPECT_EQ(area.start, 0u);
  EXPECT_EQ(area.length, 0u);
}

TEST_F(ModelTest, ADownloadFileIsNamedAfterTheBaseNameOfItsPath) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The base name starts after the last separator of either kind, so Windows paths work on any
  // platform. In a/b\c.fls the backslash comes last and leaves c.fls. The paths need not exist.
  for (const Case& c : {Case{"C:\\images\\modem.fls", "modem.fls"}, Case{"/tmp/images/nand.bin", "nand.bin"},
                        Case{"a/b\\c.fls", "c.fls"}, Case{"plain.fls", "plain.fls"}}) {
    EXPECT_EQ(DownloadFile(c.path, 0, 0).name, c.name) << c.path;
  }
}

TEST_F(ModelTest, ADownloadFileSecPackOverTheImage) {
  const DownloadFile with_pack(image_, 16, 32);
  EXPECT_EQ(with_pack.sec_pack.size(), 32u);
  EXPECT_EQ(with_pack.sec_pack.offset(), 16u);
  // A size of 0 here means that there is no sec pack, unlike a region, whose constructor would
  // then take the size of the image.
  const DownloadFile without_pack(image_, 0, 0);
  EXPECT_EQ(without_pack.sec_pack.size(), 0u) << "not the size of the whole image";
}

// The 16-byte sec pack from the helper is not counted: the first file has size 0 despite it, and
// the second gives 8 + 0 + 20 = 28.
TEST_F(ModelTest, ADownloadFileSizeIsTheSumOfItsRegions) {
  EXPECT_EQ(add_download("empty", {}).size(), 0u);
  EXPECT_EQ(add_download("three", {8, 0, 20}).size(), 28u);
}

TEST_F(ModelTest, RegionsGrowInLoadMapOrderUpToTheLoadMapSize) {
  DownloadFile& download = add_download("code", {});
  // Reaching for entry 2 fills entries 0 and 1 with empty placeholders, so a region's position
  // always equals its load map index.
  MemoryRegion& third = download.region_at(2, image_);
  EXPECT_EQ(download.regions.size(), 3u);
  EXPECT_EQ(&third, download.regions[2].get());
  EXPECT_EQ(download.regions[0]->size(), 0u) << "placeholders hold nothing";
  download.region_at(qorv::fls::kMaxLoadMapEntries - 1, image_);
  const std::string error = error_of([&] { download.region_at(qorv::fls::kMaxLoadMapEntries, image_); });
  EXPECT_NE(error.find("Load map index 8 of code is beyond the 8 entries"), std::string::npos) << error;
  // A refused index must fail before the list grows; otherwise this one would try to create about
  // two billion regions.
  error_of([&] { download.region_at(0x7FFFFFFF, image_); });
  EXPECT_EQ(download.regions.size(), qorv::fls::kMaxLoadMapEntries);
}

TEST_F(ModelTest, EmbeddedFilesRecordTheXor16OfNewContents) {
  EmbeddedFile file(image_, "cert.bin", 0, 0);
  file.hashes[qorv::HASH_SHA1] = "kept";
  // The contents are read as little-endian 16-bit words: FF 00 is 0x00FF and 00 00 adds nothing.
  // Hashes of other kinds stay as they were, even though the contents have changed.
  file.store({0xFF, 0x00, 0x00, 0x00}, 0);
  EXPECT_EQ(file.hashes[qorv::HASH_XOR16], "0x00FF");
  EXPECT_EQ(file.hashes[qorv::HASH_SHA1], "kept");

  const std::string source = folder_ / "source.bin";
  write_bytes(source, {0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0xCD, 0xAB});
  file.load(source);
  EXPECT_EQ(file.hashes[qorv::HASH_XOR16], "0xB9F9") << "0x1234 ^ 0xABCD";
  EXPECT_EQ(file.size(), 8u);
}

TEST_F(ModelTest, ARegionLoadsOnlyWithAnAreaAndThenKeepsOnlyTheNewXor16) {
  const std::string source = folder_ / "region.bin";
  write_bytes(source, {0x01, 0x00, 0x00, 0x00});
  MemoryRegion region(image_, "code_LoadMap0.bin", 0, 8);
  region.hashes[qorv::HASH_SHA1] = "old";
  // The area is checked before the source is attached, so a refused load leaves the region with
  // its old size of 8.
  const std::string error = error_of([&] { region.load(source); });
  EXPECT_NE(error.find("FlsMetaFile:"), std::string::npos);
  EXPECT_NE(error.find(" - MemoryRegion is missing an area!"), std::string::npos) << error;
  EXPECT_EQ(region.size(), 8u) << "nothing attached";

  MemoryArea area(qorv::fls::MEMORY_CLASS_CODE);
  // The region keeps a plain pointer and does not own the area, which therefore has to outlive its
  // use by the region.
  region.set_area(&area);
  region.load(source);
  // Comparing the whole map shows that the old SHA1 is gone. An embedded file keeps its other
  // hashes on load, a region drops them.
  EXPECT_EQ(region.hashes, (qorv::fls::HashTexts{{qorv::HASH_XOR16, "0x0001"}}));
  EXPECT_EQ(region.size(), 4u);
}

// Storing bytes in an embedded file renews its XOR16, but in a region it does not. The old value
// stays until a load replaces it.
TEST_F(ModelTest, ARegionStoreLeavesItsHashesAlone) {
  MemoryRegion region(image_, "code_LoadMap0.bin", 0, 8);
  region.hashes[qorv::HASH_XOR16] = "0x1234";
  region.store({1, 2, 3, 4}, 0);
  EXPECT_EQ(region.hashes[qorv::HASH_XOR16], "0x1234");
}

TEST_F(ModelTest, ExtractOfTheBareModelOnlySaysSo) {
  CaptureCout out;
  const std::string target = folder_ / "out";
  model_.extract(target);
  EXPECT_EQ(out.text(), "FlsMetaFile::extract(" + target + ")\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(ModelTest, SaveJsonWritesTheDescriptionOverAnExistingFile) {
  model_.chip_name = "VEKT7360";
  model_.chip_version = "B0";
  const std::string target = folder_ / "meta.json";
  // The old file is longer than the new text, so overwriting it in place would leave a tail of x
  // characters behind the JSON.
  write_bytes(target, bytes_of(std::string(4096, 'x')));
  model_.set_verbosity(2);
  CaptureCout out;
  model_.save_json(target, false);
  const std::string saved = text_of(read_bytes(target));
  // Stops the test on a short file; saved.size() - 6 would otherwise wrap around and make substr
  // throw.
  ASSERT_GT(saved.size(), 6u);
  EXPECT_EQ(saved.substr(saved.size() - 6), "  }\n}\n") << "the older and longer file must be gone";
  EXPECT_NE(saved.find("      \"chip_name\": \"VEKT7360\",\n"), std::string::npos) << saved;
  // Checked before the second save, which could add output of its own.
  EXPECT_EQ(out.text(), " [FlsMetaFile] Saving JSON to " + target + "\n");
  model_.save_json(target, true);
  EXPECT_NE(text_of(read_bytes(target)).find("\"chip_version\": \"B0\""), std::string::npos);
}

TEST_F(ModelTest, SaveJsonFailuresThrowAndWriteNothing) {
  const std::string folder = folder_ / "a-folder";
  std::filesystem::create_directory(folder);
  // An empty folder could be deleted like a file. The inner folder prevents that and forces the
  // error.
  std::filesystem::create_directory(folder + "/inside");
  std::string error = error_of([&] { model_.save_json(folder, true); });
  EXPECT_NE(error.find(" - Error deleting " + folder), std::string::npos) << error;

  // The parent folder does not exist and is not created by saving. A missing target is no error
  // when deleting, so the failure comes from opening the file.
  const std::string unreachable = folder_ / "missing-folder/meta.json";
  error = error_of([&] { model_.save_json(unreachable, false); });
  EXPECT_NE(error.find(" - Could not open file " + unreachable), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(unreachable));
}

TEST(PlatformTable, NamesAndIdsRoundTripAndOutsideIdsAreUnknown) {
  for (int32_t id = 0; id < qorv::fls::kPlatformCount; ++id) {
    const std::string name = qorv::fls::platform_name(id);
    EXPECT_NE(name, "Unknown");
    // The way back from name to id also proves the names unique: if two ids shared a name, at
    // least one of them would get the other's id.
    EXPECT_EQ(qorv::fls::platform_id(name), id) << name << " must be unique";
  }
  EXPECT_EQ(qorv::fls::platform_name(-1), "Unknown");
  EXPECT_EQ(qorv::fls::platform_name(qorv::fls::kPlatformCount), "Unknown");
  // The text returned for ids outside the table is not itself an entry, so looking it up gives -1
  // and not some platform.
  EXPECT_EQ(qorv::fls::platform_id("Unknown"), -1);
  EXPECT_EQ(qorv::fls::platform_id(""), -1);
}

}  // namespace
