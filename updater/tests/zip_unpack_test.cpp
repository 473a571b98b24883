/*
 * Unpacks prepared archives into a fresh temp folder and compares the files, attributes, times and
 * result codes with what went in. Many tests go through UnpackAll, which opens an archive, asks
 * for the entry count, unpacks the entries in order and closes the handle. The others call the
 * functions on the handle themselves, to reach single entries, bad arguments and failures.
 * LastZipResult reports on the latest call, so it is read directly after the call it belongs to.
 */
#include "ZipUnpack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "ZipEntryName.h"
#include "platform/file_stamp.h"
#include "temp_folder.h"
#include "tree_snapshot.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const std::filesystem::path kArchives = std::filesystem::path(K270_UPDATE_TEST_DATA) / "zip";

std::filesystem::path Archive(const char* name) { return kArchives / name; }

class Unpacked : public testing::Test {
 protected:
  // The body runs before the members are destroyed, so the files are writable again by the time
  // folder_ goes.
  ~Unpacked() override { k270test::MakeWritable(folder_.path()); }

  // One level below the temp folder, so a file that climbed out of the target still lands where a
  // test can see it.
  std::filesystem::path Target() const { return folder_.path() / "target"; }

  // Unpacks every entry below the target folder; the first failing code, or
  // kZipOk.
  uint32_t UnpackAll(const char* archive, std::map<std::wstring, ZipEntryInfo>* entries = nullptr,
                     const char* password = nullptr) {
    ZipHandle* zip = OpenZipFile(Archive(archive), password);
    EXPECT_NE(zip, nullptr) << archive;
    // Without a handle there is nothing to visit or close; the code of the failed open stands for
    // the run.
    if (zip == nullptr) return LastZipResult();
    ZipEntryInfo count;
    // Index -1 asks for no entry but for the number of entries, which comes back in count.index.
    EXPECT_EQ(GetZipEntry(zip, -1, count), kZipOk);
    uint32_t result = kZipOk;
    for (int i = 0; i < count.index && result == kZipOk; ++i) {
      ZipEntryInfo info;
      result = GetZipEntry(zip, i, info);
      if (result != kZipOk) break;
      EXPECT_EQ(info.index, i);
      // Keyed by the name as GetZipEntry reports it. Of two entries with the same name the later
      // one stays in the map.
      if (entries) (*entries)[info.name] = info;
      result = UnzipEntry(zip, i, Target() / PathFromWide(info.name));
      // Kept here so that the close below cannot change what the test sees. After a failure it
      // belongs to the entry that failed, because the loop ends there.
      last_after_unzip_ = LastZipResult();
    }
    EXPECT_EQ(CloseZipFile(zip), kZipOk);
    return result;
  }

  k270test::TempFolder folder_;
  uint32_t last_after_unzip_ = kZipOk;
};

TEST_F(Unpacked, PythonTreeArrivesWithFoldersAndContent) {
  std::map<std::wstring, ZipEntryInfo> entries;
  ASSERT_EQ(UnpackAll("python_tree.zip", &entries), kZipOk);
  // The same size and seed as in the archive script: 102523 bytes, which is six full pieces of
  // 16384 bytes and a rest of 4219.
  const std::string big = k270test::PseudoRandom(100 * 1024 + 123, 7);
  EXPECT_TRUE(std::filesystem::is_directory(Target() / "a"));
  EXPECT_EQ(k270test::ReadFile(Target() / "a" / "b" / "c.bin"), "deep file\n");
  EXPECT_EQ(k270test::ReadFile(Target() / "top.txt"), "stored text\n");
  EXPECT_EQ(k270test::ReadFile(Target() / "readonly.txt"), "do not write\n");
  // Many 16 KiB pieces, incompressible: every piece boundary is crossed.
  EXPECT_EQ(k270test::ReadFile(Target() / "big.bin"), big);
  // Four files and the folders a and a/b. The archive has only five entries, so a/b has none of
  // its own and is made as the parent of c.bin.
  EXPECT_EQ(k270test::SnapshotTree(Target()).size(), 6u) << k270test::Describe(k270test::SnapshotTree(Target()));

  EXPECT_EQ(entries[L"big.bin"].uncompressed_size, big.size());
  // Pseudo-random data does not shrink, and deflate adds a few bytes for each block, so the packed
  // size may lie slightly above the original.
  EXPECT_LT(entries[L"big.bin"].compressed_size, big.size() + 200);
  EXPECT_EQ(entries[L"top.txt"].compressed_size, entries[L"top.txt"].uncompressed_size);  // stored
  // The archive bit is there because the mapping for Unix hosts sets it in each case. The
  // DOS-style docs/ entry in the next test has the directory bit alone.
  EXPECT_EQ(entries[L"a/"].attributes, platform::kAttributeDirectory | platform::kAttributeArchive);
  EXPECT_EQ(entries[L"readonly.txt"].attributes, platform::kAttributeArchive | platform::kAttributeReadOnly);
  EXPECT_EQ(entries[L"top.txt"].attributes, platform::kAttributeArchive);

  using std::filesystem::perms;
  // The read-only attribute has to reach the file on disk, not just the entry's description.
  EXPECT_EQ(std::filesystem::status(Target() / "readonly.txt").permissions() & perms::owner_write, perms::none);
  EXPECT_NE(std::filesystem::status(Target() / "top.txt").permissions() & perms::owner_write, perms::none);
}

