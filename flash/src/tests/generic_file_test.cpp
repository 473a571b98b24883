/*
 * Checks GenericFile against real files in a temporary folder: opening, positioned reads and
 * writes, cached checksums, copying and error texts. The shared fixture writes 16 reproducible
 * bytes to disk; a test then acts through a GenericFile on that path and compares the outcome with
 * the bytes kept in memory or with a separate read of the file. Failures are captured as strings
 * and compared with the expected text. Several expectations hold the whole message, including the
 * number after the class name, so they must change whenever that number does.
 */
#include "GenericFile.h"

#include "Crypto.h"
#include "file_test_helpers.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using k270test::error_of;
using k270test::read_bytes;
using k270test::TempFolder;
using k270test::write_bytes;
using qorv::GenericFile;

// Fills the bytes from a linear congruential generator, so the same seed gives the same contents
// on every run. Bits 16 to 23 of the state are used because the lowest bits of such a generator
// repeat after short periods. With seed 1 the first state is 1103527590, whose byte is 0xC6.
std::vector<uint8_t> pattern(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// Byte i lands in lane i % 4 of a little-endian word, and a short last word counts as padded with
// zeros. For {1, 2, 3, 4, 5} this is 0x04030201 ^ 0x05 = 0x04030204. It goes byte by byte over the
// whole input, so it does not depend on how GenericFile splits a file.
uint32_t reference_xor(const std::vector<uint8_t>& bytes) {
  uint32_t x = 0;
  for (size_t i = 0; i < bytes.size(); ++i) x ^= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  return x;
}

class GenericFileTest : public testing::Test {
 protected:
  // Members are initialised in declaration order, so folder_ must stay declared before path_,
  // which is built from it. The file is on disk before a test body runs.
  GenericFileTest() : path_(folder_ / "data.bin"), content_(pattern(16, 1)) { write_bytes(path_, content_); }

  TempFolder folder_;
  std::string path_;
  std::vector<uint8_t> content_;
};

TEST_F(GenericFileTest, SizeComesFromTheFileWhenNoneIsGiven) {
  EXPECT_EQ(GenericFile(path_).size(), 16u);
  // A size passed to the constructor wins over the 16 bytes on disk. Later tests use this to
  // describe a file that is shorter than its stated size.
  EXPECT_EQ(GenericFile(path_, 5).size(), 5u);
  // A missing file gives size 0 at construction; the error comes only when it is opened.
  EXPECT_EQ(GenericFile(folder_ / "missing").size(), 0u);
  EXPECT_FALSE(GenericFile(path_).is_open()) << "closed after construction";
}

TEST_F(GenericFileTest, OpeningTwiceOrAMissingFileFails) {
  GenericFile file(path_);
  file.open(qorv::FILE_OPEN_READ);
  EXPECT_EQ(error_of([&] { file.open(qorv::FILE_OPEN_READ); }), "GenericFile:145 - File (" + path_ + ") already open");
  // The refused second open must leave the first one in place.
  EXPECT_TRUE(file.is_open());

  const std::string missing = folder_ / "missing.bin";
  GenericFile absent(missing);
  const std::string text = error_of([&] { absent.open(qorv::FILE_OPEN_READ_WRITE); });
  const std::string prefix = "GenericFile:154 - Failed opening file (" + missing + ") for reading (Mode: 3): ";
  // Only the prefix is compared exactly, since the system's error text differs between platforms.
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_GT(text.size(), prefix.size()) << "carries the system's error text";
  EXPECT_FALSE(absent.is_open());
}

// One operation on a file that was never opened, with the operation name and number its message
// must carry.
struct ClosedCase {
  const char* name;
  std::function<void(GenericFile&)> call;
  const char* operation;
  int line;
};

class GenericFileClosed : public testing::TestWithParam<ClosedCase> {};

TEST_P(GenericFileClosed, RefusesWithItsOwnLine) {
  const ClosedCase& c = GetParam();
  // The path is never opened, so the file need not exist.
  GenericFile file("some/file.bin", 4);
  EXPECT_EQ(error_of([&] { c.call(file); }), "GenericFile:" + std::to_string(c.line) + " - " + c.operation +
                                                  " failed: File 'some/file.bin' is not open");
}

// The two read forms expect different numbers, while both write forms expect 298. The last
// argument turns each case's name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, GenericFileClosed,
    testing::Values(ClosedCase{"close", [](GenericFile& f) { f.close(); }, "qorv::GenericFile::close", 173},
                    ClosedCase{"seek", [](GenericFile& f) { f.seek(1); }, "qorv::GenericFile::seek", 184},
                    ClosedCase{"tell", [](GenericFile& f) { f.tell(); }, "qorv::GenericFile::tell", 193},
                    ClosedCase{"read_vector",
                               [](GenericFile& f) {
                                 std::vector<uint8_t> v;
                                 f.read(v, 1);
                               },
                               "qorv::GenericFile::read", 238},
                    ClosedCase{"read_buffer",
                               [](GenericFile& f) {
                                 char b[1];
                                 f.read(b, 1);
                               },
                               "qorv::GenericFile::read", 268},
                    ClosedCase{"write", [](GenericFile& f) { f.write("x", 1, 0); }, "qorv::GenericFile::write", 298},
                    ClosedCase{"write_vector",
                               [](GenericFile& f) {
                                 std::vector<uint8_t> v{1};
                                 f.write(v, 0);
                               },
                               "qorv::GenericFile::write", 298}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

TEST_F(GenericFileTest, ReadsGiveWhatIsThereAndGoOnAfterTheEnd) {
  GenericFile file(path_);
  file.open(qorv::FILE_OPEN_READ);
  file.seek(12);
  EXPECT_EQ(file.tell(), 12u);
  // Ten bytes are asked for at position 12 of 16, so only 4 can come back.
  uint8_t buffer[10] = {};
  EXPECT_EQ(file.read(buffer, 10), 4u) << "a short read gives the smaller count";
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(content_.begin() + 12, content_.end()));

  // The read before this one ran into the end of the file; seeking back must make the file
  // readable again.
  file.seek(2);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(file.read(bytes, 3), 3u);
  EXPECT_EQ(bytes, std::vector<uint8_t>(content_.begin() + 2, content_.begin() + 5));
  file.seek(14);
  // The vector still holds 3 bytes from the previous read and must shrink to the 2 that exist from
  // position 14.
  EXPECT_EQ(file.read(bytes, 8), 2u);
  EXPECT_EQ(bytes.size(), 2u) << "the vector holds exactly the bytes read";
}

TEST_F(GenericFileTest, WritesAtAPositionAndGrowTheSize) {
  GenericFile file(path_);
  file.open(qorv::FILE_OPEN_READ_WRITE);
  EXPECT_EQ(file.write("AB", 2, 3), 2u);
  EXPECT_EQ(file.tell(), 5u);
  // After two bytes at position 3 the file stands at 5, so this byte goes to offset 5 and not to
  // offset 0.
  EXPECT_EQ(file.write("C", 1, 0), 1u) << "position 0 writes at the current position";
  EXPECT_EQ(file.size(), 16u);
  // Three bytes at 15 end at 18, two past the old end, and the size follows. The earlier writes
  // stayed inside the 16 bytes and left it alone.
  EXPECT_EQ(file.write("XYZ", 3, 15), 3u);
  EXPECT_EQ(file.size(), 18u);
  file.close();

  std::vector<uint8_t> expected = content_;
  expected[3] = 'A';
  expected[4] = 'B';
  expected[5] = 'C';
  // Drops the old byte 15, which X overwrote, before the three new bytes are appended.
  expected.resize(15);
  expected.insert(expected.end(), {'X', 'Y', 'Z'});
  EXPECT_EQ(read_bytes(path_), expected);
}

TEST_F(GenericFileTest, VectorWriteGrowsTheVectorWithZeros) {
  const std::string path = folder_ / "out.bin";
  GenericFile file(path);
  file.open(qorv::FILE_OPEN_WRITE);
  std::vector<uint8_t> bytes{1, 2, 3};
  // Count 0 writes the whole vector.
  EXPECT_EQ(file.write(bytes, 0), 3u);
  // A count above the vector's size extends the caller's vector itself, here from 3 to 5 elements.
  // The write continues after the first one, so the file ends up with 3 + 5 = 8 bytes.
  EXPECT_EQ(file.write(bytes, 5), 5u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 0, 0}));
  file.close();
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 0, 0}));
  EXPECT_EQ(file.size(), 8u);
}

