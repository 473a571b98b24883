/*
 * Exercises an object that presents a stretch of a larger holding file, or bytes kept in memory,
 * as a file of its own. Reads go to the holding file until the first write or open for writing,
 * which moves the stretch into a private copy in the temp folder. From then on path, offset and
 * contents refer to that copy, and the holding file must keep its bytes. The copy is removed when
 * the last object using it goes. The fixture has to set the temp folder before a test writes, and
 * it compares the holding file with the image it saved at the start.
 */
#include "FlsEmbedFile.h"

#include "Crypto.h"
#include "FileIO.h"
#include "file_test_helpers.h"
#include "temp_folder.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using k270test::error_of;
using k270test::read_bytes;
using k270test::TempFolder;
using k270test::write_bytes;
using qorv::fls::FlsEmbedFile;

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

bool exists(const std::string& path) { return platform::path_status(path.c_str()).exists; }

// A holding file "HEADER" + payload + "TRAILER" and the library temp folder
// inside the test's own folder.
class EmbedFileTest : public testing::Test {
 protected:
  // "HEADER" takes bytes 0 to 5, the 18 payload bytes follow from 6 to 23, and "TRAILER" starts at
  // 24. Text on both sides makes a read that starts too early or runs too far show up in the
  // result.
  EmbedFileTest()
      : holding_(folder_ / "image.fls"), payload_(text_bytes("payload-0123456789")) {
    std::vector<uint8_t> image = text_bytes("HEADER");
    image.insert(image.end(), payload_.begin(), payload_.end());
    const std::vector<uint8_t> trailer = text_bytes("TRAILER");
    image.insert(image.end(), trailer.begin(), trailer.end());
    write_bytes(holding_, image);
    image_ = image;
    std::filesystem::create_directory(folder_.path() / "temp");
    temp_base_ = (folder_.path() / "temp").string() + platform::kPathSeparator;
    EXPECT_EQ(file_io_set_temp_dir(temp_base_.c_str()), 0);
  }
  // The temp folder is a setting of the library and outlives the fixture, so it is reset here. The
  // body runs before folder_ is destroyed, so the setting does not go on naming this test's
  // folder.
  ~EmbedFileTest() override { file_io_set_temp_dir(""); }

  // The 6 is the length of "HEADER". Each call makes a new object over the same stretch, which
  // lets a test hold two of them at once.
  std::unique_ptr<FlsEmbedFile> part(const std::string& name = "part.bin") {
    return std::make_unique<FlsEmbedFile>(holding_, name, 6, payload_.size());
  }
  std::string temp_folder() const { return make_temp_dir(""); }

  TempFolder folder_;
  std::string holding_;
  std::vector<uint8_t> payload_;
  std::vector<uint8_t> image_;
  std::string temp_base_;
};

// Position 8 of the stretch is byte 14 of the holding file; tell and seek must hide that shift of
// 6. The first read stops at 7, before the '-', and the seek steps over it to the digits.
TEST_F(EmbedFileTest, PositionsAreWithinTheStretch) {
  auto file = part();
  file->open(qorv::FILE_OPEN_READ);
  EXPECT_EQ(file->tell(), 0u) << "open lands on the stretch's first byte";
  std::vector<uint8_t> bytes;
  file->read(bytes, 7);
  EXPECT_EQ(bytes, text_bytes("payload"));
  file->seek(8);
  EXPECT_EQ(file->tell(), 8u);
  file->read(bytes, 4);
  EXPECT_EQ(bytes, text_bytes("0123"));
}

// The arguments are length, then offset, and a length of 0 means up to the end. The refused call
// asks for 10 bytes from 9, so it needs 19 (0x13) of the 18 (0x12) there are.
TEST_F(EmbedFileTest, ReadRangeOfAStretch) {
  auto file = part();
  std::vector<uint8_t> bytes;
  EXPECT_EQ(file->read_range(bytes, 0, 0), payload_.size());
  EXPECT_EQ(bytes, payload_) << "nothing of the header or trailer";
  EXPECT_EQ(file->read_range(bytes, 4, 8), 4u);
  EXPECT_EQ(bytes, text_bytes("0123"));
  EXPECT_EQ(error_of([&] { file->read_range(bytes, 10, 9); }),
            "GenericFile:1093 - part.bin is only 0x00000012 bytes, but 0x00000013 was requested");
}

