// Hex text of a few bytes for log lines.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kHexDumpBufferSize = 512;

// "AB 01 FF" in one library-wide buffer, valid until the next call; null (and
// the buffer emptied) when count * 3 + 1 exceeds the buffer.
const char* hex_dump(const void* bytes, size_t count);
