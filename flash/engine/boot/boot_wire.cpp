/*
 * Builds and checks the small byte layouts exchanged with the target: RPSI messages, the sync, the
 * PSI and EBL length headers and the checksum. The functions keep no state and send nothing;
 * callers pass the bytes on. Header builders return an empty vector when a length does not fit, so
 * callers must test for that before sending.
 */
#include "boot_wire.h"

#include "byte_order.h"

// Folds the value's two halves and the code together. Value 4096 with code 17 gives 0x1000 ^
// 0x0000 ^ 0x0011 = 0x1011.
uint16_t rpsi_check(uint32_t value, uint16_t code) {
  return static_cast<uint16_t>((value & 0xFFFF) ^ (value >> 16) ^ code);
}

void rpsi_write(uint32_t value, uint16_t code, uint8_t out[kRpsiMessageSize]) {
  write_le32(out, value);
  write_le16(out + 4, code);
  write_le16(out + 6, rpsi_check(value, code));
}

RpsiMessage rpsi_read(const uint8_t in[kRpsiMessageSize]) {
  RpsiMessage message;
  message.value = read_le32(in);
  message.code = read_le16(in + 4);
  message.check = read_le16(in + 6);
  return message;
}

bool rpsi_check_ok(const RpsiMessage& message) { return message.check == rpsi_check(message.value, message.code); }

uint8_t xor_checksum(const uint8_t* data, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum ^= data[i];
  return sum;
}

// Reverses each full group of four bytes, 01 02 03 04 to 04 03 02 01; one to three bytes left at
// the end stay as they are.
void reverse_words(uint8_t* data, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) {
    uint8_t a = data[i];
    data[i] = data[i + 3];
    data[i + 3] = a;
    a = data[i + 1];
    data[i + 1] = data[i + 2];
    data[i + 2] = a;
  }
}

std::vector<uint8_t> boot_sync(size_t length, bool mipi) {
  static const uint8_t kSync[4] = {'A', 'T', 'A', 'T'};
  std::vector<uint8_t> bytes(kSync, kSync + (length < 4 ? length : 4));
  if (mipi) reverse_words(bytes.data(), bytes.size());
  return bytes;
}

// The result is never a multiple of 64: 128 becomes 132, while 100 stays 100.
uint32_t psi_send_length(uint32_t length) { return length % 64 == 0 ? length + 4 : length; }

std::vector<uint8_t> psi_header(uint32_t length, size_t header_size, bool fourth_byte_ff) {
  if (header_size != 3 && header_size != 4) return {};
  // With 0xFF in the fourth byte only two bytes carry the length.
  const size_t length_bytes = fourth_byte_ff ? 2 : header_size - 1;
  // Refuses a length with bits above the bytes available: 0x12345 fits three bytes but not two.
  if (length_bytes < 4 && (length >> (8 * length_bytes)) != 0) return {};
  std::vector<uint8_t> header(header_size, 0);
  header[0] = kPsiHeaderMarker;
  for (size_t i = 0; i < length_bytes; ++i) header[1 + i] = static_cast<uint8_t>(length >> (8 * i));
  if (fourth_byte_ff) header[3] = 0xFF;
  return header;
}

std::vector<uint8_t> ebl_length_header(uint32_t length, uint16_t ready_code, bool mipi_32, uint32_t alignment) {
  if (mipi_32) {
    std::vector<uint8_t> header(12, 0);
    write_le32(header.data(), boot_aligned(12, alignment));
    write_le32(header.data() + 4, length);
    write_le32(header.data() + 8, boot_aligned(length, alignment) + 4);
    return header;
  }
  if (ready_code == READY_EBL_LENGTH_2) {
    if (length > 0xFFFF) return {};
    std::vector<uint8_t> header(2, 0);
    write_le16(header.data(), length);
    return header;
  }
  std::vector<uint8_t> header(4, 0);
  write_le32(header.data(), length);
  return header;
}

// The first byte must match exactly; the second may have further bits set.
bool ebl_length_answer_ok(const uint8_t answer[2]) {
  return answer[0] == kEblLengthAnswer && (answer[1] & kEblLengthAnswer) == kEblLengthAnswer;
}

// Rates between the listed ones fall to 0, such as 500000, but anything from 921600 up gives 3.
uint8_t skip_psi_baud_index(uint32_t baud) {
  if (baud >= 921600) return 3;
  if (baud == 460800) return 2;
  if (baud == 230400) return 1;
  return 0;
}

uint32_t boot_aligned(uint32_t count, uint32_t alignment) {
  return alignment > 1 ? count + count % alignment : count;
}
