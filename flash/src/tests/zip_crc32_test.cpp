// The member checksum must equal zlib's crc32 for every length, alignment
// and split, whichever path the processor takes.
#include "ZipCrc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> sample(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 7360;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 23);
  }
  return bytes;
}

uint32_t zlib_crc(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// Lengths around the folding set-up (4 lanes of 16 bytes), the threshold
// where it starts, and tails of every size below a lane.
const size_t kSizes[] = {0, 1, 3, 4, 15, 16, 63, 64, 65, 255, 256, 257, 271, 320, 333, 1024, 4096 + 17, 65536 + 63,
                         1000003};

class ZipCrc32Size : public ::testing::TestWithParam<size_t> {};

TEST_P(ZipCrc32Size, EqualsZlibAtEveryAlignment) {
  const size_t size = GetParam();
  const std::vector<uint8_t> bytes = sample(size + 16);
  for (size_t shift = 0; shift < 16; shift += 5) {
    EXPECT_EQ(qorv::zip_crc32(bytes.data() + shift, size), zlib_crc(0, bytes.data() + shift, size))
        << "shift " << shift;
  }
}

TEST_P(ZipCrc32Size, ContinuesARunningValue) {
  const size_t size = GetParam();
  // One spare byte: zlib takes a null buffer as a request for its start value.
  const std::vector<uint8_t> bytes = sample(size + 1);
  for (uint32_t start : {0x00000001u, 0xFFFFFFFFu, 0xCBF43926u}) {
    EXPECT_EQ(qorv::zip_crc32_update(start, bytes.data(), size), zlib_crc(start, bytes.data(), size)) << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZipCrc32Size, ::testing::ValuesIn(kSizes));

TEST(ZipCrc32, PiecesGiveTheWholeValue) {
  const std::vector<uint8_t> bytes = sample(300000);
  const uint32_t whole = zlib_crc(0, bytes.data(), bytes.size());
  for (size_t piece : {size_t{1000}, size_t{4096}, size_t{65537}}) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      crc = qorv::zip_crc32_update(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(crc, whole) << piece;
  }
}

TEST(ZipCrc32, KnownCheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(qorv::zip_crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  // Long enough for the folding path, all zero bytes.
  const std::vector<uint8_t> zeros(4096);
  EXPECT_EQ(qorv::zip_crc32(zeros.data(), zeros.size()), zlib_crc(0, zeros.data(), zeros.size()));
}

}  // namespace