TEST_F(GenericFileTest, AFailedWriteIsAnError) {
  GenericFile file(path_);
  file.open(qorv::FILE_OPEN_READ);  // no writing through this stream
  EXPECT_NE(error_of([&] { file.write("x", 1, 0); }).find("Failed writing to file (" + path_ + ")"),
            std::string::npos);
  EXPECT_EQ(read_bytes(path_), content_);
}

#ifndef _WIN32
// Linux opens /dev/full normally but fails writes to it for lack of space. The error has to come
// out of write itself, not be left for a later close.
TEST(GenericFileFullDisk, AWriteThatDoesNotReachTheDiskIsAnError) {
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full here";
  GenericFile file("/dev/full", 1);
  file.open(qorv::FILE_OPEN_WRITE);
  const std::vector<uint8_t> bytes(4096, 0x5A);
  EXPECT_NE(error_of([&] { file.write(bytes.data(), 4096, 0); }).find("Failed writing"), std::string::npos);
}
#endif

TEST_F(GenericFileTest, ReadRangeWholeAndPart) {
  GenericFile file(path_);
  std::vector<uint8_t> bytes;
  // The arguments after the vector are the length and then the offset; length 0 at offset 0 means
  // the whole file.
  EXPECT_EQ(file.read_range(bytes, 0, 0), 16u);
  EXPECT_EQ(bytes, content_);
  EXPECT_FALSE(file.is_open()) << "closed again when it was closed";
  EXPECT_EQ(file.read_range(bytes, 0, 10), 6u) << "length 0 reads to the end";
  EXPECT_EQ(bytes, std::vector<uint8_t>(content_.begin() + 10, content_.end()));
  EXPECT_EQ(file.read_range(bytes, 4, 12), 4u);
  EXPECT_EQ(bytes, std::vector<uint8_t>(content_.begin() + 12, content_.end()));
}