TEST_F(Unpacked, MinizipPackageArrivesWithDosAttributes) {
  std::map<std::wstring, ZipEntryInfo> entries;
  ASSERT_EQ(UnpackAll("minizip_package.zip", &entries), kZipOk);
  EXPECT_EQ(k270test::ReadFile(Target() / "fw.fls"), k270test::PseudoRandom(40000, 11));
  EXPECT_EQ(k270test::ReadFile(Target() / "docs" / "readme.txt"), "read me\n");
  EXPECT_NE(k270test::ReadFile(Target() / "package_info.xml").find("<PackageVer>1.2.3.4.05.06</PackageVer>"),
            std::string::npos);
  EXPECT_EQ(entries[L"docs/"].attributes, platform::kAttributeDirectory);

  // The map is filled by adding, so entries of the first archive would otherwise remain in it.
  entries.clear();
  ASSERT_EQ(UnpackAll("minizip_dos_attributes.zip", &entries), kZipOk);
  // Read-only 0x01, hidden 0x02 and archive 0x20 make 0x23; system 0x04 and archive make 0x24.
  EXPECT_EQ(entries[L"hidden_ro.txt"].attributes, 0x23u);
  EXPECT_EQ(entries[L"system.txt"].attributes, 0x24u);
  EXPECT_EQ(entries[L"plain.txt"].attributes, 0u);
#ifdef _WIN32
  const auto attributes = [&](const char* name) { return GetFileAttributesW((Target() / name).c_str()); };
  // The mask keeps read-only, hidden, system and archive, and leaves out bits the file system may
  // set by itself.
  EXPECT_EQ(attributes("hidden_ro.txt") & 0x27u, 0x23u);
  EXPECT_EQ(attributes("system.txt") & 0x27u, 0x24u);
#endif
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(Target() / "hidden_ro.txt").permissions() & perms::owner_write, perms::none);
}

// Unix seconds of a file's modify and access times.
struct Stamp {
  int64_t modify, access;
};
Stamp StampOf(const std::filesystem::path& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  const auto seconds = [](const FILETIME& time) {
    // A FILETIME comes in two 32-bit halves. Joined, they count 100 nanosecond steps since 1601,
    // so the epoch is subtracted and the rest divided down to seconds.
    const uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>((value - 116444736000000000ULL) / 10000000ULL);
  };
  return {seconds(data.ftLastWriteTime), seconds(data.ftLastAccessTime)};
#else
  struct stat status {};
  // The structure starts zeroed, so for a file that does not exist both times are 0 and the
  // comparison with the expected stamp fails.
  stat(path.c_str(), &status);
  return {status.st_mtime, status.st_atime};
#endif
}

// For times from 1970 on only, since the subtraction is unsigned. Parts of a second are cut off.
int64_t UnixSeconds(uint64_t file_time) {
  return static_cast<int64_t>((file_time - 116444736000000000ULL) / 10000000ULL);
}

