// The running loader's set-up requests, after a boot over USB, driven with
// the frames a host writes.
#include "host_side.h"

#include <gtest/gtest.h>

namespace {

using namespace hostside;

// Boots a simulated module in process through a Port, then sends it raw loader frames and checks
// both the answer bytes and the state the target kept. A test fills an EblInfo, turns it into a
// setup, gives that to the Port and runs boot before its first request, because boot ends with the
// target in loader mode. The EBL's information and size decide which frame kind the requests must
// use. A request that changes the framing or the rate is still answered in the old form, and the
// change governs what follows.
sim::TargetSetup usb_module(const sim::EblInfo& info) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.platform = 20;
  setup.boot.chip_id = 22;
  setup.boot.ebl_info = info;
  return setup;
}

// Sync, PSI, EBL of `ebl_size` bytes; leaves the EBL information read.
void boot(Port& port, uint32_t ebl_size = 200) {
  // Each answer is drained before the next send, so the last read holds the EBL information alone
  // and the caller starts with nothing pending.
  port.send(text("AT"));
  port.read_all();
  const Bytes psi = image(40, 1);
  // The PSI travels as 0x30, a three-byte little-endian length, the image and its XOR byte; 40
  // bytes make the head 30 28 00 00.
  port.send(cat({{0x30}, le(40, 3), psi, {xor_of(psi)}}));
  port.read_all();
  const Bytes ebl = image(ebl_size, 2);
  port.send(le(ebl_size, 4));
  port.read_all();
  port.send(cat({ebl, {xor_of(ebl)}}));
  ASSERT_EQ(port.read_all().size(), 78u);
  ASSERT_EQ(port.target().mode(), sim::FlashTarget::Mode::loader);
}

// The EBL information's first 72 bytes with the capability bytes replaced.
Bytes prot_conf(const sim::EblInfo& info, std::array<uint8_t, 12> caps) {
  Bytes conf = info.bytes();
  conf.resize(72);
  // The twelve bytes land at offsets 44 to 55, inside the 72 that resize leaves, so caps[1]
  // becomes byte 45 of the request.
  std::copy(caps.begin(), caps.end(), conf.begin() + 44);
  return conf;
}

// ---- negotiation echo and the frames that follow ----

TEST(LoaderSetup, ProtocolConfigurationRulesTheFramesAfterItsAnswer) {
  sim::EblInfo info;
  Port port(usb_module(info));
  boot(port);
  const Bytes conf = prot_conf(info, {1, 4, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0});
  port.send(frame_110(0x086, conf));
  EXPECT_EQ(port.read_all(), frame_110(0x086, {0x01, 0x00}));
  EXPECT_EQ(port.target().last(0x086)->payload, conf);
  // The second capability byte counts KiB: 4 gives 4 * 1024 = 4096 in place of the 2048 that holds
  // after boot.
  EXPECT_EQ(port.target().wire().package_size, 4096u);
  EXPECT_TRUE(port.target().unconfirmed_writes());
  EXPECT_TRUE(port.target().skip_prefix());
  EXPECT_TRUE(port.target().checksum_answer());
}

