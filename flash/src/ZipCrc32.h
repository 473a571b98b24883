// CRC-32 of ZIP members (the same values as zlib's crc32), with a carry-less
// multiply path on x86 processors that have one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorv {

// Continues crc (0 to start) over size bytes at data.
uint32_t zip_crc32_update(uint32_t crc, const uint8_t* data, size_t size);

// The CRC-32 of a whole ZIP member.
inline uint32_t zip_crc32(const uint8_t* data, size_t size) { return zip_crc32_update(0, data, size); }

}  // namespace qorv
