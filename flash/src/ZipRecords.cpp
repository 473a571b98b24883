/*
 * Describes the fixed part of each ZIP record as text and hands out parsers built from it.
 * zip_record turns that text into one prototype on its first call; each call then copies the
 * prototype and selects the wanted structure on the copy, which is returned by value.
 */
#include "ZipRecords.h"

namespace qorv {

// Fields stand in the order they have on disk, and their widths add up to the sizes in the header:
// zip_file is 4 + 5*2 + 3*4 + 2*2 = 30 bytes, zip_eof is 4 + 4*2 + 2*4 + 2 = 22.
const std::string& zip_record_templates() {
  // Trailing commas are part of the text as stored files have it.
  static const std::string text = R"({
  "zip_file": [
    "Signature               uint32",
    "MinVersion              uint16",
    "Flag                    uint16",
    "Compression             uint16",
    "ModifiedTime            uint16",
    "ModifiedDate            uint16",
    "CRC32                   uint32",
    "CompressedSize          uint32",
    "UnCompressedSize        uint32",
    "NameLength              uint16",
    "ExtraLength             uint16",
  ],
  "zip_central_dir": [
    "Signature               uint32",
    "Version                 uint16",
    "MinVersion              uint16",
    "Flag                    uint16",
    "Compression             uint16",
    "ModifiedTime            uint16",
    "ModifiedDate            uint16",
    "CRC32                   uint32",
    "CompressedSize          uint32",
    "UnCompressedSize        uint32",
    "NameLength              uint16",
    "ExtraLength             uint16",
    "CommentLength           uint16",
    "Disk                    uint16",
    "AttrInternal            uint16",
    "AttrExternal            uint32",
    "Offset                  uint32",
  ],
  "zip_eof": [
    "Signature               uint32",
    "DiskNr                  uint16",
    "DiskStart               uint16",
    "Records                 uint16",
    "TotalRecords            uint16",
    "Size                    uint32",
    "Offset                  uint32",
    "CommentLen              uint16",
  ],
  "zip_data": [
    "Signature               uint32",
    "CRC32                   uint32",
    "CompressedSize          uint32",
    "UnCompressedSize        uint32",
  ],
  "zip_data2": [
    "CRC32                   uint32",
    "CompressedSize          uint32",
    "UnCompressedSize        uint32",
  ],
})";
  return text;
}

StructParser zip_record(const std::string& structure) {
  static const StructParser prototype(zip_record_templates());
  // Selecting on the prototype itself would put one caller's choice into the object that later
  // calls copy from.
  StructParser parser(prototype);
  parser.select(structure);
  return parser;
}

}  // namespace qorv
