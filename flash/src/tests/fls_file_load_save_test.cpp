// Loading by type, saving with and without replace, conversions between
// FLS2 and FLS3, and extraction into a folder.
#include "FlsFile.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_model_compare.h"
#include "fls2_samples.h"
#include "oracle_files.h"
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
using k270test::error_of;
using k270test::read_bytes;
using k270test::text_bytes;
using k270test::write_bytes;
using qorv::fls::FlsFile;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// A string rather than a char, so that it can stand first in a concatenation with a literal.
const std::string kSeparator(1, platform::kPathSeparator);

// Runs the test inside its temporary folder, for the names made there.
class InFolder {
 public:
  // The old directory is saved before the change, as it could not be found afterwards. The setting
  // belongs to the whole process, so tests that use this cannot run side by side in one.
  explicit InFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // A local of this type is destroyed before the fixture's folder_, so the process has left the
  // folder by the time that member goes.
  ~InFolder() { std::filesystem::current_path(saved_); }
  // A copy would set the directory back a second time, at the end of its own life.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

class FlsFileTest : public testing::Test {
 protected:
  // Writes the bytes under folder_ and returns the full path; an existing file of that name is
  // replaced.
  std::string image(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_ / name;
    write_bytes(path, bytes);
    return path;
  }
  // Every call writes the same bytes to the same "img.fls". A model loaded earlier, whose region
  // data is still read from that file, therefore stays valid when a test calls this again.
  std::string full_fls2() { return image("img.fls", k270test::full_image().bytes); }
  // The FLS2 sample saved as an archive: its packs carry load maps that match
  // its regions, as the load of an archive checks.
  std::string fls3_archive() {
    FlsFile source(full_fls2(), 0);
    // file_type selects the format that save writes, whatever the path's extension; changing it
    // after the load is how these tests convert.
    source.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
    source.save(folder_ / "sample.fls3", false);
    return folder_ / "sample.fls3";
  }