TEST_F(EmbedFileTest, ChecksumOfAStretchCoversOnlyItsBytes) {
  auto file = part();
  EXPECT_EQ(file->checksum(qorv::HASH_XOR32), qorv::xor_checksum(payload_, qorv::HASH_XOR32));
  std::ostringstream out;
  file->write_to_stream(out);
  EXPECT_EQ(text_bytes(out.str()), payload_);
}

// A null expected text selects the refusal branch of the test, and error is then the full message
// to compare; otherwise error is unused.
struct MemoryRangeCase {
  const char* name;
  uint64_t length;
  uint64_t offset;
  const char* expected;  // null when refused
  const char* error;
};

class EmbedFileInMemory : public testing::TestWithParam<MemoryRangeCase> {};

// The object has no holding file, so the bounds come from the ten stored bytes alone. The 0 given
// to store keeps all of them.
TEST_P(EmbedFileInMemory, ReadRange) {
  const MemoryRangeCase& c = GetParam();
  FlsEmbedFile file("", "mem.bin", 0, 0);
  file.store(text_bytes("0123456789"), 0);
  std::vector<uint8_t> bytes;
  if (c.expected != nullptr) {
    EXPECT_EQ(file.read_range(bytes, c.length, c.offset), std::string(c.expected).size());
    EXPECT_EQ(bytes, text_bytes(c.expected));
  } else {
    EXPECT_EQ(error_of([&] { file.read_range(bytes, c.length, c.offset); }), c.error);
  }
}

// Both refusals report 0x0B: two bytes from 9 end at 11, and an offset of 11 is already beyond the
// ten bytes even with length 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EmbedFileInMemory,
    testing::Values(
        MemoryRangeCase{"whole", 0, 0, "0123456789", nullptr},
        MemoryRangeCase{"to_the_end", 0, 4, "456789", nullptr},
        MemoryRangeCase{"inside", 3, 2, "234", nullptr},
        MemoryRangeCase{"up_to_the_last_byte", 1, 9, "9", nullptr},
        MemoryRangeCase{"one_beyond", 2, 9, nullptr,
                        "GenericFile:1114 - Only buffered 0x0000000A bytes, but 0x0000000B was requested for file mem.bin"},
        MemoryRangeCase{"offset_beyond", 0, 11, nullptr,
                        "GenericFile:1114 - Only buffered 0x0000000A bytes, but 0x0000000B was requested for file mem.bin"}),
    [](const testing::TestParamInfo<MemoryRangeCase>& info) { return std::string(info.param.name); });

// A size below the number of bytes given cuts them, so 4 of the 6 stay and size() changes from 18
// to 4. The checksum of a single word is the word itself, with 'a' (0x61) in its lowest byte.
TEST_F(EmbedFileTest, StoreHoldsTheFirstBytesInMemory) {
  auto file = part();
  file->store(text_bytes("abcdef"), 4);
  EXPECT_EQ(file->size(), 4u);
  EXPECT_EQ(file->data(), text_bytes("abcd"));
  EXPECT_EQ(file->checksum(qorv::HASH_XOR32), 0x64636261u);
  std::ostringstream out;
  file->write_to_stream(out);
  EXPECT_EQ(out.str(), "abcd");
  EXPECT_EQ(read_bytes(holding_), image_) << "the holding file is not touched";
}

// The first write has to carry over the whole stretch, not just the three bytes written, or the
// rest of the payload would be missing from the copy.
TEST_F(EmbedFileTest, WritingMakesALocalCopyAndLeavesTheHoldingFile) {
  auto file = part();
  EXPECT_EQ(file->write("PAY", 3, 0), 3u);
  EXPECT_EQ(read_bytes(holding_), image_);
  const std::string copy = file->local_path();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.compare(0, temp_folder().size(), temp_folder()), 0) << copy << " lies in the temp folder";
  EXPECT_EQ(file->path(), copy);
  // The copy holds the stretch alone, so the offset drops from 6 to 0. An object that kept 6 would
  // read the wrong bytes of the new file.
  EXPECT_EQ(file->offset(), 0u);

  std::vector<uint8_t> expected = payload_;
  expected[0] = 'P';
  expected[1] = 'A';
  expected[2] = 'Y';
  std::vector<uint8_t> bytes;
  file->read_range(bytes, 0, 0);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(read_bytes(copy), expected);
  EXPECT_FALSE(file->is_open()) << "closed again when it was closed";
}