TEST_F(Unpacked, TimesComeFromTheTimestampBlockOrTheDosStamp) {
  std::map<std::wstring, ZipEntryInfo> entries;
  ASSERT_EQ(UnpackAll("python_times.zip", &entries), kZipOk);
  // A missing name would insert an empty entry, and the time checks would then fail. The reference
  // stays valid when the map grows later.
  const ZipEntryInfo& full = entries[L"full.txt"];
  EXPECT_EQ(UnixSeconds(full.modify_time), 1600000000);
  EXPECT_EQ(UnixSeconds(full.access_time), 1600000100);
  EXPECT_EQ(UnixSeconds(full.create_time), 1600000200);
  const Stamp written = StampOf(Target() / "full.txt");
  EXPECT_EQ(written.modify, 1600000000);
  EXPECT_EQ(written.access, 1600000100);
  // The create time is set too, but neither Linux nor Wine over a Linux file
  // system keeps a settable one to read back.
  // The short block announces three times and holds one: the DOS stamp
  // (2021-06-15 10:20:30 local) stands for all three.
  const ZipEntryInfo& short_block = entries[L"short.txt"];
  // The archive holds local time, so the expected value is worked out in the time zone of the
  // machine.
  std::tm local{};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  const int64_t dos = static_cast<int64_t>(std::mktime(&local));
  EXPECT_EQ(UnixSeconds(short_block.modify_time), dos);
  // Compared as full file times, so a difference below one second would show as well.
  EXPECT_EQ(short_block.access_time, short_block.modify_time);
  EXPECT_EQ(short_block.create_time, short_block.modify_time);
  EXPECT_EQ(StampOf(Target() / "short.txt").modify, dos);
}

TEST_F(Unpacked, HostileNamesStayInsideTheTarget) {
  std::map<std::wstring, ZipEntryInfo> entries;
  ASSERT_EQ(UnpackAll("python_hostile.zip", &entries), kZipOk);
  for (const wchar_t* name : {L"x.txt", L"y.txt", L"abs.txt", L"b.txt", L"nested/deeper/still/z.txt"}) {
    EXPECT_EQ(entries.count(name), 1u) << PathFromWide(name).string();
  }
  // Taken from the folder above the target, so anything written beside the target appears in it
  // under a name that does not begin with "target".
  k270test::TreeSnapshot whole = k270test::SnapshotTree(folder_.path());
  for (const auto& [name, hash] : whole) {
    EXPECT_EQ(name.rfind("target", 0), 0u) << name << " was written outside the target";
  }
  EXPECT_EQ(k270test::ReadFile(Target() / "x.txt"), "x");
  EXPECT_EQ(k270test::ReadFile(Target() / "y.txt"), "y");
  EXPECT_EQ(k270test::ReadFile(Target() / "abs.txt"), "abs");
  EXPECT_EQ(k270test::ReadFile(Target() / "b.txt"), "b");
  EXPECT_EQ(k270test::ReadFile(Target() / "nested" / "deeper" / "still" / "z.txt"), "z");
}

TEST_F(Unpacked, NamesAreUtf8AndEndAtAZeroByte) {
  std::map<std::wstring, ZipEntryInfo> entries;
  ASSERT_EQ(UnpackAll("python_names.zip", &entries), kZipOk);
  EXPECT_EQ(entries.count(L"gr\u00fc\u00dfe/\u00fc.txt"), 1u);
  // The expected path goes through PathFromWide like the one used for unpacking, so both have the
  // same encoding on each platform.
  EXPECT_EQ(k270test::ReadFile(Target() / PathFromWide(L"gr\u00fc\u00dfe") / PathFromWide(L"\u00fc.txt")), "umlaut");

  entries.clear();
  ASSERT_EQ(UnpackAll("zero_in_name.zip", &entries), kZipOk);
  ASSERT_EQ(entries.size(), 1u);
  // The name ends at the zero byte; what follows it in the archive appears neither in the entry
  // nor in the file name.
  EXPECT_EQ(entries.begin()->first, L"x.txt");
  EXPECT_EQ(k270test::ReadFile(Target() / "x.txt"), "cut");
}

