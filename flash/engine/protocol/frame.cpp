/*
 * Turns a payload that already lies in a buffer into a complete wire frame, and reads the type and
 * length back out of a received header. The size, limit and layout choices go through
 * frame_wire_kind, so 0x320 takes the 0x220 path throughout. frame_wrap works in place: it checks
 * the length, sums the payload, then fills the bytes in front of and behind it. No state is kept
 * here, so callers must pass the same kind and package size for every step of one frame.
 */
#include "frame.h"

#include "byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Sum of the bytes modulo 2^32, eight bytes per step: even and odd bytes add
// up in four 16-bit lanes. A word adds at most 2 x 255 to a lane, so lanes
// are folded out every 128 words, before one could carry into its neighbour.
uint32_t byte_sum(const uint8_t* data, uint32_t length) {
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr uint32_t kWordsPerFold = 128;
  uint32_t sum = 0;
  uint32_t i = 0;
  while (length - i >= 8) {
    // A length of 2003 is 250 whole words, taken in folds of 128 and 122; the last 3 bytes are
    // added singly below.
    const uint32_t words = std::min((length - i) / 8, kWordsPerFold);
    uint64_t lanes = 0;
    for (uint32_t w = 0; w < words; ++w, i += 8) {
      uint64_t word;
      // Copied rather than dereferenced because data may start at any address. The host's byte
      // order does not matter, since the bytes are only added up.
      std::memcpy(&word, data + i, sizeof(word));
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    sum += static_cast<uint32_t>((lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48));
  }
  for (; i < length; ++i) sum += data[i];
  return sum;
}

}  // namespace

uint16_t frame_wire_kind(uint16_t kind) { return kind == HEADER_3_32 ? static_cast<uint16_t>(HEADER_FIXED) : kind; }

bool frame_is_fixed(uint16_t kind) { return frame_wire_kind(kind) == HEADER_FIXED; }

uint32_t frame_header_size(uint16_t kind) {
  switch (frame_wire_kind(kind)) {
    case HEADER_1_16: return kHeader116Size;
    case HEADER_1_32: return kHeader132Size;
    default: return kHeaderFixedSize;
  }
}

uint32_t frame_body_size(uint16_t kind, uint32_t payload_length, uint32_t package_size) {
  // A fixed frame fills its package area however short the payload is: with a package size of
  // 2048, a 10-byte payload gives a body of 2048, but 14 in the other layouts.
  return frame_is_fixed(kind) ? package_size : payload_length + kFrameTrailerSize;
}

uint32_t frame_size(uint16_t kind, uint32_t payload_length, uint32_t package_size) {
  return frame_header_size(kind) + frame_body_size(kind, payload_length, package_size);
}

uint32_t frame_max_payload(uint16_t kind, uint32_t package_size) {
  switch (frame_wire_kind(kind)) {
    case HEADER_1_16: return kMaxPayload116;
    case HEADER_1_32: return UINT32_MAX;
    default: return package_size;
  }
}

uint32_t frame_receive_limit(uint16_t kind, uint32_t package_size) {
  const uint32_t frame_limit = frame_max_payload(kind, package_size);
  // For 1.32 the package size decides, as the kind has no bound of its own; 1.16 stays at 65535
  // even when the package size is larger.
  return package_size < frame_limit ? package_size : frame_limit;
}

uint32_t frame_block_limit(uint16_t kind, uint32_t package_size, uint32_t prefix_size) {
  const uint32_t frame_limit = frame_max_payload(kind, package_size);
  // With a package size of 2048 and a prefix of 4, a fixed frame leaves 2044 bytes for data, while
  // 1.16 keeps the full 2048 because 2052 still fits its length field.
  if (frame_limit == UINT32_MAX || package_size + prefix_size <= frame_limit) return package_size;
  return frame_limit > prefix_size ? frame_limit - prefix_size : 0;
}

uint16_t frame_checksum(uint16_t kind, uint16_t type, uint32_t length, const uint8_t* payload) {
  uint32_t sum = type;
  if (frame_wire_kind(kind) == HEADER_1_16) {
    sum += length & 0xFFFF;
  } else {
    // A 32-bit length enters as two 16-bit halves: 0x00012345 adds 0x2345 + 0x0001.
    sum += (length & 0xFFFF) + (length >> 16);
  }
  // Only the low 16 bits go on the wire. Type 0x802 with the 4 payload bytes 00 00 10 00 gives
  // 0x802 + 4 + 0x10 = 0x816.
  return static_cast<uint16_t>(sum + byte_sum(payload, length));
}

uint32_t frame_wrap(uint16_t kind, uint16_t type, uint8_t* payload, uint32_t length, uint32_t package_size) {
  const uint16_t wire = frame_wire_kind(kind);
  // For fixed frames this also guarantees length <= package_size, without which the filler size
  // below would wrap around to a huge count.
  if (length > frame_max_payload(wire, package_size)) return 0;
  const uint16_t checksum = frame_checksum(wire, type, length, payload);
  uint8_t* header = payload - frame_header_size(wire);
  switch (wire) {
    case HEADER_1_16:
      write_le16(header, kFrameStartWord);
      write_le16(header + kHeader116TypeOffset, type);
      write_le16(header + kHeader116LengthOffset, length);
      break;
    case HEADER_1_32:
      write_le32(header, kFrameStartWord);
      write_le32(header + kHeader132TypeOffset, type);
      write_le32(header + kHeader132LengthOffset, length);
      break;
    default:
      write_le16(header + kHeaderFixedChecksumOffset, checksum);
      write_le16(header + kHeaderFixedTypeOffset, type);
      write_le32(header + kHeaderFixedLengthOffset, length);
      // Filler is not defined on the wire; zeros keep it reproducible.
      std::memset(payload + length, 0, package_size - length);
      return frame_size(wire, length, package_size);
  }
  uint8_t* trailer = payload + length;
  write_le16(trailer, checksum);
  trailer[kTrailerEndMarkerOffset] = kFrameEndMarker;
  trailer[kTrailerEndMarkerOffset + 1] = 0x00;
  return frame_size(wire, length, package_size);
}

FrameHeader frame_read_header(uint16_t kind, const uint8_t* header) {
  FrameHeader result;
  switch (frame_wire_kind(kind)) {
    case HEADER_1_16:
      result.type = read_le16(header + kHeader116TypeOffset);
      result.length = read_le16(header + kHeader116LengthOffset);
      break;
    case HEADER_1_32:
      // The type occupies 32 bits in this layout but is kept as 16, matching what frame_wrap
      // writes.
      result.type = static_cast<uint16_t>(read_le32(header + kHeader132TypeOffset));
      result.length = read_le32(header + kHeader132LengthOffset);
      break;
    default:
      result.type = read_le16(header + kHeaderFixedTypeOffset);
      result.length = read_le32(header + kHeaderFixedLengthOffset);
      break;
  }
  return result;
}

uint32_t frame_aligned(uint32_t count, uint32_t alignment) {
  // This adds the remainder and does not round up: with alignment 4, 8 stays 8, 6 becomes 8, 5
  // becomes 6 and 7 becomes 10. The test also keeps an alignment of 0 out of the modulo.
  return alignment > 1 ? count + count % alignment : count;
}
