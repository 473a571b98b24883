/*
 * Exercises the folder side of FileIO on real temp folders: making paths, removing trees, listing,
 * and the library's own temp folder. Two fixtures change state shared by the whole process, the
 * current folder and the library's temp base, and set it again in TearDown so that it does not
 * leak into the next test. The remaining tests work with full paths inside their own TempFolder.
 * Lists handed out by the library are raw pointer arrays that the tests give back with
 * file_io_free_list.
 */
#include "FileIO.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using k270test::TempFolder;

// Runs a body with the current folder set to a fresh temp folder.
class InTempFolder : public testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the switch on the next line, or TearDown would have no way back.
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  // Runs before the members are destroyed, so the process has already left folder_ when its object
  // goes away.
  void TearDown() override { fs::current_path(previous_); }
  TempFolder folder_;
  fs::path previous_;
};

// Only a relative path is passed, so the folders must appear below the current folder set by the
// fixture. The repeated call shows that callers need not check for existing folders first.
TEST_F(InTempFolder, MakePathCreatesEveryRelativeLevel) {
#ifdef _WIN32
  const char* path = "a\\b";
#else
  const char* path = "a/b";
#endif
  EXPECT_TRUE(file_io_make_path(path));
  EXPECT_TRUE(fs::is_directory(folder_.path() / "a"));
  EXPECT_TRUE(fs::is_directory(folder_.path() / "a" / "b"));
  EXPECT_TRUE(file_io_make_path(path)) << "existing folders count as made";
  EXPECT_FALSE(file_io_make_path(nullptr));
}

// All three levels are missing at the start, so one call has to make each of them.
TEST(MakePath, AbsolutePath) {
  TempFolder folder;
  const std::string path = (folder.path() / "x" / "y" / "z").string();
  EXPECT_TRUE(file_io_make_path(path.c_str()));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(MakePath, FileInTheWayFails) {
  TempFolder folder;
  // The unnamed stream is closed at the end of this statement, so the file is complete on disk
  // before the path call meets it. A regular file cannot hold the folder "below".
  std::ofstream(folder / "file") << "x";
  const std::string path = (folder.path() / "file" / "below").string();
  EXPECT_FALSE(file_io_make_path(path.c_str()));
}

TEST(RemoveTree, RemovesNestedFoldersAndFiles) {
  TempFolder folder;
  const fs::path root = folder.path() / "root";
  fs::create_directories(root / "sub" / "deeper");
  std::ofstream((root / "sub" / "one.bin").string()) << "1";
  std::ofstream((root / "sub" / "deeper" / "two.bin").string()) << "2";
  // Together with z-empty this puts a file and an empty folder beside "sub", so removal must carry
  // on with the siblings after coming back from the nested levels; the root itself can go only
  // once it is empty.
  std::ofstream((root / "z-after.bin").string()) << "3";
  fs::create_directories(root / "z-empty");
  EXPECT_TRUE(file_io_remove_tree(root.string().c_str()));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(file_io_remove_tree(root.string().c_str())) << "not a folder any more";
  // A plain file is no tree: the call must report false for it, just as for a folder that is
  // already gone.
  std::ofstream(folder / "plain") << "x";
  EXPECT_FALSE(file_io_remove_tree((folder / "plain").c_str()));
}

TEST(RemoveTree, NeverFollowsALinkOutOfTheTree) {
  TempFolder folder;
  const fs::path outside = folder.path() / "outside";
  fs::create_directories(outside);
  std::ofstream((outside / "keep.bin").string()) << "keep";
  const fs::path root = folder.path() / "root";
  fs::create_directories(root);
  std::error_code error;
  // The error_code form reports failure without throwing, so a system that does not permit links
  // skips the test instead of failing it.
  fs::create_directory_symlink(outside, root / "link", error);
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  EXPECT_TRUE(file_io_remove_tree(root.string().c_str()));
  EXPECT_FALSE(fs::exists(root));
  // The link has to go, since the root could not be removed otherwise, but the folder it points to
  // must keep its file.
  EXPECT_TRUE(fs::exists(outside / "keep.bin"));
}

// b.fls is written before a.fls while the expected list has them in name order, so the order comes
// from the library and not from creation.
TEST(ListDir, SkipsDotNamesAndJoinsPaths) {
  TempFolder folder;
  std::ofstream(folder / "b.fls") << "x";
  std::ofstream(folder / "a.fls") << "x";
  std::ofstream(folder / ".hidden") << "x";
  char** names = file_io_list_dir(folder.path().string().c_str(), false);
  ASSERT_NE(names, nullptr);
  std::vector<std::string> listed;
  // The array ends with a null pointer. The names are copied into strings here because the list is
  // freed right after.
  for (char** n = names; *n != nullptr; ++n) listed.emplace_back(*n);
  file_io_free_list(names);
  EXPECT_EQ(listed, (std::vector<std::string>{"a.fls", "b.fls"}));

  char** paths = file_io_list_dir(folder.path().string().c_str(), true);
  ASSERT_NE(paths, nullptr);
  EXPECT_TRUE(fs::exists(paths[0])) << paths[0];
  file_io_free_list(paths);

  fs::create_directories(folder.path() / "empty");
  // An empty folder and a missing one both give null, so null does not tell them apart and leaves
  // nothing to free.
  EXPECT_EQ(file_io_list_dir((folder / "empty").c_str(), false), nullptr);
  EXPECT_EQ(file_io_list_dir((folder / "none").c_str(), false), nullptr);
}

// The base is put in front of names as plain text, so base_ has to end with a separator; without
// it "tmp-" would be glued to the folder's own name.
class TempFolderOfLibrary : public testing::Test {
 protected:
  void SetUp() override {
    base_ = folder_.path().string() + std::string(1, fs::path::preferred_separator);
    ASSERT_EQ(file_io_set_temp_dir(base_.c_str()), 0);
  }
  void TearDown() override { file_io_set_temp_dir(""); }
  TempFolder folder_;
  std::string base_;
};

TEST_F(TempFolderOfLibrary, CreatedOnceAndReused) {
  const std::string first = make_temp_dir("");
  const std::string second = make_temp_dir("");
  EXPECT_EQ(first, second);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(first.rfind(base_ + "tmp-", 0), 0u) << first;
  // The 11 is made up of 4 for "tmp-", 6 for the unique part and 1 for the separator; the next
  // check skips the first 4 to look at those six characters.
  EXPECT_EQ(first.size(), base_.size() + 11) << "tmp- plus six characters and a separator";
  EXPECT_NE(first.substr(base_.size() + 4, 6), "XXXXXX");
  EXPECT_TRUE(fs::is_directory(first));
  size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(folder_.path())) folders += entry.is_directory();
  EXPECT_EQ(folders, 1u);
}

