/*
 * Holds the FLS2 record layouts as JSON text for StructParser and answers size questions from
 * them. Each text is a function-local static, built on first call and returned by reference, so it
 * stays valid for later callers. fls2_template joins its own text with the two shared definitions,
 * and fls2_structure_size parses the result once. Field order and widths are the file layout, so
 * an edit here changes how records are read.
 */
#include "Fls2Format.h"

#include "StructParser.h"

namespace qorv {
namespace fls {

// A bare JSON member without outer braces or a trailing comma, so whoever embeds it must add both.
// Nine uint32 fields make 36 bytes per entry.
const std::string& partition_entry_definition() {
  static const std::string text = R"("partition_entry": [
    "ID uint32", "StartBlock uint32", "EndBlock uint32", "MaxBlocksInSubPartition uint32",
    "StartReservoirBlock uint32", "EndReservoirBlock uint32", "ImageType uint32", "Options uint32", "Reserved uint32"
  ])";
  return text;
}

const std::string& load_map_entry_definition() {
  static const std::string text =
      R"("load_map_entry": ["StartAddr uint32", "TotalLength uint32", "UsedLength uint32", "ImageFlags uint32"])";
  return text;
}

// Definitions come before the structures that use them, so rv3_chip stands ahead of hardware and
// both shared pieces ahead of sec_pack. Widths can be checked against the constants: header 12
// plus body 28 gives kFls2FileHeaderSize, 40. The sec_pack fields add up to kFls2SecPackSize,
// 2048, of which the 28 partition entries take 1008, so a field added there must be balanced by
// one removed.
const std::string& fls2_template() {
  static const std::string text = R"({
  "header": ["Type uint32", "Size uint32", "UID uint32"],
  "body": ["FileType uint32", "Marker uint32", "Sha1Digest uint32 5"],
  "tool_version": ["Required uint32", "Used uint32"],
  "rv3_chip": ["ChipSelectNumber uint32", "BUSRCON uint32", "BUSWCON uint32", "BUSRP uint32", "BUSWP uint32"],
  "hardware": [
    "Platform uint32", "SystemSize uint32", "BootSpeed uint32", "HandshakeMode uint32",
    "UsbCapable uint32", "FlashTechnology uint32", "RV3ChipSelect rv3_chip 3", "PADDING uint8 4",
    "ProjectName uint8 20", "DepTemplate uint8 32", "CfgTemplate uint8 32"
  ],
  "map_entry": ["Start uint32", "Length uint32", "Class uint32", "Flags uint32", "FormatSpecify uint8 16"],
  "memory_map": [
    "Entry map_entry 50", "EepRevAddrInSw uint32", "EepRevAddrInEep uint32", "EepStartModeAddr uint32",
    "NormalModeValue uint32", "TestModeValue uint32", "SwVersionStringLocation uint32", "FlashStartAddr uint32"
  ],
  "toc_entry": ["UID uint32", "MemoryClass uint32", "Reserved uint32 2", "FileName uint8 128"],
  "toc": ["NoOfEntries uint32", "DataPtr uint32", "DataOffset uint32"],
  "download_data": [
    "LoadMapIndex uint32", "CompressionAlgorithm uint32", "CompressedLength uint32", "CRC uint32",
    "DataLength uint32", "DataPtr uint32", "DataOffset uint32"
  ],
)" + partition_entry_definition() + R"(,
  "nand_partition_data": [
    "PartitionMarker uint32", "Partition partition_entry 28", "Reserved uint32 3", "LoadAddr uint32 28"
  ],
  "codeword": ["Enabled uint32", "Addr uint32", "Value1 uint32", "Value2 uint32"],
  "injection_data": ["CRC_16 uint32", "CRC_8 uint32", "DataLength uint32", "DataPtr uint32", "DataOffset uint32"],
  "version_data": ["DataLength uint32", "DataPtr uint32", "DataOffset uint32"],
)" + load_map_entry_definition() + R"(,
  "load_map": ["LoadMagic uint32", "LoadMap load_map_entry 8"],
  "compress_load_map": ["CompressionAlgorithm uint32", "UncompressedLength uint32 8"],
  "sec_pack": [
    "SecureBlock0 uint8 256", "SecureBlock1 uint8 256", "Type uint32", "DataBlock uint8 135",
    "UseAlternatePartition uint8", "PartitionId uint32", "CompressLoadmap compress_load_map",
    "FileHashSha2 uint8 32", "BootCoreVersion uint32", "EblVersion uint32", "BootStartAddr uint32",
    "BootLength uint32", "BootSignature uint32 5", "FileHash uint32 5", "PartitionMarker uint32",
    "Partition partition_entry 28", "PartitionReserved uint32 3", "LoadAddrToPartition uint32 28",
    "LoadMagic uint32", "LoadMap load_map_entry 8"
  ]
})";
  return text;
}

// Repeats the "header" member of the full template for callers that need nothing else. The two
// must stay the same, at three uint32 fields or 12 bytes, which is kFls2HeaderSize.
const std::string& fls2_header_template() {
  static const std::string text = R"({ "header": ["Type uint32", "Size uint32", "UID uint32"] })";
  return text;
}

// Takes a structure name as spelled in the template, so "toc_entry" gives 144: two uint32 fields,
// two reserved ones and 128 bytes of file name.
uint32_t fls2_structure_size(const std::string& structure) {
  // Definitions never change once loaded, so one object serves every caller.
  static const StructParser templates(fls2_template());
  return templates.size_of(structure);
}

}  // namespace fls
}  // namespace qorv
