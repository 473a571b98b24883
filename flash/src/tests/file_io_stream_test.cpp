/*
 * Runs the file functions against real files in a temporary folder and checks the bytes left on
 * disk as well as the return codes. The stream tests open by mode, write or seek, and close before
 * read_bytes looks at the file, so that buffered data has arrived. One table drives the truncation
 * tests, which cut pattern words off the end of a file. The remaining tests use functions that
 * take a path instead of a stream and report failure by null or by an exception.
 */
#include "FileIO.h"

#include "file_test_helpers.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using k270test::TempFolder;

using k270test::read_bytes;
using k270test::write_bytes;

TEST(FileStreams, OpenModes) {
  TempFolder folder;
  const std::string path = folder / "f.bin";
  EXPECT_EQ(file_io_open(path.c_str(), FILE_IO_READ), nullptr) << "missing file";
  EXPECT_EQ(file_io_open(path.c_str(), FILE_IO_UPDATE), nullptr) << "missing file";
  EXPECT_EQ(file_io_open("", FILE_IO_CREATE), nullptr);
  EXPECT_EQ(file_io_open(nullptr, FILE_IO_CREATE), nullptr);
  EXPECT_EQ(file_io_open(path.c_str(), 7), nullptr);

  // Five old bytes make a replace that fails to truncate visible: the size would be 5 instead of
  // 0.
  write_bytes(path, {1, 2, 3, 4, 5});
  std::FILE* replaced = file_io_open(path.c_str(), FILE_IO_REPLACE);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(file_io_size(replaced), 0u) << "replace starts from an empty file";
  EXPECT_EQ(file_io_write(replaced, "ab", 2), FILE_IO_OK);
  EXPECT_EQ(file_io_close(replaced), FILE_IO_OK);

  // Append has to land behind the ab just written; a mode that truncated would leave only cd.
  std::FILE* appended = file_io_open(path.c_str(), FILE_IO_APPEND);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(file_io_write(appended, "cd", 2), FILE_IO_OK);
  EXPECT_EQ(file_io_close(appended), FILE_IO_OK);
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));

  // Update writes in place: one byte at offset 1 turns abcd into aXcd and the length stays 4.
  std::FILE* updated = file_io_open(path.c_str(), FILE_IO_UPDATE);
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(file_io_seek(updated, 1), FILE_IO_OK);
  EXPECT_EQ(file_io_write(updated, "X", 1), FILE_IO_OK);
  EXPECT_EQ(file_io_close(updated), FILE_IO_OK);
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{'a', 'X', 'c', 'd'}));

  std::FILE* created = file_io_open(path.c_str(), FILE_IO_CREATE);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(file_io_size(created), 0u);
  EXPECT_EQ(file_io_close(created), FILE_IO_OK);
}

TEST(FileStreams, ShortReadFailsAndSizeKeepsPosition) {
  TempFolder folder;
  const std::string path = folder / "f.bin";
  write_bytes(path, std::vector<uint8_t>(20, 7));
  std::FILE* file = file_io_open(path.c_str(), FILE_IO_READ);
  ASSERT_NE(file, nullptr);
  // From 16 only 4 of the 20 bytes are left. Had file_io_size moved the stream back to the start,
  // the 10-byte read below would succeed and give that away.
  ASSERT_EQ(file_io_seek(file, 16), FILE_IO_OK);
  EXPECT_EQ(file_io_size(file), 20u);
  uint8_t buffer[10];
  EXPECT_EQ(file_io_read(file, buffer, 10), FILE_IO_ERROR) << "10 bytes asked, 4 left";
  // The failed read has met the end of the file, and the stream must work again after a seek back.
  ASSERT_EQ(file_io_seek(file, 0), FILE_IO_OK);
  EXPECT_EQ(file_io_read(file, buffer, 10), FILE_IO_OK);
  EXPECT_EQ(file_io_close(file), FILE_IO_OK);
}

TEST(FileStreams, NullStreamResults) {
  uint8_t byte = 0;
  EXPECT_EQ(file_io_close(nullptr), FILE_IO_ERROR);
  EXPECT_EQ(file_io_flush(nullptr), FILE_IO_ERROR);
  EXPECT_EQ(file_io_read(nullptr, &byte, 1), FILE_IO_ERROR);
  // A request for no bytes succeeds even on a null stream, while a request for one byte fails. A
  // failing write has an error code of its own.
  EXPECT_EQ(file_io_read(nullptr, &byte, 0), FILE_IO_OK);
  EXPECT_EQ(file_io_write(nullptr, &byte, 1), FILE_IO_WRITE_ERROR);
  EXPECT_EQ(file_io_write(nullptr, &byte, 0), FILE_IO_OK);
  EXPECT_EQ(file_io_seek(nullptr, 0), FILE_IO_ERROR);
  EXPECT_EQ(file_io_size(nullptr), 0u);
}

