/*
 * Pins down the results of qorv::xor_checksum and the names and error texts around it. Fixed
 * vectors with known results come first; then an independent byte-wise XOR serves as the yardstick
 * for many lengths and start offsets. The 16-bit and 8-bit results are expected to be folds of the
 * same 32-bit XOR, so one reference value checks all three. The last tests compare whole error
 * messages, including the number in front of the text, so a change to that text must be made here
 * as well.
 */
#include "Crypto.h"

#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reference XOR, byte by byte into its place in a little-endian word: written
// apart from the product's eight-bytes-per-step loop.
uint32_t reference_xor(const std::vector<uint8_t>& bytes) {
  uint32_t x = 0;
  // Byte i lands in bits 8 * (i % 4) and up. For "abcde" the fifth byte meets the first, 0x61 ^
  // 0x65 = 0x04, which gives 0x64636204.
  for (size_t i = 0; i < bytes.size(); ++i) x ^= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  return x;
}

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One input with its three expected results. For 0x04030201 the halves give 0x0201 ^ 0x0403 =
// 0x0602, and the two bytes of that give 0x02 ^ 0x06 = 0x04.
struct KnownVector {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t xor32;
  uint64_t xor16;
  uint64_t fold8;
};

class XorChecksumKnown : public testing::TestWithParam<KnownVector> {};

TEST_P(XorChecksumKnown, AllThreeFolds) {
  const KnownVector& v = GetParam();
  EXPECT_EQ(qorv::xor_checksum(v.bytes, qorv::HASH_XOR32), v.xor32);
  EXPECT_EQ(qorv::xor_checksum(v.bytes, qorv::HASH_XOR16), v.xor16);
  // Despite the constant's name, the value expected here is the XOR of the word's four bytes, not
  // a polynomial CRC.
  EXPECT_EQ(qorv::xor_checksum(v.bytes, qorv::HASH_CRC8), v.fold8);
}

// The name field becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores. In high_bits the words 0xFFFFFFFF and 0x80000000 leave 0x7FFFFFFF, whose halves
// fold to 0x8000.
INSTANTIATE_TEST_SUITE_P(
    Vectors, XorChecksumKnown,
    testing::Values(KnownVector{"empty", {}, 0, 0, 0},
                    KnownVector{"one_byte", {0xAB}, 0xAB, 0xAB, 0xAB},
                    KnownVector{"one_word", {0x01, 0x02, 0x03, 0x04}, 0x04030201, 0x0602, 0x04},
                    KnownVector{"abc", text_bytes("abc"), 0x00636261, 0x6202, 0x60},
                    KnownVector{"abcde", text_bytes("abcde"), 0x64636204, 0x0667, 0x61},
                    KnownVector{"cancelling_words", {1, 2, 3, 4, 1, 2, 3, 4}, 0, 0, 0},
                    KnownVector{"high_bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}, 0x7FFFFFFF,
                                0x8000, 0x80}),
    [](const testing::TestParamInfo<KnownVector>& info) { return std::string(info.param.name); });

// Every length up to a few blocks of the fast loop, so each tail length and
// each position of the tail within a word is reached.
TEST(XorChecksum, MatchesReferenceAtEveryLength) {
  // A fixed seed gives the same bytes on each run, so a failure at some length can be repeated.
  std::mt19937 random(7);
  for (size_t length = 0; length <= 100; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const uint32_t x = reference_xor(bytes);
    SCOPED_TRACE("length " + std::to_string(length));
    EXPECT_EQ(qorv::xor_checksum(bytes, qorv::HASH_XOR32), x);
    EXPECT_EQ(qorv::xor_checksum(bytes, qorv::HASH_XOR16), (x & 0xFFFFu) ^ (x >> 16));
    EXPECT_EQ(qorv::xor_checksum(bytes, qorv::HASH_CRC8),
              (x & 0xFFu) ^ ((x >> 8) & 0xFFu) ^ ((x >> 16) & 0xFFu) ^ (x >> 24));
  }
}

TEST(XorChecksum, UnalignedStartMatchesReference) {
  std::vector<uint8_t> bytes(203);
  // The factor 37 is odd, so the 203 values are all different modulo 256 and a skipped or swapped
  // byte is not hidden by equal neighbours.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t start = 1; start < 8; ++start) {
    // The copy starts at index 0 again, because a byte's place in the word counts from the pointer
    // passed in, not from its address.
    const std::vector<uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    EXPECT_EQ(qorv::xor_checksum(bytes.data() + start, bytes.size() - start, qorv::HASH_XOR32), reference_xor(part))
        << "start " << start;
  }
}

TEST(XorChecksum, LeavesTheBufferAsItWas) {
  // None of these lengths is a multiple of four, so each run has a tail: 1, 3 and 1 bytes past the
  // last full word. Padding the tail inside the caller's buffer would show up here.
  for (size_t length : {5u, 7u, 33u}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
    const std::vector<uint8_t> before = bytes;
    qorv::xor_checksum(bytes, qorv::HASH_XOR16);
    EXPECT_EQ(bytes, before);
  }
}

void expect_error(const std::function<void()>& call, const std::string& text) {
  EXPECT_EQ(k270test::error_of(call), text);
}

TEST(XorChecksum, RefusesAlgorithmsItDoesNotCompute) {
  // 0, 4 and 5 have names in hash_algorithm_name, yet this function must refuse them; -1 and 6 lie
  // outside the named range.
  for (int id : {0, 4, 5, -1, 6}) {
    expect_error([&] { qorv::xor_checksum(std::vector<uint8_t>{1, 2}, id); },
                 "Crypto:134 - Hash algorithm (" + std::to_string(id) + ") not supported");
  }
  // With no data at all the algorithm must still be refused, so the check may not depend on there
  // being bytes to process.
  expect_error([] { qorv::xor_checksum(nullptr, 0, 4); }, "Crypto:134 - Hash algorithm (4) not supported");
}

TEST(HashAlgorithmName, NamesAndRefusals) {
  EXPECT_EQ(qorv::hash_algorithm_name(0), "sha1");
  EXPECT_EQ(qorv::hash_algorithm_name(1), "xor16");
  EXPECT_EQ(qorv::hash_algorithm_name(3), "crc8");
  EXPECT_EQ(qorv::hash_algorithm_name(4), "crc16");
  EXPECT_EQ(qorv::hash_algorithm_name(5), "sha256");
  // 2 lies between named ids but has no name itself, so a plain range check would not be enough.
  for (int id : {2, 6, -3}) {
    expect_error([&] { qorv::hash_algorithm_name(id); },
                 "Crypto:41 - getHashAlgorithm " + std::to_string(id) + " does not exist");
  }
}

}  // namespace
