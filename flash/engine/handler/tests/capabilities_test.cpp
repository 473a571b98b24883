/*
 * Checks negotiate_capabilities by handing it a target's record, a host offer and a context, then
 * reading the agreed values back from the same record, which the call rewrites in place. The
 * parameterised cases cover header type, package size and report texts. The tests after them
 * follow single bytes: the echo of a full offer, the two answers USB forces to 1, and the
 * conditions of the special option.
 */
#include "handler/capabilities.h"

#include "byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Record {
  uint8_t bytes[76] = {0};
  // caps has room for 12 bytes and ext for 6, the spans the tests read back; a shorter list leaves
  // zeros, and a longer one would run on into the rest of the record.
  Record(uint32_t major, uint32_t minor, std::vector<uint8_t> caps, std::vector<uint8_t> ext = {}) {
    write_le32(bytes + kEblMajorOffset, major);
    write_le32(bytes + kEblMinorOffset, minor);
    std::strcpy(reinterpret_cast<char*>(bytes + kEblNameOffset), "EBL");
    std::copy(caps.begin(), caps.end(), bytes + kEblCapabilitiesOffset);
    std::copy(ext.begin(), ext.end(), bytes + kEblExtendedOffset);
    // The array starts as zeros, so only a non-zero filler can show that the negotiation clears
    // these fields.
    std::memset(bytes + kEblClearedOffset, 0x77, 4);
    std::memset(bytes + kEblExtendedTailOffset, 0x77, 6);
  }
  const uint8_t* caps() const { return bytes + kEblCapabilitiesOffset; }
  const uint8_t* ext() const { return bytes + kEblExtendedOffset; }
};

struct NegotiationCase {
  const char* name;
  Record target;
  NegotiationContext context;
  // High byte and low byte are the two numbers of the protocol text: 0x320 reads 3.32, as 0x20 is
  // 32.
  uint16_t header;
  uint8_t package_kib;
  // Compared with its spaces: a CRC option that is not used still leaves one space, so with
  // neither in use the text ends in two.
  const char* using_text;
  const char* package_text;
};

// The skipping_blocks_needs_both case relies on this default offer not including
// CAP_SKIP_EMPTY_BLOCKS; the echo test turns it on in a host of its own.
const HostCapabilities kHost;

NegotiationContext usb(uint32_t ebl_length = 50000) {
  NegotiationContext c;
  c.usb_boot = true;
  c.ebl_length = ebl_length;
  return c;
}
NegotiationContext serial() { return NegotiationContext{}; }
NegotiationContext mipi() {
  NegotiationContext c;
  c.mipi = true;
  return c;
}

