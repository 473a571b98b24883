/*
 * Pins the byte layouts the boot exchanges with a target, with no rig or port behind them: RPSI
 * messages, the sync, the PSI and EBL length headers, the EBL length answer, the skip-PSI baud
 * index and the checksum. The tests share no state. A header function that cannot carry a length
 * returns an empty vector, which a caller has to tell apart from a header to send.
 */
#include "boot/boot_wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The wire is little-endian: four bytes of value, two of code, two of check. For 921600
// (0x000E1000) the check is 0x000E ^ 0x1000 ^ 0x0001 = 0x100F, sent as 0F 10.
TEST(RpsiMessage, CheckWordIsTheXorOfBothHalvesAndTheCode) {
  struct Case {
    uint32_t value;
    uint16_t code;
    Bytes wire;
  };
  const Case cases[] = {
      {921600, RPSI_SET_BAUD, {0x00, 0x10, 0x0E, 0x00, 0x01, 0x00, 0x0F, 0x10}},
      {0, RPSI_EXECUTE_EBL, {0, 0, 0, 0, 0x02, 0x00, 0x02, 0x00}},
      {2, RPSI_SWITCH_TO_USB, {0x02, 0, 0, 0, 0x08, 0x00, 0x0A, 0x00}},
      {0xFFFF0000u, 0x0020, {0x00, 0x00, 0xFF, 0xFF, 0x20, 0x00, 0xDF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t out[kRpsiMessageSize];
    rpsi_write(c.value, c.code, out);
    EXPECT_EQ(Bytes(out, out + 8), c.wire) << c.code;
    const RpsiMessage read = rpsi_read(c.wire.data());
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.code, c.code);
    EXPECT_TRUE(rpsi_check_ok(read));
  }
}

// A flip in one byte alters one bit of the XOR, wherever it falls, the check word included. The
// mask 0x10 tries one bit in each byte.
TEST(RpsiMessage, AnyFlippedBitFailsTheCheck) {
  uint8_t wire[kRpsiMessageSize];
  rpsi_write(460800, RPSI_SET_BAUD, wire);
  for (size_t byte = 0; byte < kRpsiMessageSize; ++byte) {
    uint8_t copy[kRpsiMessageSize];
    std::copy(wire, wire + 8, copy);
    copy[byte] ^= 0x10;
    EXPECT_FALSE(rpsi_check_ok(rpsi_read(copy))) << byte;
  }
}

TEST(BootSync, FormsByChannel) {
  EXPECT_EQ(boot_sync(2, false), (Bytes{'A', 'T'}));
  EXPECT_EQ(boot_sync(4, false), (Bytes{'A', 'T', 'A', 'T'}));
  EXPECT_EQ(boot_sync(4, true), (Bytes{'T', 'A', 'T', 'A'}));
}

TEST(PsiImage, LengthAtAMultipleOf64GrowsByFour) {
  EXPECT_EQ(psi_send_length(16384), 16388u);
  EXPECT_EQ(psi_send_length(64), 68u);
  EXPECT_EQ(psi_send_length(16385), 16385u);
  EXPECT_EQ(psi_send_length(100), 100u);
}

// 16388 is 0x4004, so its bytes follow 0x30 as 04 40. A filler of 0xFF takes the fourth byte,
// which leaves two for the length: 0x10000 is then refused even at size 4.
TEST(PsiImage, HeaderFormsAndRefusals) {
  struct Case {
    uint32_t length;
    size_t size;
    bool ff;
    Bytes header;  // empty: refused
  };
  const Case cases[] = {
      {16388, 3, false, {0x30, 0x04, 0x40}},
      {16388, 4, false, {0x30, 0x04, 0x40, 0x00}},
      {16388, 4, true, {0x30, 0x04, 0x40, 0xFF}},
      {0x12345, 4, false, {0x30, 0x45, 0x23, 0x01}},
      {0xFFFF, 3, false, {0x30, 0xFF, 0xFF}},
      {0x10000, 3, false, {}},  // a 3-byte header cannot carry it
      {0x10000, 4, true, {}},
      {0x1000000, 4, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psi_header(c.length, c.size, c.ff), c.header) << c.length << " in " << c.size;
  }
}

TEST(EblImage, LengthHeaderByReadyCode) {
  EXPECT_EQ(ebl_length_header(109376, READY_EBL_LENGTH_4, false, 1), (Bytes{0x40, 0xAB, 0x01, 0x00}));
  EXPECT_EQ(ebl_length_header(40000, READY_EBL_LENGTH_2, false, 1), (Bytes{0x40, 0x9C}));
  EXPECT_TRUE(ebl_length_header(65536, READY_EBL_LENGTH_2, false, 1).empty()) << "refused, never cut";
  EXPECT_EQ(ebl_length_header(1001, READY_EBL_LENGTH_4, true, 4),
            (Bytes{12, 0, 0, 0, 0xE9, 0x03, 0, 0, 0xEE, 0x03, 0, 0}));  // 1001 + 1 + 4
}

// The first byte must be exactly 0xCC, as 0xCD fails. The second passes here when it has all the
// bits of 0xCC: 0xCE does, 0xC8 lacks 0x04.
TEST(EblImage, LengthAnswer) {
  const uint8_t good[][2] = {{0xCC, 0xCC}, {0xCC, 0xFF}, {0xCC, 0xCE}};
  const uint8_t bad[][2] = {{0xCC, 0x0C}, {0xCD, 0xCC}, {0x00, 0x00}, {0xCC, 0xC8}};
  for (const auto& answer : good) EXPECT_TRUE(ebl_length_answer_ok(answer)) << int(answer[1]);
  for (const auto& answer : bad) EXPECT_FALSE(ebl_length_answer_ok(answer)) << int(answer[0]) << int(answer[1]);
}

// A rate between the listed ones is not rounded to a neighbour: 500000 gives 0, not 2.
TEST(SkipPsi, BaudIndex) {
  EXPECT_EQ(skip_psi_baud_index(115200), 0);
  EXPECT_EQ(skip_psi_baud_index(230400), 1);
  EXPECT_EQ(skip_psi_baud_index(460800), 2);
  EXPECT_EQ(skip_psi_baud_index(921600), 3);
  EXPECT_EQ(skip_psi_baud_index(3000000), 3);
  EXPECT_EQ(skip_psi_baud_index(500000), 0);
}

TEST(BootChecksum, XorOfEveryByte) {
  const uint8_t data[] = {0x01, 0x02, 0x04, 0x80, 0xFF};
  EXPECT_EQ(xor_checksum(data, 5), 0x01 ^ 0x02 ^ 0x04 ^ 0x80 ^ 0xFF);
  EXPECT_EQ(xor_checksum(data, 0), 0);
}

}  // namespace