// The move to the copy happens in the middle of an open session, and the position must survive it:
// the write lands at 8 and ends at 10. Bytes 6 to 9 are then "d-" from the payload and the new
// "AB". The last argument of write is therefore no position.
TEST_F(EmbedFileTest, WritingToAnOpenFileKeepsItsPosition) {
  auto file = part();
  file->open(qorv::FILE_OPEN_READ);
  file->seek(8);
  file->write("AB", 2, 0);
  EXPECT_TRUE(file->is_open());
  EXPECT_EQ(file->tell(), 10u);
  std::vector<uint8_t> bytes;
  file->read_range(bytes, 4, 6);
  EXPECT_EQ(bytes, text_bytes("d-AB"));
}

// Opening for writing normally truncates a file. The copy must therefore exist before the open,
// even when nothing is written afterwards.
TEST_F(EmbedFileTest, OpeningForWritingNeverEmptiesTheHoldingFile) {
  auto file = part();
  file->open(qorv::FILE_OPEN_WRITE);
  file->close();
  EXPECT_EQ(read_bytes(holding_), image_);
  EXPECT_FALSE(file->local_path().empty());
}

// The temp folder is shared, so the object may delete the one file it made and must leave the
// folder itself.
TEST_F(EmbedFileTest, TheDestructorRemovesOnlyItsOwnCopy) {
  auto file = part();
  file->write("x", 1, 0);
  const std::string copy = file->local_path();
  const std::string neighbour = temp_folder() + "neighbour.bin";
  write_bytes(neighbour, {1, 2});
  file.reset();
  EXPECT_FALSE(exists(copy));
  EXPECT_TRUE(exists(neighbour)) << "the shared temp folder stays with what others keep there";
  EXPECT_TRUE(file_io_is_dir(temp_folder().c_str()));
}

// Both objects have the name "part.bin", so the path of a copy cannot depend on the name alone.
// Otherwise the second write would replace the first object's byte, and its reset would delete a
// file still in use.
TEST_F(EmbedFileTest, TwoCopiesOfTheSameNameStayApart) {
  auto first = part();
  auto second = part();
  first->write("1", 1, 0);
  second->write("2", 1, 0);
  EXPECT_NE(first->local_path(), second->local_path());
  second.reset();
  std::vector<uint8_t> bytes;
  first->read_range(bytes, 1, 0);
  EXPECT_EQ(bytes, text_bytes("1"));
}

// setup passes on shared ownership of the copy, not a duplicate: both report the same local path.
// Destroying the source must leave the file in place, because the target still reads from it.
TEST_F(EmbedFileTest, SetupSharesTheCopyUntilTheLastOneGoes) {
  auto source = part();
  source->write("S", 1, 0);
  const std::string copy = source->local_path();
  FlsEmbedFile target("", 0, 0);
  target.setup(source.get());
  EXPECT_EQ(target.name(), "part.bin");
  EXPECT_EQ(target.size(), payload_.size());
  EXPECT_EQ(target.local_path(), copy);
  source.reset();
  EXPECT_TRUE(exists(copy)) << "still in use by the other object";
  std::vector<uint8_t> bytes;
  target.read_range(bytes, 1, 0);
  EXPECT_EQ(bytes, text_bytes("S"));

  EXPECT_EQ(error_of([&] { target.setup(nullptr); }), "GenericFile:910 - FlsEmbedFile::setup(NULL)!");
}

// With no local copy to share, the target takes the holding file and offset 6 instead, so it reads
// the payload straight from there.
TEST_F(EmbedFileTest, SetupOfAStretchCopiesItsPlace) {
  auto source = part();
  FlsEmbedFile target("", 0, 0);
  target.setup(source.get());
  EXPECT_EQ(target.offset(), 6u);
  std::vector<uint8_t> bytes;
  target.read_range(bytes, 0, 0);
  EXPECT_EQ(bytes, payload_);
}

// The folder "out" does not exist beforehand, so extract has to make it. The second call
// overwrites the first result and gives the folder with its separator already present.
TEST_F(EmbedFileTest, ExtractWritesUnderTheName) {
  auto file = part();
  const std::string out = (folder_.path() / "out").string();
  file->extract(out);
  EXPECT_EQ(read_bytes(out + platform::kPathSeparator + "part.bin"), payload_);
  file->extract(out + platform::kPathSeparator);
  EXPECT_EQ(read_bytes(out + platform::kPathSeparator + "part.bin"), payload_) << "no second separator";
}

TEST_F(EmbedFileTest, ExtractWithoutANameFails) {
  FlsEmbedFile file(holding_, 6, payload_.size());
  EXPECT_EQ(error_of([&] { file.extract(folder_.path().string()); }),
            "GenericFile:1134 - Embedded file does not have a name!");
}

