// The standalone security pack template against the byte offsets of the
// format's table, and the pack's own file and dump operations.
#include "SecPack.h"

#include "Crypto.h"
#include "EmbeddedFile.h"
#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "sec_pack_oracle.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using k270test::Bytes;
using k270test::error_of;
using k270test::pattern;
using k270test::SecPackOracle;
using qorv::StructParser;
using qorv::fls::EmbeddedFile;
using qorv::fls::SecPack;

// One element of one field. The offset is that of the element, not of the field's start: DataBlock
// starts at 532, so its element 118 is listed at 650.
struct FieldAt {
  std::string path;  // "Field" or "Field[i].Member"
  int index;
  size_t offset;
  int width;  // 1 or 4 bytes
};

// Names the parameter in googletest's output. It has to stay in the namespace of FieldAt to be
// found there.
std::ostream& operator<<(std::ostream& out, const FieldAt& field) {
  return out << field.path << "[" << field.index << "] @" << field.offset;
}

class SecPackLayoutTest : public testing::TestWithParam<FieldAt> {};

// Each field reads the distinct value planted at its table offset, and a
// write by name lands there.
TEST_P(SecPackLayoutTest, FieldSitsAtItsTableOffset) {
  const FieldAt& field = GetParam();
  Bytes bytes(SecPackOracle::kSize, 0);
  // A word carries its own offset in the low half, so a word read from a wrong place shows where
  // it came from: LoadMagic at 1916 (0x77C) holds 0xC0DE077C. Single bytes share 0xA7, and the
  // rest of the pack is zero, so a misplaced one reads 0.
  const uint32_t value = field.width == 1 ? 0xA7 : 0xC0DE0000u + static_cast<uint32_t>(field.offset);
  if (field.width == 1) {
    bytes[field.offset] = static_cast<uint8_t>(value);
  } else {
    k270test::put32(bytes, field.offset, value);
  }
  SecPack pack;
  pack.read_buffer(bytes.data(), bytes.size());

  // Points at the pack for a plain field and at a child view for a path with a bracket, so the
  // reads and writes below are the same for both.
  StructParser* record = &pack;
  std::string name = field.path;
  const std::string::size_type bracket = name.find('[');
  if (bracket != std::string::npos) {
    // stoi stops at the closing bracket: "Partition[27].Reserved" gives element 27, then child
    // "Partition" and member name "Reserved".
    const int element = std::stoi(name.substr(bracket + 1));
    record = &pack.child(name.substr(0, bracket), element);
    name = name.substr(name.find('.') + 1);
  }
  if (field.width == 1) {
    EXPECT_EQ(record->get_uint8(name, field.index), value);
    record->set_uint8(name, 0x3C, field.index);
  } else {
    EXPECT_EQ(record->get_uint32(name, field.index), value);
    record->set_uint32(name, 0x0BADF00D, field.index);
  }
  // Taken from the pack itself, not from the child view, so a write through a child must have
  // reached the pack's own bytes.
  const Bytes written = pack.buffer();
  if (field.width == 1) {
    EXPECT_EQ(written[field.offset], 0x3C);
  } else {
    EXPECT_EQ(k270test::get32(written, field.offset), 0x0BADF00Du);
  }
}

// Arrays are mostly probed at their last element, where a wrong element size or count in front of
// it shows up as a shifted offset. LoadMap[3].UsedLength, for example, is 1920 + 3 * 16 + 8 =
// 1976.
INSTANTIATE_TEST_SUITE_P(
    TableOffsets, SecPackLayoutTest,
    testing::Values(FieldAt{"SecureBlock0", 255, 255, 1}, FieldAt{"SecureBlock1", 0, 256, 1},
                    FieldAt{"Type", 0, 512, 4}, FieldAt{"Version", 0, 516, 4},
                    FieldAt{"SignatureInfo", 11, 531, 1}, FieldAt{"DataBlock", 0, 532, 1},
                    FieldAt{"DataBlock", 118, 650, 1}, FieldAt{"UseAlternatePartition", 0, 651, 1},
                    FieldAt{"PartitionId", 0, 652, 4}, FieldAt{"CompressAlgorithm", 0, 656, 4},
                    FieldAt{"UncompressedLength", 7, 688, 4}, FieldAt{"FileHashSha2", 31, 723, 1},
                    FieldAt{"BootCoreVersion", 0, 724, 4}, FieldAt{"EblVersion", 0, 728, 4},
                    FieldAt{"Timestamp", 0, 732, 4}, FieldAt{"Spare", 5, 756, 4}, FieldAt{"FileHash", 4, 776, 4},
                    FieldAt{"PartitionMarker", 0, 780, 4}, FieldAt{"Partition[0].ID", 0, 784, 4},
                    FieldAt{"Partition[1].MaxBlocksInSubPartition", 0, 832, 4},
                    FieldAt{"Partition[27].Reserved", 0, 1788, 4}, FieldAt{"PartitionReserved", 2, 1800, 4},
                    FieldAt{"LoadAddrToPartition", 27, 1912, 4}, FieldAt{"LoadMagic", 0, 1916, 4},
                    FieldAt{"LoadMap[0].StartAddr", 0, 1920, 4}, FieldAt{"LoadMap[3].UsedLength", 0, 1976, 4},
                    FieldAt{"LoadMap[7].ImageFlags", 0, 2044, 4}));