TEST_F(Unpacked, DamagedMembersFailWithDamagedData) {
  struct Case {
    const char* archive;
    uint32_t result;
  } cases[] = {
      {"crc_mismatch.zip", kZipDamagedData},      // structure intact, CRC wrong
      {"truncated_member.zip", kZipDamagedData},  // deflate data cut short
      {"short_stored.zip", kZipDamagedData},      // stored data ends before its size
  };
  for (const Case& c : cases) {
    // The code returned by the call and the one kept by the library must agree.
    EXPECT_EQ(UnpackAll(c.archive), c.result) << c.archive;
    EXPECT_EQ(last_after_unzip_, c.result) << c.archive;
  }
}

TEST_F(Unpacked, EncryptedEntryNeedsItsPassword) {
  EXPECT_EQ(UnpackAll("minizip_encrypted.zip"), kZipPasswordProblem);
  // Checked before the attempts with a password, since those may create the file.
  EXPECT_FALSE(std::filesystem::exists(Target() / "secret.txt"));
  // Only success is ruled out, because the code differs between a build that decrypts and one that
  // does not.
  EXPECT_NE(UnpackAll("minizip_encrypted.zip", nullptr, "wrong"), kZipOk);
  // Debian's minizip decrypts nothing; a build that does must give the text.
  const uint32_t with_password = UnpackAll("minizip_encrypted.zip", nullptr, "letmein");
  if (with_password == kZipOk) {
    EXPECT_EQ(k270test::ReadFile(Target() / "secret.txt"), "hidden words\n");
  } else {
    EXPECT_EQ(with_password, kZipPasswordProblem);
  }
}

