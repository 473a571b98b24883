// Lookup, extraction once per entry, the stored-member notice, logging and
// the errors of load.
#include "ZIP.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "temp_folder.h"
#include "util_text.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Exercises the reader's public calls on committed archives and, where a test needs a missing,
// short or deletable file, on paths in a temporary folder. Constructing a ZIP with a path loads it
// at once, after which get_file finds an entry by name, extracts it on first use and returns a
// pointer to it. Output is captured throughout the tests that extract, either to keep it quiet or
// to compare its text.
std::string fixture(const std::string& name) { return k270test::committed_zip_folder() + "/" + name; }

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(ZipLookup, NamesMatchExactlyAndCaseSensitively) {
  k270test::CaptureCout quiet;
  qorv::ZIP zip(fixture("case.zip"));
  ASSERT_NE(zip.get_file("Data.bin"), nullptr);
  EXPECT_EQ(zip.get_file("Data.bin")->data, bytes_of("mixed case"));
  ASSERT_NE(zip.get_file("DATA.BIN"), nullptr);
  EXPECT_EQ(zip.get_file("DATA.BIN")->data, bytes_of("upper case"));
  // Near misses of a real name: other case, one character short, a trailing space, empty, and a
  // leading slash. Each gives null, not an exception.
  for (const char* other : {"data.bin", "Data.bi", "Data.bin ", "", "/Data.bin"}) {
    EXPECT_EQ(zip.get_file(other), nullptr) << other;
  }
}

TEST(ZipLookup, UnknownNameExtractsNothing) {
  k270test::CaptureCout quiet;
  qorv::ZIP zip(fixture("mixed.zip"));
  EXPECT_EQ(zip.get_file("missing.bin"), nullptr);
  for (const auto& entry : zip.entries()) EXPECT_FALSE(entry.extracted) << entry.name;
}

TEST(ZipExtract, StoredMemberPrintsNoticeAndDeflatedDoesNot) {
  qorv::ZIP zip(fixture("mixed.zip"));
  {
    // The inner scope ends this capture before the next begins, so the text compared below comes
    // from the stored member alone.
    k270test::CaptureCout out;
    ASSERT_NE(zip.get_file("psi_ram.fls"), nullptr);
    EXPECT_EQ(out.text(), "");
  }
  k270test::CaptureCout out;
  const qorv::ZipEntry* stored = zip.get_file("stored.txt");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(out.text(), " No compression!\n");
  EXPECT_EQ(stored->data.size(), 300u);
}

TEST(ZipExtract, EntryIsExtractedOnceAndKept) {
  k270test::TempFolder folder;
  const std::string path = folder / "package.zip";
  // The test deletes its archive, so it works on a copy and leaves the fixture in place.
  std::filesystem::copy_file(fixture("mixed.zip"), path);
  k270test::CaptureCout quiet;
  qorv::ZIP zip(path);
  qorv::ZipEntry* first = zip.get_file("ebl.fls");
  ASSERT_NE(first, nullptr);
  // A copy, not a reference: the comparison after the second get_file would otherwise compare the
  // entry with itself.
  const std::vector<uint8_t> data = first->data;

  // With the archive gone, the second get_file can succeed only from the bytes already held, and
  // it must return the same entry.
  ASSERT_TRUE(std::filesystem::remove(path));
  EXPECT_EQ(zip.get_file("ebl.fls"), first);
  EXPECT_EQ(first->data, data);
  // Another member needs the file, which is gone: an error, not an empty entry.
  EXPECT_EQ(k270test::error_of([&] { zip.get_file("psi_ram.fls"); }), "ZIP:207 - Could not open " + path);
}

TEST(ZipLoad, MissingFileIsRefused) {
  k270test::TempFolder folder;
  const std::string path = folder / "absent.zip";
  qorv::ZIP zip;
  EXPECT_EQ(k270test::error_of([&] { zip.load(path); }), "ZIP:203 - File " + path + " does not exist!");
  // The constructor runs inside the lambda so that error_of can catch what it throws; the text
  // must match that of load.
  EXPECT_EQ(k270test::error_of([&] { qorv::ZIP constructed(path); }), "ZIP:203 - File " + path + " does not exist!");
}

TEST(ZipLoad, ArchiveMustFitInTheFile) {
  const std::string path = fixture("embedded.bin");
  const uint32_t length = static_cast<uint32_t>(std::filesystem::file_size(path));
  qorv::ZIP zip;
  // The arguments after the path are offset and size. An offset one past the file's length is
  // refused even with size 0.
  EXPECT_NE(k270test::error_of([&] { zip.load(path, length + 1, 0); }).find("does not fit in"), std::string::npos);
  // Here the offset is inside the file but the end is one byte too far: 1000 + (length - 999) =
  // length + 1.
  EXPECT_NE(k270test::error_of([&] { zip.load(path, 1000, length - 999); }).find("does not fit in"),
            std::string::npos);
}

TEST(ZipLoad, TooShortForAnEndRecordIsNotAZip) {
  k270test::TempFolder folder;
  const std::string path = folder / "short.zip";
  // These bytes open with the end record's signature, but the file is 8 bytes long and an end
  // record takes at least 22, so the signature alone must not be enough.
  k270test::write_bytes(path, {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0});
  qorv::ZIP zip;
  EXPECT_EQ(k270test::error_of([&] { zip.load(path); }), "ZIP:276 - " + path + " is not a ZIP file!");
}

TEST(ZipLoad, LoadingAgainReplacesTheEntries) {
  k270test::CaptureCout quiet;
  qorv::ZIP zip(fixture("mixed.zip"));
  zip.load(fixture("case.zip"));
  // Entries added to those of mixed.zip would raise this count, and the lookup below would still
  // find psi_ram.fls.
  ASSERT_EQ(zip.entries().size(), 2u);
  EXPECT_EQ(zip.get_file("psi_ram.fls"), nullptr);
  EXPECT_EQ(zip.path(), fixture("case.zip"));
}

TEST(ZipLog, VerbosityChoosesTheLines) {
  const std::string path = fixture("file_comments.zip");
  const std::string size = to_hex_text(std::filesystem::file_size(path), 8, '0');
  struct Row {
    int verbosity;
    bool info;
    bool detail;
  };
  // Each row states which lines must appear and which must not: level 0 prints neither kind, 1 the
  // opening and closing lines, 2 the record details as well.
  for (const Row row : {Row{0, false, false}, Row{1, true, false}, Row{2, true, true}}) {
    SCOPED_TRACE(row.verbosity);
    // The capture must exist before the ZIP, because the constructor already loads and logs.
    k270test::CaptureCout out;
    qorv::ZIP zip(path, row.verbosity);
    const std::string text = out.text();
    // Comparing "found" with the row's flag checks presence and absence in one expectation.
    EXPECT_EQ(text.find("  -- ZIP Parser (" + path + ") -- \n") != std::string::npos, row.info);
    EXPECT_EQ(text.find("  -- FLS Parser END -- \n") != std::string::npos, row.info);
    EXPECT_EQ(text.find(" ZIP::load(" + path + ", Size: " + size + ", Offset: 0x00000000)\n") != std::string::npos,
              row.detail);
    EXPECT_EQ(text.find(" TotalRecords: 3\n") != std::string::npos, row.detail);
    EXPECT_EQ(text.find("two.txt loaded: \n") != std::string::npos, row.detail);
    EXPECT_EQ(text.find(" CommentLength:    300\n") != std::string::npos, row.detail);
  }
}

}  // namespace