TEST(FileStreams, SeekBeyondTheSignedRangeFails) {
  TempFolder folder;
  const std::string path = folder / "f.bin";
  write_bytes(path, {1});
  std::FILE* file = file_io_open(path.c_str(), FILE_IO_READ);
  ASSERT_NE(file, nullptr);
  // Taken as a signed 64-bit offset, UINT64_MAX would be -1, so the seek has to refuse it.
  EXPECT_EQ(file_io_seek(file, UINT64_MAX), FILE_IO_ERROR);
  file_io_close(file);
}

// Writes the least significant byte first whatever the host's byte order: 0x11223344 becomes 44 33
// 22 11.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return bytes;
}

// minimum is the size in bytes that the cut must not go below, and expected_size is what remains
// of content.
struct TruncateCase {
  const char* name;
  std::vector<uint8_t> content;
  uint64_t minimum;
  size_t expected_size;
};

class TruncatePattern : public testing::TestWithParam<TruncateCase> {};

TEST_P(TruncatePattern, CutsTrailingWords) {
  const TruncateCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder / "f.bin";
  write_bytes(path, c.content);
  testing::internal::CaptureStdout();
  file_io_truncate_pattern(path.c_str(), 0xFFFFFFFFu, c.minimum);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<uint8_t> left = read_bytes(path);
  ASSERT_EQ(left.size(), c.expected_size);
  // The size has to be asserted first, because std::equal walks the whole of left and relies on
  // content being at least as long.
  EXPECT_TRUE(std::equal(left.begin(), left.end(), c.content.begin()));
}

const std::vector<uint8_t> kThreeTrailing = words({0x11223344, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});

// Without a minimum all three pattern words go and 16 bytes become 4. A minimum of 12 allows one
// word to go, and 16 allows none. The odd case has its pattern word at offset 1 of 5, so words are
// counted back from the end of the file, not from its start.
INSTANTIATE_TEST_SUITE_P(
    Table, TruncatePattern,
    testing::Values(TruncateCase{"all_three", kThreeTrailing, 0, 4},
                    TruncateCase{"minimum_keeps_all_but_one", kThreeTrailing, 12, 12},
                    TruncateCase{"minimum_is_size", kThreeTrailing, 16, 16},
                    TruncateCase{"whole_file_of_pattern", words({0xFFFFFFFF, 0xFFFFFFFF}), 0, 0},
                    TruncateCase{"no_trailing_word", words({0xFFFFFFFF, 0x1}), 0, 8},
                    TruncateCase{"shorter_than_a_word", {0xFF, 0xFF, 0xFF}, 0, 3},
                    TruncateCase{"odd_length_tail", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 1}),
    [](const testing::TestParamInfo<TruncateCase>& info) { return std::string(info.param.name); });

TEST(TruncatePatternErrors, MissingFileIsReported) {
  TempFolder folder;
  const std::string path = folder / "none.bin";
  testing::internal::CaptureStdout();
  file_io_truncate_pattern(path.c_str(), 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   error> File " + path + " does not exist!\n");
}

TEST(WholeFiles, ReadIntoTakesRangeOrFailsQuietly) {
  TempFolder folder;
  const std::string path = folder / "f.bin";
  write_bytes(path, {0, 1, 2, 3, 4, 5, 6, 7});
  std::vector<uint8_t> bytes{9};
  // The arguments are length, then offset: 3 bytes from offset 2 give 2, 3, 4, and the 9 already
  // in the vector is replaced.
  ASSERT_NE(file_io_read_into(path, bytes, 3, 2), nullptr);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 4}));
  // Length 0 stands for the rest of the file, here 8 - 5 = 3 bytes.
  ASSERT_NE(file_io_read_into(path, bytes, 0, 5), nullptr);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_EQ(file_io_read_into(path, bytes, 4, 6), nullptr) << "only 2 bytes there";
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6, 7})) << "a failed read leaves the bytes";
  EXPECT_EQ(file_io_read_into(folder / "none", bytes, 0, 0), nullptr);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6, 7}));
}

TEST(WholeFiles, FillCreatesAndAppends) {
  TempFolder folder;
  const std::string path = folder / "fill.bin";
  // 70000 does not fit in 16 bits, so a length cut to that width would leave 4464 bytes. The last
  // 0xAB is at 69999 and the two appended zeros are at 70000 and 70001.
  file_io_create_fill(path, 0xAB, 70000);
  file_io_append_fill(path, 0x00, 2);
  const std::vector<uint8_t> bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 70002u);
  EXPECT_EQ(bytes[69999], 0xAB);
  EXPECT_EQ(bytes[70001], 0x00);
  file_io_create_fill(path, 0x11, 1);
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{0x11}));
}

TEST(WholeFiles, FillOfUnopenableFileThrows) {
  TempFolder folder;
  // The parent folders do not exist, so even a creating open cannot succeed.
  const std::string path = (folder.path() / "no" / "such" / "file").string();
  try {
    file_io_create_fill(path, 0, 1);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("FileIO:", 0), 0u) << text;
    EXPECT_NE(text.find(" - Could not open file " + path), std::string::npos) << text;
  }
}

}  // namespace