TEST_F(Unpacked, EmptyArchiveHasNoEntries) {
  ZipHandle* zip = OpenZipFile(Archive("python_empty.zip"));
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo count;
  // A value the archive cannot give, so a call that left the field alone would be noticed.
  count.index = 99;
  EXPECT_EQ(GetZipEntry(zip, -1, count), kZipOk);
  EXPECT_EQ(count.index, 0);
  // With a count of 0 even the first index is out of range.
  EXPECT_EQ(GetZipEntry(zip, 0, count), kZipBadArgument);
  EXPECT_EQ(CloseZipFile(zip), kZipOk);
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(Unpacked, EntriesCanBeVisitedInAnyOrder) {
  ZipHandle* zip = OpenZipFile(Archive("minizip_package.zip"));
  ASSERT_NE(zip, nullptr);
  // In archive order, so the position here is the entry's index. Other tests rely on these
  // numbers: 0 is the folder, 2 is fw.fls and 4 the readme.
  const wchar_t* names[] = {L"docs/", L"package_info.xml", L"fw.fls", L"cust_101.fls", L"docs/readme.txt"};
  // Goes backward and forward and asks for entry 2 twice in a row, so a lookup that only moved on
  // from the last position would fail.
  for (int index : {4, 1, 3, 0, 2, 2, 4}) {
    ZipEntryInfo info;
    ASSERT_EQ(GetZipEntry(zip, index, info), kZipOk);
    EXPECT_EQ(info.name, names[index]);
  }
  // Entry 4 was the last one looked at, so the handle has to go back. The output name is the
  // caller's choice and need not match the entry's.
  ASSERT_EQ(UnzipEntry(zip, 3, Target() / "carried.fls"), kZipOk);
  ASSERT_EQ(UnzipEntry(zip, 1, Target() / "first.xml"), kZipOk);
  EXPECT_EQ(k270test::ReadFile(Target() / "carried.fls"), "carrier settings\n");
  EXPECT_NE(k270test::ReadFile(Target() / "first.xml").find("<Package>"), std::string::npos);
  EXPECT_EQ(CloseZipFile(zip), kZipOk);
}

TEST_F(Unpacked, BadArgumentsAndFilesThatAreNoZip) {
  ZipEntryInfo info;
  EXPECT_EQ(GetZipEntry(nullptr, 0, info), kZipBadArgument);
  EXPECT_EQ(UnzipEntry(nullptr, 0, Target()), kZipBadArgument);
  EXPECT_EQ(CloseZipFile(nullptr), kZipBadArgument);
  EXPECT_EQ(LastZipResult(), kZipBadArgument);

  ZipHandle* zip = OpenZipFile(Archive("python_tree.zip"));
  ASSERT_NE(zip, nullptr);
  // A successful open replaces the error left by the calls above.
  EXPECT_EQ(LastZipResult(), kZipOk);
  // The archive has five entries, so 5 is the first index past the end. -1 is not in the list
  // because GetZipEntry takes it as the question for the count.
  for (int index : {-2, 5, 1000}) {
    EXPECT_EQ(GetZipEntry(zip, index, info), kZipBadArgument) << index;
    EXPECT_EQ(UnzipEntry(zip, index, Target() / "x"), kZipBadArgument) << index;
  }
  EXPECT_EQ(CloseZipFile(zip), kZipOk);

  const std::filesystem::path not_zip = folder_.path() / "not.zip";
  std::ofstream(not_zip, std::ios::binary) << "this is plain text, not a ZIP file at all";
  // Wrong content, a missing file and a folder all end in the same code and give no handle to
  // close.
  for (const std::filesystem::path& path : {not_zip, folder_.path() / "absent.zip", kArchives}) {
    EXPECT_EQ(OpenZipFile(path), nullptr) << path;
    EXPECT_EQ(LastZipResult(), kZipCannotOpenFile) << path;
  }
}

TEST_F(Unpacked, OutputThatCannotBeCreatedFails) {
  ZipHandle* zip = OpenZipFile(Archive("minizip_package.zip"));
  ASSERT_NE(zip, nullptr);
  // A folder where the file should go.
  std::filesystem::create_directories(Target() / "fw.fls");
  // Entry 2 is a file, but a folder already holds its name.
  EXPECT_EQ(UnzipEntry(zip, 2, Target() / "fw.fls"), kZipCannotOpenFile);
  // A file where a folder should go.
  std::ofstream(Target() / "plain", std::ios::binary) << "x";
  EXPECT_EQ(UnzipEntry(zip, 4, Target() / "plain" / "readme.txt"), kZipCannotOpenFile);
  // The reverse: entry 0 is a folder, and a file already holds the name.
  EXPECT_EQ(UnzipEntry(zip, 0, Target() / "plain"), kZipCannotOpenFile);
  // The handle still works after the failures.
  EXPECT_EQ(UnzipEntry(zip, 4, Target() / "readme.txt"), kZipOk);
  EXPECT_EQ(CloseZipFile(zip), kZipOk);
}

TEST_F(Unpacked, ExistingFileIsReplacedWhole) {
  std::filesystem::create_directories(Target());
  // The old file is 5000 bytes long and the new text 8, so an overwrite that did not cut the file
  // would leave a tail of old bytes.
  std::ofstream(Target() / "readme.txt", std::ios::binary) << std::string(5000, 'o');
  ZipHandle* zip = OpenZipFile(Archive("minizip_package.zip"));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipEntry(zip, 4, Target() / "readme.txt"), kZipOk);
  EXPECT_EQ(CloseZipFile(zip), kZipOk);
  EXPECT_EQ(k270test::ReadFile(Target() / "readme.txt"), "read me\n");
}

TEST_F(Unpacked, RelativeTargetsGoBelowTheFolderCurrentAtOpen) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directories(Target());
  std::filesystem::current_path(Target());
  ZipHandle* zip = OpenZipFile(Archive("minizip_package.zip"));
  // Restored before the assertion, so a failed open does not leave the process in a folder that is
  // about to be removed. From here on the current folder differs from the one at open, and the
  // relative path below must still follow the latter.
  std::filesystem::current_path(before);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipEntry(zip, 4, std::filesystem::path("rel") / "readme.txt"), kZipOk);
  EXPECT_EQ(CloseZipFile(zip), kZipOk);
  EXPECT_EQ(k270test::ReadFile(Target() / "rel" / "readme.txt"), "read me\n");
  // Shows that the folder current during UnzipEntry was not used.
  EXPECT_FALSE(std::filesystem::exists(before / "rel"));
}

}  // namespace