// The legacy pair sits on both sides of a limit: with version 0xFFFF.0xFFFF the EBL length
// decides, not the offered 8 KiB. 109376 bytes give 128 KiB and 1.32, one byte more gives 16 KiB
// and 1.16. The MIPI case gets 3.32 although its first capability byte is 1.
const NegotiationCase kCases[] = {
    {"target_255_kib_held_to_128", Record(5, 1, {1, 255, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0}), usb(), 0x110, 128,
     "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC", "Package length is 131072 - protocol: 1.16"},
    {"smaller_target_package_wins", Record(5, 1, {1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), serial(), 0x110, 16,
     "Using: Normal CRC, Writing all blocks  ", "Package length is 16384 - protocol: 1.16"},
    {"protocol_3_runs_fixed_frames", Record(5, 1, {3, 64, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0}), usb(), 0x320, 64,
     "Using: Faster CRC, Writing all blocks  , Skip protocol CRC", "Package length is 65536 - protocol: 3.32"},
    {"legacy_ebl_109376_bytes", Record(0xFFFF, 0xFFFF, {1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), usb(109376), 0x120,
     128, "Using: Normal CRC, Writing all blocks  ", "Package length is 131072 - protocol: 1.32"},
    {"legacy_ebl_109377_bytes", Record(0xFFFF, 0xFFFF, {1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), usb(109377), 0x110,
     16, "Using: Normal CRC, Writing all blocks  ", "Package length is 16384 - protocol: 1.16"},
    {"skipping_blocks_needs_both", Record(5, 1, {1, 128, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0}), usb(), 0x110, 128,
     "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC", "Package length is 131072 - protocol: 1.16"},
    {"mipi_raw_mode_takes_3_32", Record(5, 1, {1, 32, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0}, {0x5F, 1, 0x0F, 0, 0x04, 1}),
     mipi(), 0x320, 32, "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC",
     "Package length is 32768 - protocol: 3.32"},
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, HeaderPackageAndReport) {
  // A copy, because the negotiation writes into the record and the parameter is const.
  NegotiationCase c = GetParam();
  const NegotiationResult result = negotiate_capabilities(c.target.bytes, kHost, c.context);
  ASSERT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(result.header_type, c.header);
  EXPECT_EQ(c.target.caps()[CAP_PACKAGE_KIB], c.package_kib);
  EXPECT_EQ(capability_report(c.target.caps()), c.using_text);
  EXPECT_EQ(package_report(negotiated_package_size(c.target.caps()[CAP_PACKAGE_KIB]), result.header_type),
            c.package_text);
  for (size_t i = kEblClearedOffset; i < kEblClearedOffset + 4; ++i) EXPECT_EQ(c.target.bytes[i], 0) << i;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Negotiation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 72 bytes echoed in ReqSetProtConf for a full offer over USB.
TEST(NegotiationRecord, EchoOfAFullUsbOffer) {
  // Offers beyond the host's make each cut visible: 255 KiB comes back as 128, and 0xFF at index 6
  // as 1.
  Record target(7, 3, {1, 255, 1, 1, 1, 1, 0xFF, 9, 9, 1, 1, 1}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  target.bytes[kEblValueAOffset] = 0xA1;
  write_le16(target.bytes + kEblValueBOffset, 0xB2B2);
  HostCapabilities host;
  host.bytes[CAP_SKIP_EMPTY_BLOCKS] = 1;
  NegotiationContext context = usb();
  context.special_option = true;
  const NegotiationResult result = negotiate_capabilities(target.bytes, host, context);
  ASSERT_TRUE(result.ok) << result.failure;
  EXPECT_EQ(result.notice, "PLEASE NOTE: Special Option [PreCheck] is enabled");
  const std::vector<uint8_t> caps(target.caps(), target.caps() + 12);
  // 7 and 11 differ from the host's 0 and go; 10 differs too; 8 is carried.
  EXPECT_EQ(caps, (std::vector<uint8_t>{1, 128, 1, 1, 1, 1, 1, 0, 9, 1, 0, 0}));
  EXPECT_EQ(target.bytes[kEblValueAOffset], 0xA1);
  EXPECT_EQ(target.bytes[kEblExtendedPresentOffset], 1);
  EXPECT_EQ(read_le16(target.bytes + kEblValueBOffset), 0xB2B2);
  const std::vector<uint8_t> ext(target.ext(), target.ext() + 6);
  // From an offer of all 0xFF these bits remain. The 1 at index 3 belongs to the special option
  // and stays because the context asks for it.
  EXPECT_EQ(ext, (std::vector<uint8_t>{0x5F, 0x01, 0x0F, 0x01, 0x05, 0x01}));
  for (size_t i = kEblExtendedTailOffset; i < 76; ++i) EXPECT_EQ(target.bytes[i], 0) << i;
}

TEST(NegotiationRecord, UsbTiesChecksumAnswerToUnconfirmedWrites) {
  // With 7 and 9 offered, a 1 in the result must have been written by the negotiation; an offer of
  // 1 would hide that.
  Record on_usb(5, 1, {1, 128, 7, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  negotiate_capabilities(on_usb.bytes, kHost, usb());
  EXPECT_EQ(on_usb.caps()[CAP_CHECKSUM_ANSWER], 1);
  EXPECT_EQ(on_usb.caps()[CAP_UNCONFIRMED_WRITES], 1);
  Record on_serial(5, 1, {1, 128, 7, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  negotiate_capabilities(on_serial.bytes, kHost, serial());
  EXPECT_EQ(on_serial.caps()[CAP_CHECKSUM_ANSWER], 7) << "stays as offered";
  EXPECT_EQ(on_serial.caps()[CAP_UNCONFIRMED_WRITES], 9);
}

TEST(NegotiationRecord, SpecialOptionNeedsTheTargetsWord) {
  NegotiationContext context = usb();
  context.special_option = true;
  // The option needs both capability byte 6 and extended byte 3. This record has only the extended
  // byte and without_bit only the capability byte, so both are refused.
  Record without_extended(5, 1, {1, 128, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0});
  NegotiationResult result = negotiate_capabilities(without_extended.bytes, kHost, context);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, "Option [PreCheck] is not supported - process aborted");
  Record without_bit(5, 1, {1, 128, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(negotiate_capabilities(without_bit.bytes, kHost, context).ok);
  // Without the option the target's bit is dropped.
  Record offered(5, 1, {1, 128, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0});
  EXPECT_TRUE(negotiate_capabilities(offered.bytes, kHost, usb()).ok);
  EXPECT_EQ(offered.ext()[3], 0);
}

}  // namespace
