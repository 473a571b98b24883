// The 512-byte ustar member header of FLS3 containers: its record template,
// its octal number fields and its checksum.
#pragma once

#include "StructParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

constexpr uint32_t kTarBlockSize = 512;
// Sizes are written from their low 32 bits only.
constexpr uint64_t kTarMaxMemberSize = 0xFFFFFFFFull;

// A StructParser over the "tar_header" template.
StructParser make_tar_header();

// n-1 octal digits of the low 32 bits, '0'-filled on the left, then a space.
void set_tar_octal(StructParser& header, const std::string& field, uint64_t number);
// Leading spaces and '0' skipped, then digits up to a NUL, a space or the end.
uint64_t get_tar_octal(const StructParser& header, const std::string& field);

// Sum of the header's bytes with the checksum field taken as eight spaces.
uint32_t tar_checksum(const std::vector<uint8_t>& header_bytes);
// Six octal digits, a NUL and a space.
void set_tar_checksum(StructParser& header, uint32_t checksum);

}  // namespace fls
}  // namespace qorv
