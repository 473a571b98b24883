// The fixed parts of the ZIP records (PKWARE, no ZIP64) as structure
// templates, with the signatures and sizes the reader checks against.
#pragma once

#include "StructParser.h"

#include <cstdint>
#include <string>

namespace qorv {

constexpr uint32_t kZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kZipDirectorySignature = 0x02014B50;
constexpr uint32_t kZipEndSignature = 0x06054B50;

constexpr uint32_t kZipLocalHeaderSize = 30;
constexpr uint32_t kZipDirectoryRecordSize = 46;
constexpr uint32_t kZipEndRecordSize = 22;
constexpr uint32_t kZipMaxCommentLength = 0xFFFF;

constexpr uint16_t kZipMethodStored = 0;
constexpr uint16_t kZipMethodDeflated = 8;

// Structures "zip_file", "zip_central_dir", "zip_eof", "zip_data", "zip_data2".
const std::string& zip_record_templates();

// A parser with the given structure selected; the templates are parsed once
// per process and shared.
StructParser zip_record(const std::string& structure);

}  // namespace qorv
