/*
 * Takes host frames off the front of a byte stream and builds the frames that answer them, in two
 * trailered forms (0x110, 0x120) and one of fixed size (0x220, 0x320). Both directions use the
 * same checksum: type, length and payload bytes added up and cut to 16 bits. Nothing is kept
 * between calls, so the caller holds the input, drops the bytes reported as used and calls again
 * when more arrive.
 */
#include "target_frames.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

uint32_t le(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void append_le(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool fixed(const WireSetup& setup) { return setup.kind == 0x220 || setup.kind == 0x320; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte sum reads words in host order");

// Byte sum eight bytes at a time: four 16-bit lanes, emptied before they can
// overflow (128 words add at most 128 x 510 to a lane).
uint32_t byte_sum(const uint8_t* data, size_t size) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  uint32_t total = 0;
  size_t i = 0;
  while (size - i >= 8) {
    uint64_t lanes = 0;
    const size_t end = i + std::min<size_t>((size - i) / 8, 128) * 8;
    for (; i < end; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      // The shift brings the odd bytes onto the lanes of the even ones, so two masks add all eight
      // bytes.
      lanes += (word & kLanes) + ((word >> 8) & kLanes);
    }
    for (int lane = 0; lane < 4; ++lane) total += static_cast<uint32_t>((lanes >> (16 * lane)) & 0xFFFF);
  }
  for (; i < size; ++i) total += data[i];
  return total;
}

uint16_t sum(uint16_t type, uint32_t length, bool narrow, const uint8_t* data, size_t size) {
  // The wide forms add the two halves of the length: 0x00010002 counts as 2 + 1 = 3.
  const uint32_t total = type + (narrow ? (length & 0xFFFF) : (length & 0xFFFF) + (length >> 16));
  return static_cast<uint16_t>(total + byte_sum(data, size));
}

// Gives the remainder itself: 10 bytes at alignment 4 get 2 more. The guard keeps an alignment of
// 0 away from the modulo.
size_t padding(const WireSetup& setup, size_t count) { return setup.alignment > 1 ? count % setup.alignment : 0; }

}  // namespace

size_t take_frame(const WireSetup& setup, const uint8_t* input, size_t size, Frame* out) {
  const size_t prefix = setup.mipi ? 4 : 0;
  size_t header = 0;
  if (setup.kind == 0x110) header = 6;
  else if (setup.kind == 0x120) header = 12;
  else header = 8;
  if (size < prefix + header) return 0;
  const uint8_t* h = input + prefix;
  uint32_t length = 0;
  size_t frame = 0;
  if (setup.kind == 0x110) {
    if (le(h, 2) != 2) return SIZE_MAX;
    out->type = static_cast<uint16_t>(le(h + 2, 2));
    length = le(h + 4, 2);
    frame = header + length + 4;
  } else if (setup.kind == 0x120) {
    if (le(h, 4) != 2) return SIZE_MAX;
    out->type = static_cast<uint16_t>(le(h + 4, 4));
    length = le(h + 8, 4);
    // Checked before the length enters the frame size, so a damaged length ends in SIZE_MAX and
    // not in a wait for bytes that never come.
    if (length > setup.package_size + 4) return SIZE_MAX;
    frame = header + length + 4;
  } else {
    out->type = static_cast<uint16_t>(le(h + 2, 2));
    length = le(h + 4, 4);
    if (length > setup.package_size) return SIZE_MAX;
    // The whole package is on the wire whatever the length says: with P = 2048 and length 10 the
    // frame takes 8 + 2048 = 2056 bytes.
    frame = header + setup.package_size;
  }
  const size_t used = prefix + frame + padding(setup, prefix + frame);
  if (size < used) return 0;
  const uint8_t* body = h + header;
  out->payload = body;
  out->length = length;
  const bool narrow = setup.kind == 0x110;
  const uint16_t expected = sum(out->type, length, narrow, body, length);
  if (fixed(setup)) {
    out->checksum_ok = le(h, 2) == expected;
    out->markers_ok = true;
  } else {
    out->checksum_ok = le(body + length, 2) == expected;
    out->markers_ok = body[length + 2] == 0x03 && body[length + 3] == 0x00;
  }
  // The prefix must give the frame's size without the prefix itself and without the padding.
  if (setup.mipi && le(input, 4) != frame) out->markers_ok = false;
  return used;
}

std::vector<uint8_t> make_frame(const WireSetup& setup, uint16_t type, const std::vector<uint8_t>& payload,
                                bool wrong_checksum) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  const bool narrow = setup.kind == 0x110;
  uint16_t checksum = sum(type, length, narrow, payload.data(), payload.size());
  if (wrong_checksum) checksum = static_cast<uint16_t>(checksum ^ 0x5A5A);
  std::vector<uint8_t> out;
  if (setup.mipi) append_le(out, 0, 4);  // the host ignores these four bytes
  const bool extra = setup.mipi && setup.kind != 0x110;
  if (setup.kind == 0x110) {
    append_le(out, 2, 2);
    append_le(out, type, 2);
    append_le(out, length, 2);
  } else if (setup.kind == 0x120) {
    append_le(out, 2, 4);
    append_le(out, type, 4);
    append_le(out, length, 4);
  } else {
    append_le(out, checksum, 2);
    append_le(out, type, 2);
    append_le(out, length, 4);
  }
  // Four zero bytes that the length field does not count; take_frame expects none in a request.
  if (extra) append_le(out, 0, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (fixed(setup)) {
    // The payload must fit in package_size, because the unsigned difference would wrap to a huge
    // size.
    out.resize(out.size() + (setup.package_size - length), 0);
  } else {
    append_le(out, checksum, 2);
    out.push_back(0x03);
    out.push_back(0x00);
  }
  out.resize(out.size() + padding(setup, out.size()), 0);
  return out;
}

}  // namespace sim