TEST_F(GenericFileTest, ReadRangeKeepsThePositionOfAnOpenFile) {
  GenericFile file(path_);
  file.open(qorv::FILE_OPEN_READ);
  // Reading 2 bytes at offset 1 would leave the position at 3 if read_range did not put it back to
  // 7.
  file.seek(7);
  std::vector<uint8_t> bytes;
  file.read_range(bytes, 2, 1);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.tell(), 7u);
}

TEST_F(GenericFileTest, ReadRangeBeyondTheSizeNamesBothNumbers) {
  GenericFile file(path_);
  // Holds a marker value, so a vector cleared before the range check would show.
  std::vector<uint8_t> bytes{9};
  // 8 bytes from offset 9 end at 17, or 0x11, one past the 16 bytes of the file.
  EXPECT_EQ(error_of([&] { file.read_range(bytes, 8, 9); }),
            "GenericFile:334 - File size 0x00000010 bytes, but 0x00000011 was requested for file " + path_);
  // Length 0 does not excuse an offset past the end: 17 is refused with the same numbers.
  EXPECT_EQ(error_of([&] { file.read_range(bytes, 0, 17); }),
            "GenericFile:334 - File size 0x00000010 bytes, but 0x00000011 was requested for file " + path_);
  EXPECT_EQ(bytes, std::vector<uint8_t>{9}) << "the vector is untouched";
}

TEST_F(GenericFileTest, ReadRangeOfAFileShorterThanItsSizeFails) {
  // The stated size lets the range check pass, so the shortage shows up only in the read itself.
  // The file must be closed again on that path too.
  GenericFile file(path_, 32);  // the file holds 16
  std::vector<uint8_t> bytes;
  EXPECT_NE(error_of([&] { file.read_range(bytes, 0, 0); }).find("Read only 0x00000010 of 0x00000020 bytes"),
            std::string::npos);
  EXPECT_FALSE(file.is_open());
}

TEST(GenericFileChecksum, OverPiecesEqualsTheWholeAndIsCached) {
  TempFolder folder;
  const std::string path = folder / "big.bin";
  // One byte more than a piece forces a second, very short piece and shows that the checksum
  // carries over between pieces.
  const std::vector<uint8_t> content = pattern(qorv::kFilePieceSize + 1, 3);
  write_bytes(path, content);
  GenericFile file(path);
  const uint32_t x = reference_xor(content);
  EXPECT_EQ(file.checksum(qorv::HASH_XOR32), x);

  // The last piece's byte is the first byte of its word, so the whole is the
  // first MiB's checksum XOR that byte.
  const std::vector<uint8_t> first_mib(content.begin(), content.end() - 1);
  EXPECT_EQ(x, reference_xor(first_mib) ^ content.back());

  // A second call reads nothing: a change behind the object's back is not seen.
  write_bytes(path, pattern(content.size(), 4));
  EXPECT_EQ(file.checksum(qorv::HASH_XOR32), x);
  EXPECT_FALSE(file.is_open());
}

TEST_F(GenericFileTest, AWriteClearsTheCachedChecksum) {
  GenericFile file(path_);
  const uint64_t before = file.checksum(qorv::HASH_XOR16);
  // The 16-bit checksum is the 32-bit one with its halves XORed together: 0x04030204 gives 0x0204
  // ^ 0x0403 = 0x0607.
  EXPECT_EQ(before, (reference_xor(content_) & 0xFFFFu) ^ (reference_xor(content_) >> 16));
  file.open(qorv::FILE_OPEN_READ_WRITE);
  const uint8_t flipped = static_cast<uint8_t>(content_[0] ^ 0x01);
  // Position 0 means the current position, which is the start only because the file has just been
  // opened. Flipping the lowest bit of byte 0 flips the lowest bit of the checksum, so the old and
  // new values are sure to differ.
  file.write(&flipped, 1, 0);
  std::vector<uint8_t> changed = content_;
  changed[0] = flipped;
  EXPECT_EQ(file.checksum(qorv::HASH_XOR16), (reference_xor(changed) & 0xFFFFu) ^ (reference_xor(changed) >> 16));
  EXPECT_NE(file.checksum(qorv::HASH_XOR16), before);
}

