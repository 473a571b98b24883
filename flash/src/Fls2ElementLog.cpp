/*
 * Turns parsed FLS2 records into text on a Logger, fetching values by field name from a
 * StructParser that the caller has already filled, so the names used here must match those in the
 * templates of fls2_template. A record's dump opens with its type name and UID, goes on with
 * labelled hex values, and steps through child records where the layout nests them. Array bounds
 * are written out as numbers and have to agree with the template counts. The table of contents is
 * split in two: log_toc writes the head, then log_toc_entry is called for its entries.
 */
#include "Fls2ElementLog.h"

#include "FlsElementType.h"
#include "MemoryClass.h"
#include "util_text.h"

namespace qorv {
namespace fls {
namespace {

// Opens a dump with two lines, the name looked up from the type code and the UID. Functions for a
// single record kind pass a fixed code such as 11 or 13; the others hand on the type their caller
// gives.
void start(Logger& out, uint32_t type, uint32_t uid) {
  out << element_type_name(type) << "\n" << "UID = " << fls2_hex(uid) << "\n";
}

// The label brings its own separator, because the dumps differ: "Required = " has spaces,
// "EepRevAddrInSw=" has none.
void line(Logger& out, const char* label, uint64_t value) { out << label << fls2_hex(value) << "\n"; }

// Shared by the NAND partition table and the security pack. The load address is a parameter
// because it isn't part of the partition entry: both records keep it in a separate array beside
// the entries, under different field names, matched by index.
void partition_line(Logger& out, int index, const StructParser& entry, uint32_t load_address) {
  out << "Partition[" << index << "] ID=" << fls2_hex(entry.get_uint32("ID"))
      << " StartBlock=" << fls2_hex(entry.get_uint32("StartBlock"))
      << " EndBlock=" << fls2_hex(entry.get_uint32("EndBlock"))
      << " MaxBlocksInSubPartition=" << fls2_hex(entry.get_uint32("MaxBlocksInSubPartition"))
      << " StartReservoirBlock=" << fls2_hex(entry.get_uint32("StartReservoirBlock"))
      << " EndReservoirBlock=" << fls2_hex(entry.get_uint32("EndReservoirBlock"))
      << " ImageType=" << fls2_hex(entry.get_uint32("ImageType"))
      << " Options=" << fls2_hex(entry.get_uint32("Options")) << " Reserved=" << fls2_hex(entry.get_uint32("Reserved"))
      << " LoadToPartition=" << fls2_hex(load_address) << "\n";
}

// The three data fields both records end with, and the closing empty line.
void data_lines(Logger& out, const StructParser& body) {
  line(out, "DataLength = ", body.get_uint32("DataLength"));
  // Prints the stored DataPtr number under the label "Data"; the payload bytes themselves are not
  // dumped.
  line(out, "Data = ", body.get_uint32("DataPtr"));
  line(out, "DataOffset = ", body.get_uint32("DataOffset"));
  out << "\n";
}

}  // namespace

// Pads to eight digits, the full width of a uint32, so that values line up: 0x1A comes out with
// six leading zeros.
std::string fls2_hex(uint64_t value) { return to_hex_text(value, 8, '0'); }

void log_tool_version(Logger& out, uint32_t type, uint32_t uid, const StructParser& body) {
  start(out, type, uid);
  line(out, "Required = ", body.get_uint32("Required"));
  line(out, "Used = ", body.get_uint32("Used"));
  out << "\n";
}

void log_memory_map(Logger& out, uint32_t uid, StructParser& body) {
  start(out, 11, uid);
  // Runs over the 50 slots that the template gives "Entry", unused ones included, so the dump has
  // the same number of entry lines for every map.
  for (int i = 0; i < 50; ++i) {
    const StructParser& entry = body.child("Entry", i);
    out << "Entry[" << i << "] Start=" << fls2_hex(entry.get_uint32("Start"))
        << " Length=" << fls2_hex(entry.get_uint32("Length")) << " Class=" << fls2_hex(entry.get_uint32("Class"))
        << " Flags=" << fls2_hex(entry.get_uint32("Flags")) << " FormatSpecify='" << entry.get_string("FormatSpecify")
        << "'\n";
  }
  line(out, "EepRevAddrInSw=", body.get_uint32("EepRevAddrInSw"));
  line(out, "EepRevAddrInEep=", body.get_uint32("EepRevAddrInEep"));
  line(out, "EepStartModeAddr=", body.get_uint32("EepStartModeAddr"));
  line(out, "NormalModeValue=", body.get_uint32("NormalModeValue"));
  line(out, "TestModeValue=", body.get_uint32("TestModeValue"));
  line(out, "SwVersionStringLocation=", body.get_uint32("SwVersionStringLocation"));
  // The text in brackets is a fixed note naming a model field, not a value looked up there. This
  // line also supplies the empty line that ends the record.
  out << "FlashStartAddr=" << fls2_hex(body.get_uint32("FlashStartAddr")) << " (platform.storage_address)\n\n";
}

void log_download_data(Logger& out, uint32_t type, uint32_t uid, const StructParser& body) {
  start(out, type, uid);
  line(out, "LoadMapIndex = ", body.get_uint32("LoadMapIndex"));
  line(out, "CompressionAlgorithm = ", body.get_uint32("CompressionAlgorithm"));
  line(out, "CompressedLength = ", body.get_uint32("CompressedLength"));
  out << "CRC = " << fls2_hex(body.get_uint32("CRC")) << " (download_files.hash[HASH_XOR16])\n";
  // These lines repeat what data_lines prints, so a change to the wording there has to be made
  // here as well.
  line(out, "DataLength = ", body.get_uint32("DataLength"));
  line(out, "Data = ", body.get_uint32("DataPtr"));
  line(out, "DataOffset = ", body.get_uint32("DataOffset"));
  out << "\n";
}

void log_hardware(Logger& out, uint32_t uid, StructParser& body) {
  start(out, 13, uid);
  out << "Platform = " << fls2_hex(body.get_uint32("Platform")) << " (platform.chip_name)\n";
  out << "SystemSize = " << fls2_hex(body.get_uint32("SystemSize")) << " (platform.storage_size)\n";
  out << "BootSpeed = " << fls2_hex(body.get_uint32("BootSpeed")) << " (platform.usif_boot_speed)\n";
  line(out, "HandshakeMode = ", body.get_uint32("HandshakeMode"));
  line(out, "UsbCapable = ", body.get_uint32("UsbCapable"));
  out << "FlashTechnology = " << fls2_hex(body.get_uint32("FlashTechnology")) << " (platform.technology)\n";
  // Three chip selects, as in "RV3ChipSelect rv3_chip 3". The PADDING bytes that follow them in
  // the record are left out of the dump.
  for (int i = 0; i < 3; ++i) {
    const StructParser& chip = body.child("RV3ChipSelect", i);
    out << "ChipSelect[" << i << "] ChipSelectNumber=" << fls2_hex(chip.get_uint32("ChipSelectNumber"))
        << " BUSRCON=" << fls2_hex(chip.get_uint32("BUSRCON")) << " BUSWCON=" << fls2_hex(chip.get_uint32("BUSWCON"))
        << " BUSRP=" << fls2_hex(chip.get_uint32("BUSRP")) << " BUSWP=" << fls2_hex(chip.get_uint32("BUSWP")) << "\n";
  }
  out << "ProjectName='" << body.get_string("ProjectName") << "'\n";
  out << "DepTemplate='" << body.get_string("DepTemplate") << "'\n";
  out << "CfgTemplate='" << body.get_string("CfgTemplate") << "'\n\n";
}

void log_nand_partitions(Logger& out, uint32_t uid, StructParser& body) {
  start(out, 14, uid);
  line(out, "PartitionMarker = ", body.get_uint32("PartitionMarker"));
  // Entry i and LoadAddr i describe the same partition, so both arrays are walked with one index
  // up to their common length of 28.
  for (int i = 0; i < 28; ++i) partition_line(out, i, body.child("Partition", i), body.get_uint32("LoadAddr", i));
  for (int i = 0; i < 3; ++i) out << "Reserved[" << i << "] = " << fls2_hex(body.get_uint32("Reserved", i)) << "\n";
  out << "\n";
}

void log_security_pack(Logger& out, uint32_t uid, StructParser& body) {
  start(out, 15, uid);
  // Fixed text: the two blocks are only announced with their size, and their content is not read
  // here.
  out << "SecureBlock[0] .. 256 bytes\nSecureBlock[1] .. 256 bytes\n";
  out << "Type = " << fls2_hex(body.get_uint32("Type")) << " (sec_pack.type)\n";
  // The 208 bytes span more than the template's DataBlock field: 135 for DataBlock, 1 for
  // UseAlternatePartition, 4 for PartitionId, 36 for CompressLoadmap and 32 for FileHashSha2.
  out << "DataBlock .. 208 bytes\n";
  line(out, "BootCoreVersion = ", body.get_uint32("BootCoreVersion"));
  line(out, "EblVersion = ", body.get_uint32("EblVersion"));
  out << "FileHash =";
  // The hash is held as five 32-bit words and printed as numbers, so the digits follow word values
  // rather than the byte order in the file.
  for (int i = 0; i < 5; ++i) out << " " << fls2_hex(body.get_uint32("FileHash", i));
  out << "\n";
  for (int i = 0; i < 28; ++i) {
    partition_line(out, i, body.child("Partition", i), body.get_uint32("LoadAddrToPartition", i));
  }
  line(out, "LoadMagic = ", body.get_uint32("LoadMagic"));
  for (int j = 0; j < 8; ++j) {
    const StructParser& entry = body.child("LoadMap", j);
    out << "LoadMap[" << j << "] StartAddr=" << fls2_hex(entry.get_uint32("StartAddr"))
        << " TotalLength=" << fls2_hex(entry.get_uint32("TotalLength"))
        << " UsedLength=" << fls2_hex(entry.get_uint32("UsedLength"))
        << " ImageFlags=" << fls2_hex(entry.get_uint32("ImageFlags")) << "\n";
    // A slot with TotalLength 0 counts as unused and gets no extra line. The flag is read from the
    // pack, not from the slot, so with three slots in use the same value is printed three times.
    if (entry.get_uint32("TotalLength") != 0) {
      out << "UseAlternatePartition=" << fls2_hex(body.get_uint8("UseAlternatePartition")) << "\n";
    }
  }
  out << "\n";
}

// Writes no closing empty line, unlike the other records, since log_toc_entry output is meant to
// follow and ends each entry with one.
void log_toc(Logger& out, uint32_t uid, const StructParser& body) {
  start(out, 16, uid);
  line(out, "NoOfEntries=", body.get_uint32("NoOfEntries"));
  line(out, "DataPtr=", body.get_uint32("DataPtr"));
  line(out, "DataOffset=", body.get_uint32("DataOffset"));
}

void log_toc_entry(Logger& out, uint32_t index, const StructParser& entry) {
  // Kept in a local because it is printed twice, as a number and as the class name found for that
  // code.
  const uint32_t memory_class = entry.get_uint32("MemoryClass");
  out << "TocEntry[" << index << "] UID=" << fls2_hex(entry.get_uint32("UID"))
      << " MemoryClass=" << fls2_hex(memory_class) << " (" << class_by_code(memory_class).name << ")"
      << " Reserved[0]=" << fls2_hex(entry.get_uint32("Reserved", 0))
      << " Reserved[1]=" << fls2_hex(entry.get_uint32("Reserved", 1)) << " FileName='"
      << entry.get_string("FileName") << "'\n\n";
}

void log_code_word(Logger& out, uint32_t uid, const StructParser& body) {
  start(out, 17, uid);
  line(out, "Enabled = ", body.get_uint32("Enabled"));
  line(out, "Addr = ", body.get_uint32("Addr"));
  line(out, "Value1 = ", body.get_uint32("Value1"));
  line(out, "Value2 = ", body.get_uint32("Value2"));
  out << "\n";
}

void log_injected_file(Logger& out, uint32_t type, uint32_t uid, const StructParser& body) {
  start(out, type, uid);
  // Calls to_hex_text directly to get four digits, the width of a 16-bit CRC, although the field
  // is stored as a uint32.
  out << "CRC_16 = " << to_hex_text(body.get_uint32("CRC_16"), 4, '0') << "\n";
  line(out, "CRC_8 = ", body.get_uint32("CRC_8"));
  data_lines(out, body);
}

void log_version_data(Logger& out, uint32_t type, uint32_t uid, const StructParser& body) {
  start(out, type, uid);
  data_lines(out, body);
}

}  // namespace fls
}  // namespace qorv