TEST(LoaderSetup, ProtocolThreeFramesFixedFromTheFirstRequest) {
  sim::EblInfo info;
  // Set before usb_module runs, because the setup takes the information as it stands at that
  // moment.
  info.caps[0] = 3;
  Port port(usb_module(info));
  boot(port);
  const Bytes conf = prot_conf(info, {3, 8, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  port.send(frame_220(0x086, conf, 2048));
  // The answer keeps the 2048-byte size although the request asked for 8 KiB, so a host must not
  // switch before it has read this.
  EXPECT_EQ(port.read_all(), frame_220(0x086, {0x01, 0x00}, 2048));
  // From now on a frame is 8 KiB + 8 bytes long.
  port.send(frame_220(0x801, Bytes(16, 0), 8192));
  EXPECT_EQ(port.read_all().size(), 8192u + 8);
}

struct HeaderCase {
  const char* name;
  uint32_t major, minor;
  uint8_t protocol;
  uint32_t ebl_size;
  uint16_t kind;
};

// The 32-bit kind 0x120 needs both version words at 0xFFFF and one of two exact sizes: 109377
// bytes, or version 10.8 at 109376, falls back to 0x110. Protocol 3 gives 0x220.
const HeaderCase kHeaderCases[] = {
    {"special_build_exact_size", 0xFFFF, 0xFFFF, 1, 109376, 0x120},
    {"special_build_other_exact_size", 0xFFFF, 0xFFFF, 1, 109072, 0x120},
    {"special_build_one_byte_more", 0xFFFF, 0xFFFF, 1, 109377, 0x110},
    {"ordinary_build_protocol_1", 10, 8, 1, 109376, 0x110},
    {"protocol_3", 10, 8, 3, 500, 0x220},
    {"no_protocol", 10, 8, 0, 500, 0x110},
};

class LoaderHeader : public ::testing::TestWithParam<HeaderCase> {};

// No request is sent here: the kind is already settled when boot returns, while the package size
// stays 2048 until a configuration request changes it.
TEST_P(LoaderHeader, FollowsTheEblsOwnOffer) {
  const HeaderCase& c = GetParam();
  sim::EblInfo info;
  info.major = c.major;
  info.minor = c.minor;
  info.caps[0] = c.protocol;
  Port port(usb_module(info));
  boot(port, c.ebl_size);
  EXPECT_EQ(port.target().wire().kind, c.kind);
  EXPECT_EQ(port.target().wire().package_size, 2048u);
}

// GoogleTest appends these names to the test name, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Offers, LoaderHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderSetup, SpecialBuildTakes32BitFrames) {
  sim::EblInfo info;
  info.major = 0xFFFF;
  info.minor = 0xFFFF;
  Port port(usb_module(info));
  boot(port, 109376);
  const Bytes conf = prot_conf(info, {1, 128, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0});
  port.send(frame_120(0x086, conf));
  EXPECT_EQ(port.read_all(), frame_120(0x086, {0x01, 0x00}));
  // 128 KiB is 131072, more than a 16-bit length field can express; the 0x120 frames carry a
  // four-byte length.
  EXPECT_EQ(port.target().wire().package_size, 128u * 1024);
}

// ---- the other set-up requests ----

struct RequestCase {
  const char* name;
  uint16_t type;
  Bytes payload;
  // Counts the answer's payload only, without the ten bytes of framing.
  size_t answer_size;
};

const RequestCase kRequestCases[] = {
    {"baud_change_echoes_the_rate", 0x082, le(921600, 4), 4},
    {"flash_id", 0x801, Bytes(12, 0x11), 20},
    {"cfi_stage_1", 0x084, {0, 0}, 256},
    {"cfi_stage_2", 0x085, Bytes(256, 0x22), 2},
    {"nand_control", 0x809, Bytes(34, 0x33), 2},
    {"xml_control", 0x80C, cat({le(1, 4), le(11, 4), le(5, 4), le(0, 4)}), 4},
    {"xml_data", 0x80D, text("<x/>\n"), 4},
    {"change_protocol", 0x087, le(4u << 16, 4), 4},
};

class LoaderRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(LoaderRequest, AnswersWithItsSizeAndKeepsTheRequest) {
  const RequestCase& c = GetParam();
  sim::EblInfo info;
  Port port(usb_module(info));
  boot(port);
  port.send(frame_110(c.type, c.payload));
  const Bytes answer = port.read_all();
  // The ten bytes are start marker, type, length, checksum and end marker, two each; the flash_id
  // answer is thus 10 + 20 = 30 bytes.
  ASSERT_EQ(answer.size(), 10 + c.answer_size);
  EXPECT_EQ(answer[2] | answer[3] << 8, c.type);
  ASSERT_NE(port.target().last(c.type), nullptr);
  EXPECT_EQ(port.target().last(c.type)->payload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Requests, LoaderRequest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderSetup, CfiAnswerCarriesTheFlashIdAndSizes) {
  sim::EblInfo info;
  sim::TargetSetup setup = usb_module(info);
  setup.loader.cfi_flash_id = 0x12345678;
  setup.loader.cfi_sizes = {0x100, 0x200, 0x300, 0x400};
  Port port(setup);
  boot(port);
  port.send(frame_110(0x084, {0, 0}));
  const Bytes answer = port.read_all();
  // Skips marker, type and length, so the offsets below count from the start of the payload.
  const Bytes cfi(answer.begin() + 6, answer.begin() + 6 + 256);
  // Reads a little-endian word; the cast before the last shift keeps a top byte of 0x80 or more
  // out of the sign bit of an int.
  auto word = [&cfi](size_t at) { return cfi[at] | cfi[at + 1] << 8 | cfi[at + 2] << 16 | uint32_t(cfi[at + 3]) << 24; };
  // The identifier is rejoined from two words, as 0x1234 at offset 8 and 0x5678 at offset 4 would
  // give 0x12345678.
  EXPECT_EQ((word(8) << 16) + word(4), 0x12345678u);
  EXPECT_EQ(word(28) + word(92) + word(156) + word(220), 0xA00u);
}

TEST(LoaderSetup, RequestsAtTheOldRateAfterABaudChangeAreLost) {
  sim::EblInfo info;
  sim::TargetSetup setup = usb_module(info);
  setup.boot.channel = sim::BootChannel::serial;
  setup.boot.ack = 0xF0;
  Port port(setup);
  port.set_baud(115200);
  boot(port);
  port.send(frame_110(0x082, le(921600, 4)));
  EXPECT_EQ(port.read_all(), frame_110(0x082, le(921600, 4)));
  EXPECT_EQ(port.target().bauds(), (std::vector<uint32_t>{921600}));
  // The port still runs at 115200 while the target has moved to 921600, so these bytes count as
  // garbled and get no answer.
  port.send(frame_110(0x801, Bytes(12, 0)));
  EXPECT_TRUE(port.read_all().empty());
  EXPECT_GT(port.target().garbled_bytes(), 0u);
}

TEST(LoaderSetup, FollowingTheBaudChangeKeepsTheConversation) {
  sim::EblInfo info;
  sim::TargetSetup setup = usb_module(info);
  setup.boot.channel = sim::BootChannel::serial;
  setup.boot.ack = 0xF0;
  Port port(setup);
  port.set_baud(115200);
  boot(port);
  port.send(frame_110(0x082, le(921600, 4)));
  port.read_all();
  // The host switches only after it has read the echo, which still comes at the old rate.
  port.set_baud(921600);
  port.send(frame_110(0x801, Bytes(12, 0)));
  EXPECT_EQ(port.read_all().size(), 30u);
  EXPECT_EQ(port.target().garbled_bytes(), 0u);
}

TEST(LoaderSetup, ChangeProtocolMovesToTheControlPortsFrames) {
  sim::EblInfo info;
  sim::TargetSetup setup = usb_module(info);
  sim::WireSetup control;
  control.kind = 0x110;
  control.mipi = true;
  control.alignment = 4;
  setup.loader.wire_after_change = control;
  Port port(setup);
  boot(port);
  port.send(frame_110(0x087, le(8u << 16, 4)));
  // The echo has no MIPI bytes yet; the control port's wiring applies once it has been sent.
  EXPECT_EQ(port.read_all(), frame_110(0x087, le(8u << 16, 4)));
  EXPECT_TRUE(port.target().wire().mipi);
}

TEST(LoaderSetup, UnknownRequestGetsATargetErrorReport) {
  sim::EblInfo info;
  Port port(usb_module(info));
  boot(port);
  port.send(frame_110(0x207, {}));
  const Bytes answer = port.read_all();
  ASSERT_EQ(answer.size(), 10u + 64);
  EXPECT_EQ(answer[2], 0x41);
  // Entry 0: module 3, line 3, kind 1 (table B), code 40.
  EXPECT_EQ(Bytes(answer.begin() + 6, answer.begin() + 14), (Bytes{3, 0, 3, 0, 1, 0, 40, 0}));
}

}  // namespace