// The entry sizes are checked apart from the total, because the total alone could hold with two
// errors that cancel out.
TEST(SecPackTest, TheRecordsHaveTheFormatsSizes) {
  const SecPack pack;
  EXPECT_EQ(pack.selected(), "sec_pack");
  EXPECT_EQ(pack.size(), 2048u);
  EXPECT_EQ(pack.size_of("partition_entry"), 36u);
  EXPECT_EQ(pack.size_of("load_map_entry"), 16u);
}

class SecPackFileTest : public testing::Test {
 protected:
  k270test::TempFolder folder_;
};

TEST_F(SecPackFileTest, ReadsAPackFromItsPlaceInTheHoldingFile) {
  const std::string image = folder_ / "image.fls";
  const Bytes pack_bytes = pattern(2048, 9);
  // A hundred bytes of 1 stand before the pack, so a read that ignored the start offset would
  // return them first.
  Bytes bytes(100 + pack_bytes.size(), 1);
  std::copy(pack_bytes.begin(), pack_bytes.end(), bytes.begin() + 100);
  k270test::write_bytes(image, bytes);
  EmbeddedFile file(image, "pack.bin", 100, 2048);

  SecPack pack;
  pack.read_from(file);
  EXPECT_EQ(pack.buffer(), pack_bytes);
}

TEST_F(SecPackFileTest, AShortPackFailsTheBufferRead) {
  EmbeddedFile file(folder_ / "image.fls", "pack.bin", 0, 0);
  // One byte less than the 2048 the structure needs. The check below looks for part of the
  // message, which leaves the prefix and the two sizes open.
  file.store(pattern(2047, 1), 0);
  SecPack pack;
  EXPECT_NE(error_of([&] { pack.read_from(file); }).find("Input buffer not large enough for this memory map"),
            std::string::npos);
}

TEST_F(SecPackFileTest, AnEmptyPackFileLeavesThePackAndTouchesNoFile) {
  // The holding file does not exist: reading it would throw.
  EmbeddedFile file(folder_ / "missing.fls", "pack.bin", 0, 0);
  file.set_size(0);
  SecPack pack;
  // A marker value: it survives only if read_from neither clears nor overwrites the pack when the
  // file is empty.
  pack.set_uint32("LoadMagic", 7);
  pack.read_from(file);
  EXPECT_EQ(pack.get_uint32("LoadMagic"), 7u);
}

TEST_F(SecPackFileTest, StoringGivesTheFileThePackAloneAndItsXor16) {
  EmbeddedFile file(folder_ / "image.fls", "pack.bin", 0, 0);
  // 52 bytes more than a pack. After store_into the file must hold the first 2048 alone, and its
  // size and XOR16 must describe those, not the longer content it had before.
  const Bytes longer = pattern(2100, 3);
  file.store(longer, 0);
  SecPack pack;
  pack.read_from(file);
  pack.store_into(file);
  const Bytes expected(longer.begin(), longer.begin() + 2048);
  EXPECT_EQ(file.data(), expected);
  EXPECT_EQ(file.size(), 2048u);
  EXPECT_EQ(file.hashes[qorv::HASH_XOR16], qorv::fls::xor16_text(k270test::xor16_of(expected)));
}

TEST(SecPackDumpTest, DumpsTheWholePackWithItsStandaloneNames) {
  SecPack pack;
  pack.set_uint32("LoadMagic", qorv::fls::kSecPackLoadMagic);
  // The capture has to exist before dump() prints.
  k270test::CaptureCout out;
  pack.dump();
  const std::string text = out.text();
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
  EXPECT_EQ(text.rfind(" Map 'sec_pack' (2048)\n", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("Timestamp (type: uint32, size: 1, offset: 732)"), std::string::npos);
  EXPECT_NE(text.find("LoadMagic (type: uint32, size: 1, offset: 1916)\n  01FEDABE"), std::string::npos);
  // Element 7 is the last load map entry, so its presence shows that the dump goes on to the end
  // of the pack.
  EXPECT_NE(text.find("LoadMap[7]"), std::string::npos);
}

}  // namespace
