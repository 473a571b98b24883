// Archives made by Python's zipfile and the zip tool (stored and deflated
// members, archive comments of 0, 100 and 65,535 bytes, a comment holding
// the end signature, file comments, duplicate names, empty members, an
// archive inside a larger file) must give the bytes Python read from them.
#include "ZIP.h"

#include "capture_stdout.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k270test::ZipOracleArchive;

void expect_reads_as_python(const std::string& folder, const ZipOracleArchive& oracle) {
  SCOPED_TRACE(oracle.file);
  k270test::CaptureCout quiet;
  qorv::ZIP zip;
  zip.load(folder + "/" + oracle.file, oracle.offset, oracle.size);

  ASSERT_EQ(zip.entries().size(), oracle.entries.size());
  for (size_t i = 0; i < oracle.entries.size(); ++i) {
    EXPECT_EQ(zip.entries()[i].name, oracle.entries[i].name);
    EXPECT_EQ(zip.entries()[i].method, oracle.entries[i].method) << oracle.entries[i].name;
  }
  for (const auto& expected : oracle.entries) {
    // A repeated name finds its first occurrence, whose bytes come first.
    const k270test::ZipOracleEntry* first = &expected;
    for (const auto& earlier : oracle.entries) {
      if (earlier.name == expected.name) {
        first = &earlier;
        break;
      }
    }
    const std::vector<uint8_t> bytes(oracle.members.begin() + static_cast<std::ptrdiff_t>(first->offset),
                                     oracle.members.begin() + static_cast<std::ptrdiff_t>(first->offset + first->length));
    qorv::ZipEntry* entry = zip.get_file(expected.name);
    ASSERT_NE(entry, nullptr) << expected.name;
    EXPECT_EQ(entry->data, bytes) << expected.name;
    std::vector<uint8_t> copy{1, 2, 3};
    zip.copy_data(*entry, copy);
    EXPECT_EQ(copy, bytes) << expected.name;
  }
}

void expect_folder_reads_as_python(const std::string& folder) {
  const std::vector<ZipOracleArchive> archives = k270test::read_zip_manifest(folder);
  ASSERT_GE(archives.size(), 11u) << "manifest in " << folder;
  for (const auto& oracle : archives) expect_reads_as_python(folder, oracle);
}

TEST(ZipOracle, CommittedArchivesGiveTheBytesPythonRead) {
  expect_folder_reads_as_python(k270test::committed_zip_folder());
}

#if !defined(_WIN32)
TEST(ZipOracle, ArchivesMadeNowGiveTheBytesPythonRead) {
  const std::string folder = k270test::fresh_zip_folder();
  ASSERT_FALSE(folder.empty()) << "make_zip_fixtures.py failed";
  expect_folder_reads_as_python(folder);
  // The zip tool's archive, with a member piped in behind a data descriptor.
  bool has_tool_archive = false;
  for (const auto& oracle : k270test::read_zip_manifest(folder)) has_tool_archive |= oracle.file == "zip_tool.zip";
  EXPECT_TRUE(has_tool_archive);
}
#endif

}  // namespace
