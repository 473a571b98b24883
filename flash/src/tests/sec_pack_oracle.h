// Reads security pack fields at the byte offsets of the format's own table,
// without the production template, so that a field the template misplaces
// cannot pass on both sides.
#pragma once

#include "fls2_fixture.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace k270test {

// The offsets fit together and can be checked by hand: 28 partition entries of 36 bytes run from
// 784 to 1792, 28 load addresses of 4 bytes from 1804 to 1916, and 8 load map entries of 16 bytes
// from 1920 to 2048, which is kSize.
struct SecPackOracle {
  static constexpr size_t kSize = 2048;
  static constexpr size_t kType = 512;
  static constexpr size_t kVersion = 516;
  static constexpr size_t kDataBlock = 532;
  static constexpr size_t kUseAlternatePartition = 651;
  static constexpr size_t kPartitionId = 652;
  static constexpr size_t kCompressAlgorithm = 656;
  static constexpr size_t kBootCoreVersion = 724;
  static constexpr size_t kEblVersion = 728;
  static constexpr size_t kTimestamp = 732;
  static constexpr size_t kFileHash = 760;
  static constexpr size_t kPartitionMarker = 780;
  static constexpr size_t kPartition = 784;  // 36 bytes each
  static constexpr size_t kPartitionReserved = 1792;
  static constexpr size_t kLoadAddrToPartition = 1804;
  static constexpr size_t kLoadMagic = 1916;
  static constexpr size_t kLoadMap = 1920;  // 16 bytes each

  // Copies the bytes, so later changes to the caller's pack do not show here. The length is not
  // checked, so the caller must pass a whole pack of kSize bytes.
  explicit SecPackOracle(const Bytes& pack) : bytes(pack) {}

  uint32_t word(size_t at) const { return get32(bytes, at); }
  uint32_t type() const { return word(kType); }
  uint8_t use_alternate_partition() const { return bytes[kUseAlternatePartition]; }
  uint32_t partition_id() const { return word(kPartitionId); }
  uint32_t boot_core_version() const { return word(kBootCoreVersion); }
  uint32_t ebl_version() const { return word(kEblVersion); }
  uint32_t partition_marker() const { return word(kPartitionMarker); }
  uint32_t load_magic() const { return word(kLoadMagic); }
  uint32_t load_addr_to_partition(size_t i) const { return word(kLoadAddrToPartition + 4 * i); }
  // Word w (0 ID ... 8 Reserved) of partition entry i.
  uint32_t partition_word(size_t i, size_t w) const { return word(kPartition + 36 * i + 4 * w); }
  // Entry j is four consecutive words. For j = 7 they start at 1920 + 112 = 2032, and flags is the
  // last word of the pack, at 2044.
  LoadMapEntry load_map(size_t j) const {
    const size_t at = kLoadMap + 16 * j;
    return {word(at), word(at + 4), word(at + 8), word(at + 12)};
  }

  Bytes bytes;
};

// Compares member by member, so that a test can check a whole entry in one expectation.
inline bool operator==(const LoadMapEntry& a, const LoadMapEntry& b) {
  return a.start == b.start && a.total == b.total && a.used == b.used && a.flags == b.flags;
}

// googletest prints the entries of a failed comparison through this operator.
inline std::ostream& operator<<(std::ostream& out, const LoadMapEntry& e) {
  return out << "{start " << e.start << ", total " << e.total << ", used " << e.used << ", flags " << e.flags << "}";
}

}  // namespace k270test
