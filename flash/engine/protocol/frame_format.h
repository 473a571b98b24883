// The frame layouts on the wire: header kinds, field offsets and sizes, the
// markers and the trailer. All fields little-endian; offsets count from the
// first byte of the frame, after any MIPI prefix.
#pragma once

#include <cstdint>

enum HeaderKind : uint16_t {
  HEADER_1_16 = 0x110,
  HEADER_1_32 = 0x120,
  HEADER_FIXED = 0x220,
  HEADER_3_32 = 0x320,  // built and parsed as HEADER_FIXED
};

// 1.16: start word, type, 16-bit length, payload, trailer.
constexpr uint32_t kHeader116Size = 6;
constexpr uint32_t kHeader116TypeOffset = 2;
constexpr uint32_t kHeader116LengthOffset = 4;
// 1.32: start word, type and length as 32-bit fields, payload, trailer.
constexpr uint32_t kHeader132Size = 12;
constexpr uint32_t kHeader132TypeOffset = 4;
constexpr uint32_t kHeader132LengthOffset = 8;
// Fixed size: checksum, type, 32-bit length, payload and filler up to P.
constexpr uint32_t kHeaderFixedSize = 8;
constexpr uint32_t kHeaderFixedChecksumOffset = 0;
constexpr uint32_t kHeaderFixedTypeOffset = 2;
constexpr uint32_t kHeaderFixedLengthOffset = 4;

constexpr uint32_t kFrameStartWord = 0x0002;
// Behind the payload of 1.16 and 1.32 frames: checksum, end marker, zero.
constexpr uint32_t kFrameTrailerSize = 4;
constexpr uint32_t kTrailerEndMarkerOffset = 2;
constexpr uint8_t kFrameEndMarker = 0x03;

// The 16-bit length field of a 1.16 frame.
constexpr uint32_t kMaxPayload116 = 0xFFFF;
// Package size P until the capabilities set it.
constexpr uint32_t kDefaultPackageSize = 2048;

// MIPI channels: a uint32 frame length in front of every frame sent, 4
// ignored bytes in front of every frame received.
constexpr uint32_t kMipiPrefixSize = 4;
constexpr uint16_t kMipiTechnology = 0x32;
