// The FLS2 element stream: constants of the framing and the templates that
// describe its records for the structure engine.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

constexpr uint32_t kFls2HeaderSize = 12;       // "header": Type, Size, UID
constexpr uint32_t kFls2FileHeaderSize = 40;   // the type-1000 element
constexpr uint32_t kFls2Marker = 0x693729F1;   // "body" Marker
constexpr uint32_t kFfcMagic = 0xED1D6491;     // first word of an FFC wrapper
constexpr uint64_t kFfcHeaderOffsetAt = 0x26;  // big-endian offset of the FLS2 header
constexpr uint64_t kNandBinTrailerSize = 8;    // last bytes of a NAND-bin file
constexpr uint32_t kFls2SecPackSize = 2048;
constexpr uint32_t kFls2MemoryMapEntries = 50;
constexpr uint32_t kFls2Partitions = 28;
constexpr uint32_t kFls2FileTypePrg = 1;
constexpr uint32_t kFls2FileTypeOther = 2;

// The template members of the two records that the security pack embeds,
// shared with its standalone template.
const std::string& partition_entry_definition();
const std::string& load_map_entry_definition();

// Every FLS2 record, each structure defined before it is used.
const std::string& fls2_template();
// "header" alone.
const std::string& fls2_header_template();

// Size in bytes of a structure of the FLS2 templates.
uint32_t fls2_structure_size(const std::string& structure);

}  // namespace fls
}  // namespace qorv
