/*
 * Checks the path helpers of FileIO, from pure text splitting to questions asked of the file
 * system. A table drives extension and base name; later tests create small files in a TempFolder
 * to ask for kind, size, times, full path and owner. The temp name tests change the library's temp
 * base, which outlives a test, so their fixture sets it again afterwards. Several checks look for
 * an untouched output buffer, which is how a refused name shows itself.
 */
#include "FileIO.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using k270test::TempFolder;

// One path with its expected pieces. The two extension fields differ when the last dot sits in a
// folder name: for "/tmp/fw.d/image" the extension is empty, while the find function still points
// at ".d/image".
struct PathCase {
  const char* path;
  const char* extension;
  const char* found_extension;  // what file_io_find_extension points at
  const char* basename;
};

class PathPieces : public testing::TestWithParam<PathCase> {};

TEST_P(PathPieces, SplitsNameAndExtension) {
  const PathCase& c = GetParam();
  EXPECT_EQ(file_io_extension(c.path), c.extension);
  EXPECT_STREQ(file_io_find_extension(c.path), c.found_extension);
  EXPECT_EQ(file_io_basename(c.path), c.basename);
}

// Both slash kinds count as separators on either platform, and only the part after the last dot is
// the extension, so "a/b\\c.tar.gz" gives "gz". Tests are named by index because paths hold
// characters that test names may not contain.
INSTANTIATE_TEST_SUITE_P(
    Table, PathPieces,
    testing::Values(PathCase{"C:\\fw\\image.fls", "fls", ".fls", "image.fls"},
                    PathCase{"C:\\fw.d\\image", "", ".d\\image", "image"},
                    PathCase{"/tmp/fw.d/image", "", ".d/image", "image"},
                    PathCase{"a/b\\c.tar.gz", "gz", ".gz", "c.tar.gz"},
                    PathCase{"plain", "", "", "plain"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::to_string(info.index); });

TEST(PathPieces, FindExtensionHandsBackEmptyAndNull) {
  const char* empty = "";
  // EXPECT_EQ on char pointers compares addresses, so the very pointer passed in must come back,
  // not just an equal text.
  EXPECT_EQ(file_io_find_extension(empty), empty);
  EXPECT_EQ(file_io_find_extension(nullptr), nullptr);
  const char* name = "abc";
  // With no dot in the name the result points at the terminator, so it can be read as an empty
  // text without a null check.
  EXPECT_EQ(file_io_find_extension(name), name + 3);
}

TEST(PathPieces, DirnameUpToLastSeparator) {
#ifdef _WIN32
  EXPECT_EQ(file_io_dirname("C:\\a\\b.fls"), "C:\\a");
#else
  EXPECT_EQ(file_io_dirname("/a/b.fls"), "/a");
#endif
  // Without a separator the name itself comes back, not "." or an empty text, so a caller cannot
  // take the result to be a folder.
  EXPECT_EQ(file_io_dirname("b.fls"), "b.fls");
}

TEST(PathKinds, RegularFolderMissing) {
  TempFolder folder;
  const std::string file = folder / "f";
  std::ofstream(file) << "x";
  EXPECT_EQ(file_io_kind(file.c_str()), FILE_IO_REGULAR);
  EXPECT_EQ(file_io_kind(folder.path().string().c_str()), FILE_IO_FOLDER);
  EXPECT_EQ(file_io_kind((folder / "none").c_str()), FILE_IO_MISSING);
  EXPECT_TRUE(file_io_is_file(file));
  EXPECT_TRUE(file_io_is_dir(folder.path().string().c_str()));
  EXPECT_TRUE(file_io_exists(file.c_str()));
  // Exists means a regular file here: the folder is there, and file_io_is_dir says so, yet this
  // gives false.
  EXPECT_FALSE(file_io_exists(folder.path().string().c_str()));
  EXPECT_EQ(file_io_path_size(file.c_str()), 1u);
  // The bound is only a floor that tells a real time from the 0 which a missing file gives below.
  EXPECT_GT(file_io_mtime(file.c_str()), 1500000000);
  EXPECT_GT(file_io_ctime(file.c_str()), 1500000000);
  EXPECT_EQ(file_io_mtime((folder / "none").c_str()), 0);
  EXPECT_TRUE(file_io_remove(file));
  // The first call has already removed the file, so the repeat must report false.
  EXPECT_FALSE(file_io_remove(file));
}

TEST(PathAbsolute, RelativeGoesBehindCurrentFolder) {
  // A drive letter path counts as absolute on each platform and comes back unchanged, although no
  // such file exists.
  EXPECT_EQ(file_io_absolute_path("C:\\not\\here.fls"), "C:\\not\\here.fls");
  const std::string relative = file_io_absolute_path("surely-missing-k270.fls");
  EXPECT_NE(relative.find("/surely-missing-k270.fls"), std::string::npos) << relative;
  // One character more than the name accounts for the slash, so anything longer proves that a
  // folder stands in front of it.
  EXPECT_GT(relative.size(), std::strlen("surely-missing-k270.fls") + 1);
}

TEST(PathAbsolute, ExistingPathBecomesFullName) {
  TempFolder folder;
  const std::string file = folder / "f";
  std::ofstream(file) << "x";
  const std::string absolute = file_io_absolute_path(file);
  EXPECT_EQ(file_io_basename(absolute), "f");
  EXPECT_TRUE(file_io_is_file(absolute));
}

class TempNames : public testing::Test {
 protected:
  void TearDown() override { file_io_set_temp_dir(""); }
};

TEST_F(TempNames, BaseNameAndSuffix) {
  ASSERT_EQ(file_io_set_temp_dir("base/"), 0);
  char out[64];
  std::strcpy(out, "untouched");
  file_io_temp_name(out, sizeof out, "my-file.fls", "psi");
  // The hyphen and the dot are dropped from the name, then an underscore and the suffix follow.
  // The base is put in front as it is, which is why "base/" brings its own slash.
  EXPECT_STREQ(out, "base/myfilefls_psi");
  std::strcpy(out, "untouched");
  file_io_temp_name(out, 15, "abcdefgh", "xy");  // 5 + 8 + 2 + 3 = 18 >= 15
  EXPECT_STREQ(out, "untouched");
}

// Two limits apply: the setter takes up to 259 characters and refuses 260 with -1, while building
// a name needs a base of at most 128.
TEST_F(TempNames, TempBaseLengthLimits) {
  EXPECT_EQ(file_io_set_temp_dir(std::string(259, 'a').c_str()), 0);
  EXPECT_EQ(file_io_set_temp_dir(std::string(260, 'a').c_str()), -1);
  // Large enough for the 129 characters plus the short name and suffix, so only the length of the
  // base can be the reason that nothing is written.
  char out[600];
  std::strcpy(out, "untouched");
  ASSERT_EQ(file_io_set_temp_dir(std::string(129, 'b').c_str()), 0);
  file_io_temp_name(out, sizeof out, "n", "s");
  EXPECT_STREQ(out, "untouched") << "a base over 128 characters writes nothing";
}

TEST(TextOfSystem, LastErrorHasNoLineEnd) {
  // The open is meant to fail and so leave an error behind. Other system calls between here and
  // the query could replace that error.
  std::fopen("/surely/missing/k270/file", "rb");
  const std::string plain = file_io_last_error_text(false);
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
  const std::string coded = file_io_last_error_text(true);
  EXPECT_EQ(coded.find_first_of("\r\n"), std::string::npos);
  // The coded form adds the code in brackets at the end, so the text has to close with ")" and
  // contain " (" before it.
  EXPECT_EQ(coded.back(), ')');
  EXPECT_NE(coded.find(" ("), std::string::npos);
}

TEST(TextOfSystem, TimeTextLayout) {
  const std::string text = file_io_time_text(0);
  // Has to be an ASSERT: the checks below index up to position 16, which a shorter text would not
  // have. Date, space and time take 10 + 1 + 8 = 19 characters.
  ASSERT_GE(text.size(), 19u) << text;
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[7], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[13], ':');
  EXPECT_EQ(text[16], ':');
  // A year starting with "20" shows that 0 is not printed as the 1970 epoch.
  EXPECT_EQ(text.substr(0, 2), "20");
}

TEST(TextOfSystem, OwnerName) {
  TempFolder folder;
  const std::string file = folder / "f";
  std::ofstream(file) << "x";
  EXPECT_STRNE(file_io_owner_name(file.c_str()), "");
  try {
    file_io_owner_name((folder / "none").c_str());
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // The whole message is compared, path and leading number included, so rewording the error in
    // the library also means changing it here.
    EXPECT_EQ(std::string(error.what()), "FileIO:161 - Could not open " + (folder / "none"));
  }
}

}  // namespace