TEST_F(GenericFileTest, ChecksumOfAnotherTypeIsNotServedFromTheCache) {
  GenericFile file(path_);
  const uint32_t x = reference_xor(content_);
  // The order matters: a cache that ignored the type would hand this folded value to the 32-bit
  // request that follows.
  EXPECT_EQ(file.checksum(qorv::HASH_XOR16), (x & 0xFFFFu) ^ (x >> 16));
  EXPECT_EQ(file.checksum(qorv::HASH_XOR32), x);
}

TEST_F(GenericFileTest, ChecksumFailures) {
  GenericFile shorter(path_, 20);
  EXPECT_NE(error_of([&] { shorter.checksum(qorv::HASH_XOR32); }).find("Read only"), std::string::npos)
      << "a file shorter than its size gives no checksum";
  EXPECT_FALSE(shorter.is_open());
  GenericFile file(path_);
  EXPECT_EQ(error_of([&] { file.checksum(qorv::HASH_SHA1); }), "Crypto:134 - Hash algorithm (0) not supported");
}

TEST_F(GenericFileTest, ExtractCreatesTheFolderAndCopiesTheContents) {
  GenericFile file(path_);
  // Neither a nor a/b exists yet, so extract has to create both levels.
  const std::string target = (folder_.path() / "a" / "b" / "copy.bin").string();
  file.extract(target);
  EXPECT_EQ(read_bytes(target), content_);
}

TEST_F(GenericFileTest, ExtractFailures) {
  GenericFile file(path_);
  const std::string folder_target = folder_.path().string();
  // A folder cannot be opened as an output file, which makes the open fail without relying on
  // permissions.
  EXPECT_EQ(error_of([&] { file.extract(folder_target); }), "GenericFile:409 - Could not open " + folder_target);

  // With 40 bytes stated and 16 present, the copy fails partway, and the target must be gone
  // afterwards.
  GenericFile shorter(path_, 40);
  const std::string target = folder_ / "partial.bin";
  EXPECT_NE(error_of([&] { shorter.extract(target); }).find("Read only"), std::string::npos);
  EXPECT_FALSE(std::ifstream(target).good()) << "no half-written target is left";
}

TEST_F(GenericFileTest, WriteToAFailingStreamIsAnError) {
  GenericFile file(path_);
  std::ostringstream out;
  // The stream is already broken before the first byte, so the failure comes from the output side
  // and not from reading the file.
  out.setstate(std::ios::badbit);
  EXPECT_NE(error_of([&] { file.write_to_stream(out); }).find("to a stream"), std::string::npos);
  EXPECT_FALSE(file.is_open());

  std::ostringstream good;
  // The same object is used again, which shows that the failed attempt did not spoil it.
  file.write_to_stream(good);
  const std::string text = good.str();
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), content_);
}

TEST_F(GenericFileTest, StoreAndLoad) {
  const std::string path = folder_ / "stored.bin";
  GenericFile stored(path);
  // Only the first 3 of the 5 bytes are stored, and the size becomes the stored count.
  stored.store({1, 2, 3, 4, 5}, 3);
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_NE(error_of([&] { stored.store({1}, 2); }).find("Cannot store"), std::string::npos)
      << "a count beyond the vector is refused";

  // Copies the contents of the named file into this object's own file; the object keeps its path
  // and takes over the size, 16.
  stored.load(path_);
  EXPECT_EQ(read_bytes(path), content_);
  EXPECT_EQ(stored.size(), 16u);
  const std::string missing = folder_ / "missing.bin";
  EXPECT_EQ(error_of([&] { stored.load(missing); }), "GenericFile:367 - Could not open " + missing);
}

TEST_F(GenericFileTest, NamesSizesAndUnsupportedSetters) {
  GenericFile file(path_);
  EXPECT_EQ(file.name(), path_);
  // Only the object's name changes; the file on disk stays where it was, as the last check of this
  // test relies on.
  file.set_name("other");
  EXPECT_EQ(file.name(), "other");
  file.set_size(99);
  EXPECT_EQ(file.size(), 99u);
  EXPECT_EQ(error_of([&] { file.set_username("u"); }), "FileIO:215 - GenericFile::fset_username() not yet implemented");
  EXPECT_EQ(error_of([&] { file.set_groupname("g"); }),
            "FileIO:246 - GenericFile::fset_groupname() not yet implemented");
  EXPECT_EQ(error_of([&] { file.modified(5); }), "GenericFile:225 - GenericFile::modified() not yet implemented");
  EXPECT_EQ(file.modified(), 0u) << "no such file now";
  EXPECT_GT(GenericFile(path_).modified(), 0u);
}

}  // namespace