  k270test::TempFolder folder_;
};

TEST_F(FlsFileTest, AnEmptyPathGivesTheEmptyModel) {
  FlsFile empty("", 0);
  EXPECT_TRUE(empty.download_files.empty());
  EXPECT_EQ(empty.base_name(), "");
}

// All three forms end up with the same file_type, because the wrapping is gone once the model is
// loaded. The detected form shows in the printed line alone, which is why the load runs with 1 as
// its second argument.
TEST_F(FlsFileTest, Fls2FormsLoadAndNameTheirType) {
  struct Case {
    std::string name, type;
    Bytes bytes;
  };
  const Case cases[] = {{"plain.fls", "Fls2", k270test::full_image().bytes},
                        {"wrapped.ffc", "FFC", k270test::full_image(k270test::ffc_prefix()).bytes},
                        {"nand.bin", "Fls2NandBin", k270test::nand_bin_image(100)}};
  for (const Case& c : cases) {
    const std::string path = image(c.name, c.bytes);
    // A new capture for each round, made before the load, so that StartsWith sees this round's
    // line first.
    k270test::CaptureCout out;
    FlsFile loaded(path, 1);
    EXPECT_EQ(loaded.file_type, qorv::fls::FLS_FILE_TYPE_FLS2) << c.name;
    EXPECT_FALSE(loaded.download_files.empty()) << c.name;
    EXPECT_EQ(loaded.base_name(), c.name);
    EXPECT_EQ(loaded.full_path(), path);
    EXPECT_THAT(out.text(), StartsWith(" [Loading] " + path + " (" + c.type + ")\n"));
  }
}

TEST_F(FlsFileTest, ArchivesAndDescriptionsLoad) {
  const FlsFile source(full_fls2(), 0);
  FlsFile fls3(fls3_archive(), 0);
  EXPECT_EQ(fls3.file_type, qorv::fls::FLS_FILE_TYPE_FLS3);
  EXPECT_EQ(fls3.chip_name, source.chip_name);
  EXPECT_EQ(fls3.download_files.size(), source.download_files.size());
}

TEST_F(FlsFileTest, AFolderLoadsOnlyWithItsFinalSeparator) {
  const FlsFile source(full_fls2(), 0);
  // Extraction from a temporary model provides the folder; the temporary is gone before the folder
  // is loaded, so that load relies on the extracted files.
  FlsFile(fls3_archive(), 0).extract(folder_ / "unpacked");
  const std::string unpacked = folder_ / "unpacked";

  k270test::CaptureCout out;
  FlsFile from_folder(unpacked + kSeparator, 1);
  EXPECT_THAT(out.text(), HasSubstr(" [Loading] " + unpacked + kSeparator + " (Fls3-Folder)\n"));
  EXPECT_EQ(from_folder.chip_name, source.chip_name);
  // Nothing follows the last separator of the path, so the base name is empty.
  EXPECT_EQ(from_folder.base_name(), "");
  EXPECT_THAT(error_of([&] { FlsFile without(unpacked, 0); }), EndsWith(" - Could not open " + unpacked));
}

// Three different refusals: a path that does not exist, one that is a folder given without its
// separator, and a file whose detected type is not one of the FLS forms.
TEST_F(FlsFileTest, LoadFailuresNameThePathAndType) {
  const std::string missing = folder_ / "missing.fls";
  EXPECT_THAT(error_of([&] { FlsFile f(missing, 0); }),
              testing::AllOf(StartsWith("FlsFile:"), EndsWith(" - File " + missing + " does not exist!")));
  std::filesystem::create_directory(folder_ / "empty");
  EXPECT_THAT(error_of([&] { FlsFile f(folder_ / "empty", 0); }),
              EndsWith(" - Path " + (folder_ / "empty") + " is not a file!"));

  const std::pair<Bytes, std::string> others[] = {{text_bytes("PK\x03\x04 a zip"), "ZIP"},
                                                  {text_bytes("<?xml version=\"1.0\"?>"), "XML"},
                                                  {text_bytes(":020000040800F2"), "HEX"},
                                                  {text_bytes("\x7F" "ELF"), "ELF"},
                                                  {Bytes(100, 0), "Binary"},
                                                  {text_bytes("a plain text file with enough words in it\n"), "Text"}};
  for (const auto& other : others) {
    // The same name is written again in each round, so the type in the message can come from the
    // contents alone.
    const std::string path = image("other", other.first);
    EXPECT_THAT(error_of([&] { FlsFile f(path, 0); }),
                EndsWith(" - Input file is not FLS type [" + path + ", Type: " + other.second + "]"));
  }
}

// meta.json has no place for these FLS2 memory map and hardware fields, so
// a trip through FLS3 cannot keep them.
void carry_fls2_only_fields(const FlsFile& from, FlsFile& to) {
  // The values overwrite those of the reloaded model just before a comparison, so these four
  // fields prove nothing there, while the others are still compared as they were read.
  to.flash_start_address = from.flash_start_address;
  to.system_size = from.system_size;
  to.boot_speed = from.boot_speed;
  to.sw_version_string_location = from.sw_version_string_location;
}

// The original is loaded apart from the model that is converted, so no save has touched it when
// the two are compared. Both directions pass through a file, which tests writer and reader of each
// format.
TEST_F(FlsFileTest, Fls2ToFls3AndBackGivesTheSameModel) {
  FlsFile original(full_fls2(), 0);

  FlsFile first(full_fls2(), 0);
  first.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  first.save(folder_ / "img.fls3", false);
  FlsFile as_fls3(folder_ / "img.fls3", 0);
  EXPECT_EQ(as_fls3.file_type, qorv::fls::FLS_FILE_TYPE_FLS3);

  as_fls3.file_type = qorv::fls::FLS_FILE_TYPE_FLS2;
  as_fls3.save(folder_ / "back.fls", false);
  FlsFile back(folder_ / "back.fls", 0);
  carry_fls2_only_fields(original, back);
  k270test::expect_same_model(original, back);
}

// The sample's second load map entry lies outside every memory area: the
// FLS2 read links it to a "Not Used" area, and the archive must keep that
// link rather than make a new area for it.
TEST_F(FlsFileTest, Fls3KeepsEveryLinkOfAnFls2Image) {
  FlsFile original(full_fls2(), 0);
  // regions[1] belongs to the second load map entry. The two asserts make sure the sample still
  // has the unusual link; without it the rest would pass and show nothing.
  const qorv::fls::MemoryArea* outside = original.download_files[0]->regions[1]->area();
  ASSERT_NE(outside, nullptr);
  ASSERT_EQ(outside->memory_class.code, static_cast<uint32_t>(qorv::fls::MEMORY_CLASS_NOT_USED));

  FlsFile first(full_fls2(), 0);
  first.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  first.save(folder_ / "img.fls3", false);
  FlsFile as_fls3(folder_ / "img.fls3", 0);
  // This changes the model in memory and writes nothing; the comparison below still looks at what
  // was read from the archive.
  as_fls3.file_type = qorv::fls::FLS_FILE_TYPE_FLS2;
  carry_fls2_only_fields(original, as_fls3);
  k270test::expect_same_model(original, as_fls3);
  // The same area object, not merely an equal one.
  for (size_t n = 0; n < original.download_files.size(); ++n) {
    for (size_t j = 0; j < original.download_files[n]->regions.size(); ++j) {
      const qorv::fls::MemoryArea* area = original.download_files[n]->regions[j]->area();
      // Finds an area by its address and answers its index in the memory map, or -1 if the map
      // does not hold that object. The two models own different objects, so indexes can be
      // compared where pointers cannot.
      const auto position = [](const FlsFile& model, const qorv::fls::MemoryArea* wanted) {
        for (size_t i = 0; i < model.memory_map.size(); ++i) {
          if (model.memory_map[i].get() == wanted) return static_cast<long>(i);
        }
        return -1L;
      };
      EXPECT_EQ(position(as_fls3, as_fls3.download_files[n]->regions[j]->area()), position(original, area))
          << "download file " << n << " region " << j;
    }
  }

  // A second trip, back to FLS2, shows that the link also survives being written out from the
  // model that came from the archive.
  as_fls3.save(folder_ / "back.fls", false);
  FlsFile back(folder_ / "back.fls", 0);
  carry_fls2_only_fields(original, back);
  k270test::expect_same_model(original, back);
}

TEST_F(FlsFileTest, ANandBinImageConvertedToFls3Reloads) {
  FlsFile nand(image("nand.bin", k270test::nand_bin_image(100)), 0);
  nand.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  nand.save(folder_ / "nand.fls3", false);
  FlsFile reloaded(folder_ / "nand.fls3", 0);
  reloaded.file_type = qorv::fls::FLS_FILE_TYPE_FLS2;
  // The save needed FLS3 in nand, so both models are set to FLS2 before they are compared.
  nand.file_type = qorv::fls::FLS_FILE_TYPE_FLS2;
  carry_fls2_only_fields(nand, reloaded);
  k270test::expect_same_model(nand, reloaded);
}

// The archive's packs are checked against its regions when it is read: a
// stale used length is repaired, a region beyond its area's length refused.
TEST_F(FlsFileTest, LoadingAnArchiveChecksItsLoadMaps) {
  FlsFile source(full_fls2(), 0);
  qorv::fls::DownloadFile& file = *source.download_files.front();
  const uint64_t size = file.regions.front()->size();
  Bytes pack = k270test::contents_of(file.sec_pack);
  // Within the first load map entry, the total length is at 4 and the used length at 8. Both are
  // patched in the raw bytes of the pack, as the model itself would not produce them.
  const size_t used_at = k270test::SecPackOracle::kLoadMap + 8;
  const size_t total_at = k270test::SecPackOracle::kLoadMap + 4;
  // A used length one byte above the region's size is enough to be a mismatch. The load must warn,
  // go on, and write the real size back into the pack, which the oracle reads below.
  k270test::put32(pack, used_at, static_cast<uint32_t>(size + 1));
  file.sec_pack.store(pack, 0);
  source.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  source.save(folder_ / "stale.fls3", false);

  k270test::CaptureCout out;
  FlsFile repaired(folder_ / "stale.fls3", 0);
  EXPECT_THAT(out.text(), HasSubstr("Warning: Download element length mismatch in SecPack:\n"));
  const k270test::SecPackOracle after(k270test::contents_of(repaired.download_files.front()->sec_pack));
  EXPECT_EQ(after.load_map(0).used, size);

  // The total now allows one byte less than the region has. Unlike the used length, this is not
  // repaired: the data would not fit, so the load has to fail. The pack still carries the wrong
  // used length from the first half.
  k270test::put32(pack, total_at, static_cast<uint32_t>(size - 1));
  file.sec_pack.store(pack, 0);
  source.save(folder_ / "too_large.fls3", false);
  EXPECT_THAT(error_of([&] { FlsFile refused(folder_ / "too_large.fls3", 0); }),
              HasSubstr("is larger than TotalLength"));
}

// The refusal has to come before the target is touched, so the old text must still be there. With
// replace set, the same model then goes to the same path.
TEST_F(FlsFileTest, SaveRefusesAnExistingFileWithoutReplace) {
  FlsFile loaded(full_fls2(), 0);
  const std::string target = image("taken.fls", text_bytes("keep me"));
  EXPECT_THAT(error_of([&] { loaded.save(target, false); }),
              EndsWith(" - Output file '" + target + "' exists!\n\t Use --replace to overwrite"));
  EXPECT_EQ(read_bytes(target), text_bytes("keep me"));

  loaded.save(target, true);
  FlsFile saved(target, 0);
  k270test::expect_same_model(loaded, saved);
}

// The region data is still in the file that the save replaces. A save that emptied the target
// before reading its source would lose it. The original is read from a separate copy, so that it
// does not compare the overwritten file with itself.
TEST_F(FlsFileTest, SavingOverTheLoadedFileKeepsItsData) {
  const std::string path = full_fls2();
  FlsFile original(image("copy.fls", read_bytes(path)), 0);
  FlsFile loaded(path, 0);
  loaded.save(path, true);
  FlsFile saved(path, 0);
  k270test::expect_same_model(original, saved);
}

TEST_F(FlsFileTest, AFailedSaveKeepsThePreviousFile) {
  const std::string source = full_fls2();
  FlsFile loaded(source, 0);
  const std::string target = image("previous.fls", text_bytes("previous contents"));
  // The regions' data lives in the loaded file; without it the save fails.
  std::filesystem::remove(source);
  // The error arises while the new contents are being put together, and the target must not have
  // been replaced by then, even though replace is set.
  EXPECT_THROW(loaded.save(target, true), std::runtime_error);
  EXPECT_EQ(read_bytes(target), text_bytes("previous contents"));
}

TEST_F(FlsFileTest, SaveCreatesTheTargetFolder) {
  FlsFile loaded(full_fls2(), 1);
  const std::string target = folder_ / ("new" + kSeparator + "deeper" + kSeparator + "img.fls");
  // The capture starts after the load, so the load's own line is not in the text.
  k270test::CaptureCout out;
  loaded.save(target, false);
  EXPECT_EQ(FlsFile::detect_type(target), "Fls2");
  EXPECT_THAT(out.text(), EndsWith(" [Saved] " + target + " (Fls2)\n"));
}

// The name comes from the loaded file. The extension follows file_type, so the first FLS3 save
// finds "img.fls3" free and takes no number.
TEST_F(FlsFileTest, SaveWithoutAPathPicksAFreeNameInTheCurrentFolder) {
  FlsFile fls2(full_fls2(), 0);
  std::filesystem::create_directory(folder_ / "out");
  // A folder of its own is needed, because "img.fls" already exists in folder_ and the first save
  // would otherwise go to "img_0.fls".
  InFolder in(folder_ / "out");
  for (const char* expected : {"img.fls", "img_0.fls", "img_1.fls"}) {
    fls2.save("", false);
    EXPECT_EQ(FlsFile::detect_type(expected), "Fls2") << expected;
  }
  fls2.file_type = qorv::fls::FLS_FILE_TYPE_FLS3;
  fls2.save("", false);
  EXPECT_EQ(FlsFile::detect_type("img.fls3"), "Fls3");
  // With the last argument true, a name that is taken is kept as it is; "img.fls" exists here by
  // now. In the next line the folder part is dropped, and the dot inside "a.b" stays.
  EXPECT_EQ(FlsFile::unique_output_name("img.fls", ".fls", true), "img.fls");
  EXPECT_EQ(FlsFile::unique_output_name("x" + kSeparator + "a.b.fls", ".fls", false), "a.b.fls");
}

// The description and the date are made before the type is checked, so they are present in the
// model although the save fails. The reset makes sure the description found afterwards is a new
// one.
TEST_F(FlsFileTest, SaveOfAnUnknownFileTypeFailsAfterMakingTheDescription) {
  FlsFile loaded(full_fls2(), 0);
  loaded.meta_json_file.reset();
  loaded.file_type = 0;
  EXPECT_THAT(error_of([&] { loaded.save(folder_ / "x.fls", false); }), EndsWith(" - Version not defied!"));
  ASSERT_NE(loaded.meta_json_file, nullptr);
  EXPECT_EQ(loaded.meta_json_file->name(), "meta.json");
  EXPECT_FALSE(loaded.modification_date.empty());
}

TEST_F(FlsFileTest, ExtractionWritesTheDescriptionAndEveryFileThatReloads) {
  FlsFile loaded(full_fls2(), 1);
  InFolder in(folder_.path());
  k270test::CaptureCout out;
  // With no folder given, the output goes to "img" in the current one, the loaded file's name
  // without its extension; hence the change into folder_ first.
  loaded.extract("");
  const std::string description = "img" + kSeparator + "meta.json";
  const auto size = std::filesystem::file_size(description);
  // The size is set to the right in ten columns: 1234 is printed after six more spaces. It is
  // taken from the file on disk, so the printed number must be what was really written.
  EXPECT_THAT(out.text(), StartsWith(" [Extract] " + std::string(10 - std::to_string(size).size(), ' ') +
                                     std::to_string(size) + " " + description + "\n"));

  for (qorv::GenericFile* file : loaded.all_files()) {
    // The description has no fixed contents to compare here; the reload from the folder below is
    // its test.
    if (file->name() == "meta.json") continue;
    EXPECT_EQ(read_bytes("img" + kSeparator + file->name()), k270test::contents_of(*file)) << file->name();
  }
  // The final separator marks the path as a folder; without it the load would refuse it.
  FlsFile unpacked("img" + kSeparator, 0);
  EXPECT_EQ(unpacked.chip_name, loaded.chip_name);
  ASSERT_EQ(unpacked.download_files.size(), loaded.download_files.size());
  for (size_t n = 0; n < loaded.download_files.size(); ++n) {
    EXPECT_EQ(k270test::contents_of(*unpacked.download_files[n]->regions[0]),
              k270test::contents_of(*loaded.download_files[n]->regions[0]));
  }
}

TEST_F(FlsFileTest, ExtractionRefusesANameThatLeavesTheFolder) {
  FlsFile loaded(full_fls2(), 0);
  // From "out" this name leads to folder_ / "escaped.bin", the place checked below. The name is
  // set on the model, just as a crafted input could bring it.
  loaded.download_files[0]->regions[0]->set_name(".." + kSeparator + "escaped.bin");
  EXPECT_THROW(loaded.extract(folder_ / "out"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "escaped.bin"));
}

// A link planted in the output folder under the name of the description or
// of a file must not carry the extracted bytes to the file it points to.
TEST_F(FlsFileTest, ExtractionNeverWritesThroughALink) {
  FlsFile loaded(full_fls2(), 0);
  // One name of each kind that extraction writes: the description, a region, a pack and a boot
  // file.
  const std::string planted[] = {"meta.json", loaded.download_files[0]->regions[0]->name(),
                                 loaded.download_files[0]->sec_pack.name(), loaded.boot_files[0]->name()};
  for (const std::string& name : planted) {
    // The difference of the two addresses is the index in planted, 0 to 3, as name refers to the
    // array element itself. Separate folders and targets keep what one round extracts out of the
    // next.
    const std::string out = folder_ / ("out_" + std::to_string(&name - planted));
    const std::string victim = folder_ / ("victim_" + std::to_string(&name - planted));
    write_bytes(victim, text_bytes("keep me"));
    std::filesystem::create_directory(out);
    std::error_code error;
    // The error_code form reports instead of throwing, so that a platform or account that cannot
    // make links skips the test rather than failing it.
    std::filesystem::create_symlink(victim, out + kSeparator + name, error);
    if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    EXPECT_THAT(error_of([&] { loaded.extract(out); }), HasSubstr(out + kSeparator + name + ": it is a link")) << name;
    EXPECT_EQ(read_bytes(victim), text_bytes("keep me")) << name;
    // The link must still be a link: the extraction refuses it and does not delete it to write a
    // file in its place.
    EXPECT_TRUE(platform::path_status((out + kSeparator + name).c_str()).is_link) << name;
  }
}

}  // namespace
