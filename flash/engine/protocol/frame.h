// The four frame layouts around a package: header fields, checksum, trailer
// and filler. Pure byte work; the protocol layer does the sending.
#pragma once

#include "frame_format.h"

#include <cstdint>

// 0x320 frames are built and parsed as 0x220.
uint16_t frame_wire_kind(uint16_t kind);
bool frame_is_fixed(uint16_t kind);
uint32_t frame_header_size(uint16_t kind);
// Bytes after the header that belong to the frame: checksum and end markers,
// or for fixed frames the whole package area.
uint32_t frame_body_size(uint16_t kind, uint32_t payload_length, uint32_t package_size);
uint32_t frame_size(uint16_t kind, uint32_t payload_length, uint32_t package_size);
// Largest payload one frame of the kind carries: the 16-bit length of 1.16,
// the package area of fixed frames; 1.32 is bounded by the buffer alone.
uint32_t frame_max_payload(uint16_t kind, uint32_t package_size);
// Largest payload a received frame may announce.
uint32_t frame_receive_limit(uint16_t kind, uint32_t package_size);
// Largest data block per package when each package also carries a prefix of
// prefix_size bytes: fixed frames and the 1.16 length field lose the prefix.
uint32_t frame_block_limit(uint16_t kind, uint32_t package_size, uint32_t prefix_size);

uint16_t frame_checksum(uint16_t kind, uint16_t type, uint32_t length, const uint8_t* payload);

// Writes the header in front of the payload and the trailer or filler behind
// it; returns the frame size, 0 when the payload does not fit the kind.
// The buffer must hold the header before payload and the body after it.
uint32_t frame_wrap(uint16_t kind, uint16_t type, uint8_t* payload, uint32_t length, uint32_t package_size);

struct FrameHeader {
  uint16_t type = 0;
  uint32_t length = 0;
};
FrameHeader frame_read_header(uint16_t kind, const uint8_t* header);

// The count a transfer of m bytes asks for: m + (m mod alignment).
uint32_t frame_aligned(uint32_t count, uint32_t alignment);
