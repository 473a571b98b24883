// The boot sequence against the simulated target over the emulated port:
// every channel kind and ready code to a running EBL, and every fault a
// failure with its text.
#include "boot.h"

#include "channel_status.h"
#include "comm.h"
#include "comport.h"
#include "engine.h"
#include "engine_hooks.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "params.h"
#include "port_emulated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kChannel = 3;
constexpr uint32_t kOpenBaud = 921600;

using Bytes = std::vector<uint8_t>;
using sim::BootChannel;
using sim::BootStep;

Bytes image(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed);
  return bytes;
}

struct Outcome {
  std::vector<uint32_t> kinds;
};
Outcome g_outcome;
void on_progress(uint8_t, uint32_t kind) { g_outcome.kinds.push_back(kind); }
bool ended() {
  for (uint32_t kind : g_outcome.kinds) {
    if (kind == BOOT_PROGRESS_DONE || kind == BOOT_PROGRESS_FAILED || kind == BOOT_PROGRESS_SYSTEM_RUNNING) return true;
  }
  return false;
}

struct Channel {
  const char* port;
  bool force_mipi;
  bool pcie;
};

Channel channel_of(BootChannel kind) {
  switch (kind) {
    case BootChannel::usb: return {"\\\\?\\usb#vid_8087&pid_0716#5&1", false, false};
    case BootChannel::mipi22: return {"\\\\.\\hsi0", false, false};
    case BootChannel::mipi32: return {"COM7", true, false};
    case BootChannel::pcie: return {"COM8", false, true};
    default: return {"COM2", false, false};
  }
}

class BootRig {
 public:
  explicit BootRig(const sim::TargetSetup& setup) : target_(setup) {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    g_outcome = Outcome{};
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    const Channel c = channel_of(setup.boot.channel);
    if (c.force_mipi) PARAM_set(26, 1, status);
    if (c.pcie) PARAM_set(39, reinterpret_cast<intptr_t>("PCIE"), status);
    sim::FlashTarget::set_baud_source(EMU_baud);
    target_.attach(kChannel);
    COMM_open_port(kChannel, c.port, 115200);
    COMM_add_channel(kChannel);
    COMM_reset(kChannel);
    COMPORT_raise_technology(kChannel);
    BOOT_add_channel(kChannel);
    BOOT_set_baudrate(kChannel, kOpenBaud);
  }
  ~BootRig() {
    BOOT_stop_all();
    COMM_stop_all();
    sim::FlashTarget::set_baud_source(nullptr);
    params_reset();
  }

  // Starts the boot and runs engine passes (1 ms each) until it ends.
  bool boot(const Bytes& psi, const Bytes& ebl, uint32_t platform, uint32_t limit_ms = 60000) {
    BootParameters p;
    p.platform = platform;
    p.psi = psi.empty() ? nullptr : psi.data();
    p.psi_length = static_cast<uint32_t>(psi.size());
    p.ebl = ebl.empty() ? nullptr : ebl.data();
    p.ebl_length = static_cast<uint32_t>(ebl.size());
    p.port_name = p.control_port_name = channel_of(target_setup_channel()).port;
    if (BOOT_start(kChannel, p, ebl_info_, on_progress) != BOOT_OK) return false;
    for (uint32_t i = 0; i < limit_ms && !ended(); ++i) {
      EngineLock lock;
      ENGINE_pass();
      clock_.advance(1);
    }
    return ended();
  }
  BootChannel target_setup_channel() const { return channel_kind_; }
  sim::FlashTarget& target() { return target_; }
  const uint8_t* ebl_info() const { return ebl_info_; }

  BootChannel channel_kind_ = BootChannel::serial;

 private:
  k270test::FakeClock clock_{200000};
  sim::FlashTarget target_;
  uint8_t ebl_info_[kEblInfoSize] = {0};
};

sim::TargetSetup booting(BootChannel channel, uint8_t platform = 20, uint8_t chip = 22) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.platform = platform;
  setup.boot.chip_id = chip;
  setup.boot.ack = channel == BootChannel::serial ? 0xF0 : 0xF1;
  return setup;
}

bool done_ok() { return !g_outcome.kinds.empty() && g_outcome.kinds.back() == BOOT_PROGRESS_DONE; }

// ---- the matrix ----

struct MatrixCase {
  const char* name;
  BootChannel channel;
  uint16_t ready_code;
  uint32_t psi_length;
  uint32_t ebl_length;
};

const MatrixCase kMatrix[] = {
    {"serial_aa00", BootChannel::serial, 0xAA00, 5000, 20000},
    {"serial_aaaa", BootChannel::serial, 0xAAAA, 5000, 20000},
    {"usb_aa00_psi_multiple_of_64", BootChannel::usb, 0xAA00, 4096, 109376},
    {"usb_aaaa", BootChannel::usb, 0xAAAA, 3000, 60000},
    {"mipi22_aa00", BootChannel::mipi22, 0xAA00, 4096, 109377},
    {"mipi32_aa00", BootChannel::mipi32, 0xAA00, 4097, 30001},
    {"pcie_aa00", BootChannel::pcie, 0xAA00, 6000, 30000},
};

class BootMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(BootMatrix, ReachesARunningEbl) {
  const MatrixCase& c = GetParam();
  sim::TargetSetup setup = booting(c.channel);
  setup.boot.ready_code = c.ready_code;
  setup.boot.pcie_psi_length = c.psi_length + (c.psi_length % 64 == 0 ? 4 : 0);
  BootRig rig(setup);
  rig.channel_kind_ = c.channel;
  const Bytes psi = image(c.psi_length, 1);
  const Bytes ebl = image(c.ebl_length, 2);
  ASSERT_TRUE(rig.boot(psi, ebl, 20)) << channel_status_text(kChannel);
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  const auto& record = rig.target().boot_record();
  EXPECT_TRUE(record.psi_checksum_ok);
  EXPECT_EQ(record.psi_length, c.psi_length + (c.psi_length % 64 == 0 ? 4 : 0));
  EXPECT_TRUE(record.ebl_checksum_ok);
  EXPECT_EQ(record.ebl_length, c.ebl_length);
  const Bytes expected = setup.boot.ebl_info.bytes();
  EXPECT_EQ(Bytes(rig.ebl_info(), rig.ebl_info() + kEblInfoSize), Bytes(expected.begin(), expected.begin() + 76));
  EXPECT_STREQ(channel_status_text(kChannel), "");
}

INSTANTIATE_TEST_SUITE_P(Channels, BootMatrix, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults: each a failure with its text ----

struct FaultCase {
  const char* name;
  void (*spoil)(sim::TargetSetup&);
  const char* text;
  uint32_t ebl_length;
};

const FaultCase kFaults[] = {
    {"psi_checksum", [](sim::TargetSetup& s) { s.boot.psi_answer_override = 0x02; }, "Ebl loader Checksum error.",
     20000},
    {"ebl_answer", [](sim::TargetSetup& s) { s.boot.ebl_answer_override = 0xA4; }, "Ebl Checksum error.", 20000},
    {"unexpected_ready_code", [](sim::TargetSetup& s) { s.boot.ready_code = 0x1234; },
     "Unexpected error booting device.", 20000},
    {"self_test", [](sim::TargetSetup& s) { s.boot.ready_code = 0x9911; }, "RPSI Self test failed", 20000},
    {"silent_rom", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::sync; }, "Rx timeout while booting", 20000},
    {"short_target_info", [](sim::TargetSetup& s) { s.boot.info_short_by = 3; }, "Rx timeout while booting", 20000},
    {"silent_psi", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::psi_answer; }, "Ebl loader Checksum error.",
     20000},
    {"silent_ebl_handshake", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::ebl_handshake; },
     "Error loading EBL.", 20000},
    {"silent_ebl_answer", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::ebl_answer; }, "Ebl Checksum error.",
     20000},
    {"silent_ebl_info", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::ebl_info; },
     "Timeout waiting for EBL version.", 20000},
    {"ebl_too_long_for_two_bytes", [](sim::TargetSetup& s) { s.boot.ready_code = 0xAAAA; },
     "EBL of 70000 bytes does not fit a 2-byte length", 70000},
};

class BootFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BootFault, EndsInFailureWithItsText) {
  const FaultCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::usb);
  c.spoil(setup);
  BootRig rig(setup);
  rig.channel_kind_ = BootChannel::usb;
  ASSERT_TRUE(rig.boot(image(5000, 1), image(c.ebl_length, 2), 20));
  ASSERT_FALSE(g_outcome.kinds.empty());
  EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
  EXPECT_STREQ(channel_status_text(kChannel), c.text);
}

INSTANTIATE_TEST_SUITE_P(Faults, BootFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Over a serial channel the PSI is in command mode: the baud change goes out
// as RPSI command 1, and a spoilt check word of its answer fails the boot.
TEST(BootRpsi, SerialCommandModeSetsTheBaudRate) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ready_code = 0xCD00;
  setup.boot.rpsi.ebl_ready = 0xAA00;
  BootRig rig(setup);
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  const auto& rpsi = rig.target().boot_record().rpsi;
  ASSERT_GE(rpsi.size(), 2u);
  EXPECT_EQ(rpsi[0].code, 1);
  EXPECT_EQ(rpsi[0].value, kOpenBaud);
  EXPECT_EQ(rpsi[1].code, 2);
  EXPECT_EQ(rig.target().host_baud(), kOpenBaud);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
}

TEST(BootRpsi, SpoiltCheckWordOfTheBaudAnswerFails) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ready_code = 0xCD00;
  setup.boot.rpsi.bad_check_at = 0;
  BootRig rig(setup);
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
  EXPECT_STREQ(channel_status_text(kChannel), "RPSI response crc mismatch");
}

TEST(BootImages, UsbWithoutAPsiFails) {
  BootRig rig(booting(BootChannel::usb));
  rig.channel_kind_ = BootChannel::usb;
  ASSERT_TRUE(rig.boot({}, image(100, 2), 20));
  EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
  EXPECT_STREQ(channel_status_text(kChannel), "PSI RAM needs to be injected when using USB");
}

TEST(BootChipResponse, CopiesAtMostTheRecordAndHidesTheSerialNumber) {
  BootRig rig(booting(BootChannel::usb));
  rig.channel_kind_ = BootChannel::usb;
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  uint8_t buffer[64];
  std::fill(buffer, buffer + 64, 0xEE);
  EXPECT_EQ(BOOT_chip_response(kChannel, buffer, 64), 27u);
  EXPECT_EQ(buffer[1], 22);
  for (int i = 9; i < 21; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[27], 0xEE);
}

}  // namespace