class EmbedFileRefusedName : public EmbedFileTest, public testing::WithParamInterface<const char*> {};

// Extract and the copy made by a write both build a path from the name, so both must refuse it.
// From "out/inner", "../evil" would land in "out", which is why the folder above is checked as
// well as "inner" itself. The names use both kinds of separator, whatever the platform.
TEST_P(EmbedFileRefusedName, NeverBecomesAPathOutsideTheFolder) {
  const std::string name = GetParam();
  FlsEmbedFile file(holding_, name, 6, payload_.size());
  const std::string out = (folder_.path() / "out" / "inner").string();
  std::filesystem::create_directories(out);
  EXPECT_NE(error_of([&] { file.extract(out); }).find("is not a plain file name"), std::string::npos);
  EXPECT_NE(error_of([&] { file.write("x", 1, 0); }).find("is not a plain file name"), std::string::npos);
  EXPECT_FALSE(exists((folder_.path() / "out" / "evil").string()));
  EXPECT_FALSE(exists((folder_.path() / "evil").string()));
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_EQ(read_bytes(holding_), image_);
}

INSTANTIATE_TEST_SUITE_P(Names, EmbedFileRefusedName,
                         testing::Values("../evil", "..\\evil", "sub/evil", "sub\\evil", "..", ".", "C:evil",
                                         "/tmp/evil-k270"));

// The name wins over the holding file and the stretch given: the size is the 14 bytes of "local
// contents", not 3, and the offset is 0, not 6.
TEST_F(EmbedFileTest, AnAbsoluteNameOfAFileAttachesToIt) {
  const std::string local = folder_ / "local.bin";
  write_bytes(local, text_bytes("local contents"));
  const std::string name = std::filesystem::absolute(local).string();
  if (!(name[0] == '/' || name[1] == ':')) GTEST_SKIP() << "no absolute form here";
  FlsEmbedFile file(holding_, name, 6, 3);
  EXPECT_EQ(file.path(), name);
  EXPECT_EQ(file.size(), 14u);
  EXPECT_EQ(file.offset(), 0u);
  EXPECT_TRUE(file.local_path().empty()) << "a file outside the temp folder is not the object's to remove";
  EXPECT_GT(file.modified(), 0u);
}

// Where the file lies decides who owns it. One loaded from the temp folder counts as the object's
// copy and goes with it, while one from elsewhere is left alone.
TEST_F(EmbedFileTest, LoadingAFileOfTheTempFolderMakesItTheObjectsCopy) {
  const std::string in_temp = temp_folder() + "member.bin";
  std::filesystem::create_directories(temp_folder());
  write_bytes(in_temp, text_bytes("member"));
  const std::string outside = folder_ / "outside.bin";
  write_bytes(outside, text_bytes("outside"));
  {
    // The inner block ends the object's life before the checks on both files below. The second
    // load must also replace the size and source taken from the first.
    auto file = part();
    file->load(outside);
    EXPECT_TRUE(file->local_path().empty());
    file->load(in_temp);
    EXPECT_EQ(file->local_path(), in_temp);
    EXPECT_EQ(file->size(), 6u);
    std::vector<uint8_t> bytes;
    file->read_range(bytes, 0, 0);
    EXPECT_EQ(bytes, text_bytes("member"));
  }
  EXPECT_FALSE(exists(in_temp));
  EXPECT_TRUE(exists(outside));
}

TEST_F(EmbedFileTest, StoredDescription) {
  auto file = part();
  EXPECT_EQ(file->modified(), static_cast<uint64_t>(file_io_mtime(holding_.c_str())));
  file->set_username("builder");
  EXPECT_EQ(file->username(), "builder");
  // 365 days after the start of 1970 is midnight UTC on 1 January 1971. In a time zone west of UTC
  // that is still 1970, so the pattern accepts both years.
  file->modified(86400 * 365);
  EXPECT_EQ(file->modified(), 86400u * 365);
  EXPECT_TRUE(std::regex_match(file->modified_text(), std::regex(R"(19(70|71)-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << file->modified_text();
  EXPECT_EQ(error_of([&] { file->set_groupname("g"); }),
            "FileIO:246 - GenericFile::fset_groupname() not yet implemented");
  // The new name is a label for later output; the bytes are still read from the holding file.
  file->set_name("renamed.bin");
  EXPECT_EQ(file->name(), "renamed.bin");
  EXPECT_EQ(file->path(), holding_);
}

}  // namespace