// Without the XXXXXX marker the call only composes the path and its closing separator; making the
// folder is left to the caller.
TEST_F(TempFolderOfLibrary, TemplateWithoutMarkerCreatesNothing) {
  const std::string path = make_temp_dir("fixed");
  EXPECT_EQ(path, base_ + "fixed" + std::string(1, fs::path::preferred_separator));
  EXPECT_FALSE(fs::exists(base_ + "fixed"));
}

// Unlike the shared folder above, a template passed by the caller gives a new folder on each call,
// even for the same text.
TEST_F(TempFolderOfLibrary, GivenTemplateMakesDistinctFolders) {
  const std::string a = make_temp_dir("own-XXXXXX");
  const std::string b = make_temp_dir("own-XXXXXX");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_TRUE(fs::is_directory(b));
}

TEST_F(TempFolderOfLibrary, UncreatableFolderIsALogicError) {
  // Setting the base succeeds although the folder does not exist; the problem shows only when a
  // folder is to be made, because the missing parent levels are not created.
  ASSERT_EQ(file_io_set_temp_dir((folder_ / "missing/deeper/").c_str()), 0);
  try {
    make_temp_dir("x-XXXXXX");
    FAIL() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Could not create tmp directory[", 0), 0u) << error.what();
  }
  // 129 characters are accepted as a base but are too long to build a path from, so the brackets
  // in the expected message stay empty.
  ASSERT_EQ(file_io_set_temp_dir(std::string(129, 'c').c_str()), 0);
  try {
    make_temp_dir("");
    FAIL() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Could not create tmp directory[]: ", 0), 0u) << error.what();
  }
}

}  // namespace
