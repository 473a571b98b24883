// The boot sequence against the simulated target over the emulated port:
// every channel kind and ready code to a running EBL, and every fault a
// failure with its text.
#include "boot_rig.h"

#include "core/flashless_option.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace boot_test;

// ---- the matrix ----

struct MatrixCase {
  const char* name;
  BootChannel channel;
  uint16_t ready_code;
  uint32_t psi_length;
  uint32_t ebl_length;
  uint32_t syncs_dropped = 0;  // sync writes the ROM misses
  bool exec_start = false;     // "EXEC" in place of the sync, PSI and EBL
  uint32_t execs_dropped = 0;
};

const MatrixCase kMatrix[] = {
    {"serial_aa00", BootChannel::serial, 0xAA00, 5000, 20000},
    {"serial_aaaa", BootChannel::serial, 0xAAAA, 5000, 20000},
    {"usb_aa00_psi_multiple_of_64", BootChannel::usb, 0xAA00, 4096, 109376},
    {"usb_aaaa", BootChannel::usb, 0xAAAA, 3000, 60000},
    {"mipi22_aa00", BootChannel::mipi22, 0xAA00, 4096, 109377},
    {"mipi32_aa00", BootChannel::mipi32, 0xAA00, 4097, 30001},
    {"pcie_aa00", BootChannel::pcie, 0xAA00, 6000, 30000},
    // The ROM misses the first sync: it is sent again until the ROM answers.
    {"serial_first_sync_dropped", BootChannel::serial, 0xAA00, 5000, 20000, 1},
    {"usb_first_sync_dropped", BootChannel::usb, 0xAA00, 3000, 30000, 1},
    {"usb_three_syncs_dropped", BootChannel::usb, 0xAAAA, 3000, 30000, 3},
    {"mipi22_first_sync_dropped", BootChannel::mipi22, 0xAA00, 4096, 30001, 1},
    {"mipi32_first_sync_dropped", BootChannel::mipi32, 0xAA00, 4097, 30001, 1},
    // The module misses the first "EXEC": it is sent again 50 ms later.
    {"serial_exec_first_dropped", BootChannel::serial, 0, 0, 0, 0, true, 1},
    {"usb_exec_first_dropped", BootChannel::usb, 0, 0, 0, 0, true, 1},
    {"mipi22_exec_first_dropped", BootChannel::mipi22, 0, 0, 0, 0, true, 1},
};

class BootMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(BootMatrix, ReachesARunningEbl) {
  const MatrixCase& c = GetParam();
  sim::TargetSetup setup = booting(c.channel);
  setup.boot.ready_code = c.ready_code;
  setup.boot.pcie_psi_length = c.psi_length + (c.psi_length % 64 == 0 ? 4 : 0);
  setup.boot.sync_ignored = c.syncs_dropped;
  setup.boot.exec_start = c.exec_start;
  setup.boot.exec_ignored = c.execs_dropped;
  BootRig rig(setup);
  rig.channel_kind_ = c.channel;
  if (c.exec_start) {
    char status[kStatusTextSize];
    PARAM_set(35, 1, status);
  }
  const Bytes psi = image(c.psi_length, 1);
  const Bytes ebl = image(c.ebl_length, 2);
  ASSERT_TRUE(rig.boot(psi, ebl, 20)) << channel_status_text(kChannel);
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  const auto& record = rig.target().boot_record();
  EXPECT_EQ(record.syncs_missed, c.syncs_dropped);
  if (c.exec_start) {
    EXPECT_EQ(record.exec_commands, c.execs_dropped + 1);
  } else {
    EXPECT_TRUE(record.psi_checksum_ok);
    EXPECT_EQ(record.psi_length, c.psi_length + (c.psi_length % 64 == 0 ? 4 : 0));
    EXPECT_TRUE(record.ebl_checksum_ok);
    EXPECT_EQ(record.ebl_length, c.ebl_length);
  }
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
    // 0xEE00: the PSI's error report follows; a code above 4096 is a memory test.
    {"psi_memory_test",
     [](sim::TargetSetup& s) {
       s.boot.ready_code = 0xEE00;
       s.boot.psi_error = {0x1002, 0x80001000, 0x55AA55AA, 0x55AA55AB};
     },
     "RPSI Memory test failed \n\t Test: Databus soldertest \n\t Addr:       0x80001000 \n\t Expected:   "
     "0x55AA55AA \n\t Read:       0x55AA55AB",
     20000},
    {"psi_error_report",
     [](sim::TargetSetup& s) {
       s.boot.ready_code = 0xEE00;
       s.boot.psi_error = {0x6, 0, 0, 0};
     },
     "RPSI error: Invalid EBL checksum.", 20000},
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

// ---- chips whose ROM checks the PSI's customer id ----

struct CustomerIdCase {
  const char* name;
  uint8_t chip;
  uint8_t security_level;  // bits 1 to 2 equal to 1: the ROM checks the id
};

const CustomerIdCase kCustomerIdChips[] = {
    {"chip_161", 161, 0x02}, {"chip_176", 176, 0}, {"chip_179", 179, 0x02}, {"chip_192", 192, 0},
    {"chip_209", 209, 0x02}, {"chip_214", 214, 0}, {"chip_225", 225, 0x02}, {"chip_230", 230, 0x06},
};

class CustomerIdChips : public ::testing::TestWithParam<CustomerIdCase> {};

// The id check itself cannot be made: the boot goes on to the PSI load.
TEST_P(CustomerIdChips, BootToARunningEbl) {
  const CustomerIdCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::usb, 20, c.chip);
  setup.boot.security_level = c.security_level;
  BootRig rig(setup);
  rig.channel_kind_ = BootChannel::usb;
  ASSERT_TRUE(rig.boot(image(3001, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  EXPECT_EQ(rig.target().boot_record().psi_length, 3001u);
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
}

INSTANTIATE_TEST_SUITE_P(Chips, CustomerIdChips, ::testing::ValuesIn(kCustomerIdChips),
                         [](const auto& info) { return std::string(info.param.name); });

// Chips 225 to 230 choose the library's own PSI of platform 9.
TEST(CustomerIdChipsBuiltin, ChipsTakeTheirOwnBuiltInPsi) {
  struct Case {
    uint8_t chip;
    uint32_t technology;
    uint32_t psi_length;
  };
  const Case cases[] = {{225, 1, 4940}, {226, 1, 4940}, {228, 0, 4764}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    BootRig rig(booting(BootChannel::serial, 9, c.chip));
    rig.flash_technology_ = c.technology;
    ASSERT_TRUE(rig.boot({}, image(20000, 2), 9));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    EXPECT_EQ(rig.target().boot_record().psi_length, c.psi_length);
    EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  }
}

// ---- the boot timer's text by the step it ran out in ----

struct StepTimeoutCase {
  const char* name;
  void (*spoil)(sim::TargetSetup&);
  bool speed_up;
  const char* text;
};

const StepTimeoutCase kStepTimeouts[] = {
    {"ready_code", [](sim::TargetSetup& s) { s.boot.silent_at = BootStep::ready_code; }, false,
     "Unkown error occurred in the boot sequence"},
    {"rpsi_answer",
     [](sim::TargetSetup& s) {
       s.boot.channel = BootChannel::serial;
       s.boot.ack = 0xF0;
       s.boot.ready_code = 0xCD00;
       s.boot.silent_at = BootStep::rpsi_response;
     },
     false, "Unkown error occurred in the boot sequence"},
    {"skip_psi",
     [](sim::TargetSetup& s) {
       s.boot.channel = BootChannel::serial;
       s.boot.ack = 0xF1;
       s.boot.silent_at = BootStep::skip_psi;
     },
     false, "Unkown error occurred in the boot sequence"},
    {"speed_up",
     [](sim::TargetSetup& s) {
       s.boot.boot_config = 21;
       s.boot.silent_at = BootStep::speed_up;
     },
     true, "Unkown error occurred in the boot sequence"},
    {"target_information", [](sim::TargetSetup& s) { s.boot.info_short_by = 3; }, false, "Rx timeout while booting"},
};

class StepTimeout : public ::testing::TestWithParam<StepTimeoutCase> {};

TEST_P(StepTimeout, EndsWithTheTextOfItsStep) {
  const StepTimeoutCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::usb);
  c.spoil(setup);
  BootRig rig(setup);
  rig.channel_kind_ = setup.boot.channel;
  if (c.speed_up) {
    char status[kStatusTextSize];
    PARAM_set(33, 1, status);
  }
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
  EXPECT_STREQ(channel_status_text(kChannel), c.text);
  EXPECT_GE(rig.elapsed_ms(), 10000u);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTimeout, ::testing::ValuesIn(kStepTimeouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Unsupported platforms are refused at the start without a text of the
// boot's own: the job's "Error during boot" is the first failure.
TEST(BootPlatforms, UnsupportedOnesAreRefusedWithoutAStatusText) {
  for (uint32_t code : {0u, 3u, 4u, 36u}) {
    SCOPED_TRACE(code);
    BootRig rig(booting(BootChannel::usb));
    rig.channel_kind_ = BootChannel::usb;
    EXPECT_FALSE(rig.boot(image(5000, 1), image(20000, 2), code));
    EXPECT_STREQ(channel_status_text(kChannel), "");
  }
}

// MRC training names its file in the target's NVM folder: a folder whose
// target path, or the file in it, does not fit fails the boot.
TEST(BootMrc, APathThatDoesNotFitFailsTheBoot) {
  for (size_t length : {size_t{480}, size_t{495}}) {
    SCOPED_TRACE(length);
    sim::TargetSetup setup = booting(BootChannel::usb, 20, 94);
    setup.boot.version = 1;
    setup.boot.ready_code = 0xCD00;
    BootRig rig(setup);
    rig.channel_kind_ = BootChannel::usb;
    rig.flash_technology_ = 2;
    const std::string folder(length, 'n');  // with the 24-digit serial: the file (480) or the folder (495) too long
    flashless_option_set(folder.c_str(), 0);
    ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
    flashless_option_set(nullptr, 0);
    EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
    EXPECT_STREQ(channel_status_text(kChannel), "MRC path too long!");
    EXPECT_TRUE(rig.target().boot_record().mrc_data.empty());
  }
}

// A ROM that never answers is synchronised with until the boot time-out
// (10 s by default), then the boot fails with the text of that wait.
class SilentRom : public ::testing::TestWithParam<BootChannel> {};

TEST_P(SilentRom, FailsAtTheBootTimeout) {
  sim::TargetSetup setup = booting(GetParam());
  setup.boot.silent_at = BootStep::sync;
  BootRig rig(setup);
  rig.channel_kind_ = GetParam();
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  EXPECT_EQ(g_outcome.kinds.back(), BOOT_PROGRESS_FAILED);
  EXPECT_STREQ(channel_status_text(kChannel), "Rx timeout while booting");
  EXPECT_GE(rig.elapsed_ms(), 10000u);
  EXPECT_LE(rig.elapsed_ms(), 10100u);
}

INSTANTIATE_TEST_SUITE_P(Channels, SilentRom,
                         ::testing::Values(BootChannel::serial, BootChannel::usb, BootChannel::mipi22),
                         [](const auto& info) {
                           switch (info.param) {
                             case BootChannel::usb: return std::string("usb");
                             case BootChannel::mipi22: return std::string("mipi22");
                             default: return std::string("serial");
                           }
                         });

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

// ---- a host slower than its sync period ----

// Every sync write takes longer than the 20 ms between syncs (a loaded
// machine), while the ROM answers at once: the answer is read in the pass
// the write ends in, and the boot must take it instead of sending the sync
// again into a receive that already holds it.
uint32_t g_slow_syncs = 0;
void slow_sync_write(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  sim::FlashTarget::port_tx(channel, data, size, written);
  if (size <= 4 && (data[0] == 'A' || data[0] == 0x55)) {
    ++g_slow_syncs;
    platform::sleep_ms(25);
  }
}

struct SlowSyncCase {
  const char* name;
  sim::TargetSetup setup;
  uint32_t platform;
  uint32_t code_size;
};

sim::TargetSetup older_rom() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = BootChannel::serial;
  sim::LegacyRomSetup rom;
  rom.platform = 8;
  rom.acknowledge = {0x90, 0x05, 0x2A};
  setup.boot.legacy_rom = rom;
  return setup;
}

class BootSlowSync : public ::testing::TestWithParam<SlowSyncCase> {};

TEST_P(BootSlowSync, TakesTheAnswerThatCameDuringTheWrite) {
  const SlowSyncCase& c = GetParam();
  BootRig rig(c.setup);
  dll_settings().emu_tx = slow_sync_write;  // the rig's port is open: no parameter call
  g_slow_syncs = 0;
  ASSERT_TRUE(rig.boot(image(c.code_size, 1), image(20000, 2), c.platform));
  EXPECT_TRUE(done_ok()) << channel_status_text(kChannel);
  EXPECT_STREQ(channel_status_text(kChannel), "");
  EXPECT_GE(g_slow_syncs, 1u);
}

INSTANTIATE_TEST_SUITE_P(Roms, BootSlowSync,
                         ::testing::Values(SlowSyncCase{"current_rom", booting(BootChannel::serial), 20, 5000},
                                           SlowSyncCase{"older_rom", older_rom(), 8, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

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
