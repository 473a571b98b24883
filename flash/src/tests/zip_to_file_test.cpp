// Entries written to a file piece by piece: the bytes Python read from the
// same archives, no file left by a failed extraction, no write through a link.
#include "ZIP.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "temp_folder.h"
#include "zip_builder.h"
#include "zip_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using k270test::error_of;
using testing::HasSubstr;

// Each archive is loaded from the offset and size the manifest gives, and the expected bytes are
// sliced out of the manifest's members block, so the check does not depend on this library's own
// in-memory unpacking.
TEST(ZipToFile, FilesHoldTheBytesPythonRead) {
  const std::string folder = k270test::committed_zip_folder();
  k270test::TempFolder out;
  k270test::CaptureCout quiet;
  for (const auto& oracle : k270test::read_zip_manifest(folder)) {
    SCOPED_TRACE(oracle.file);
    qorv::ZIP zip;
    zip.load(folder + "/" + oracle.file, oracle.offset, oracle.size);
    int n = 0;
    for (const auto& expected : oracle.entries) {
      // Names can repeat inside an archive, and extraction by name is expected to give the first
      // match. If entries 0 and 2 share a name, the pass for entry 2 stops at entry 0 and expects
      // that entry's bytes.
      const k270test::ZipOracleEntry* first = &expected;
      for (const auto& earlier : oracle.entries) {
        if (earlier.name == expected.name) {
          first = &earlier;
          break;
        }
      }
      const std::vector<uint8_t> bytes(oracle.members.begin() + static_cast<std::ptrdiff_t>(first->offset),
                                       oracle.members.begin() + static_cast<std::ptrdiff_t>(first->offset + first->length));
      // Targets are numbered entry0, entry1 and so on instead of using the entry name, so repeated
      // names do not collide and a name holding a folder needs no folder made for it.
      const std::string target = out / ("entry" + std::to_string(n++));
      ASSERT_TRUE(zip.extract_to_file(expected.name, target)) << expected.name;
      EXPECT_EQ(k270test::read_bytes(target), bytes) << expected.name;
    }
    // Writing to a file must not fill the in-memory store as a side effect: no bytes are held and
    // no entry is marked as extracted.
    EXPECT_EQ(zip.memory_held(), 0u);
    for (const auto& entry : zip.entries()) EXPECT_FALSE(entry.extracted) << entry.name;
  }
}

TEST(ZipToFile, AnEntryAlreadyInMemoryIsWrittenFromThere) {
  k270test::TempFolder folder;
  k270test::CaptureCout quiet;
  const std::string path = folder / "package.zip";
  std::filesystem::copy_file(k270test::committed_zip_folder() + "/mixed.zip", path);
  qorv::ZIP zip(path);
  // This call unpacks the entry into memory first. The bytes are copied here so they can be
  // compared after the archive is gone.
  const std::vector<uint8_t> data = zip.get_file("stored.txt")->data;
  std::filesystem::remove(path);  // only the held copy is left
  ASSERT_TRUE(zip.extract_to_file("stored.txt", folder / "stored.txt"));
  EXPECT_EQ(k270test::read_bytes(folder / "stored.txt"), data);
}

// An unknown name is answered with false, not with an exception, and the target must not even be
// created empty.
TEST(ZipToFile, AnUnknownNameWritesNothing) {
  k270test::TempFolder folder;
  qorv::ZIP zip(k270test::committed_zip_folder() + "/mixed.zip");
  EXPECT_FALSE(zip.extract_to_file("missing.bin", folder / "missing.bin"));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.bin"));
}

struct FailureCase {
  const char* archive;
  const char* member;
  // Matched as a substring, so a message may go on after it; the CRC case stops at "0x" and leaves
  // the value open.
  const char* error;
};

class ZipToFileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ZipToFileFailure, LeavesNoFile) {
  k270test::TempFolder folder;
  k270test::CaptureCout quiet;
  qorv::ZIP zip(k270test::committed_zip_folder() + "/" + GetParam().archive);
  const std::string target = folder / "out.bin";
  EXPECT_THAT(error_of([&] { zip.extract_to_file(GetParam().member, target); }), HasSubstr(GetParam().error));
  // Some of these errors can show up only after part of the data has been unpacked, so this also
  // covers removal of a half-written target.
  EXPECT_FALSE(std::filesystem::exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, ZipToFileFailure,
    testing::Values(FailureCase{"bad_crc.zip", "member.txt", "CRC-32 of member.txt is 0x"},
                    FailureCase{"truncated_deflate.zip", "member.txt", "ZIP:398 - ZIP Inflate Error: Code = -5"},
                    FailureCase{"declared_too_small.zip", "member.txt", "unpacks to more than"},
                    FailureCase{"declared_too_large.zip", "member.txt", "ZIP Inflate Error: member.txt unpacks to 0x"},
                    FailureCase{"data_beyond_end.zip", "plain.bin", "Data of plain.bin"}),
    [](const testing::TestParamInfo<FailureCase>& info) {
      // Test names may not contain a dot, so the extension is cut: bad_crc.zip runs as bad_crc.
      std::string name = info.param.archive;
      return name.substr(0, name.find('.'));
    });

TEST(ZipToFile, NeverWritesThroughALink) {
  k270test::TempFolder folder;
  const std::string victim = folder / "victim.txt";
  k270test::write_bytes(victim, {'k', 'e', 'e', 'p'});
  const std::string target = folder / "stored.txt";
  // The error_code overload reports a refusal instead of throwing, which lets the test skip on
  // hosts where making links needs extra rights.
  std::error_code error;
  std::filesystem::create_symlink(victim, target, error);
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  qorv::ZIP zip(k270test::committed_zip_folder() + "/mixed.zip");
  EXPECT_THAT(error_of([&] { zip.extract_to_file("stored.txt", target); }),
              HasSubstr("Could not open " + target + ": it is a link"));
  // Opening the link for writing would have emptied or replaced the file it points to, so the
  // error text alone is not enough proof.
  EXPECT_EQ(k270test::read_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
