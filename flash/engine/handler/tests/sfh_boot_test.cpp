// A boot job through the handler's job calls against the simulated module
// over the emulated port: the boot sequence, the negotiation, the baud change
// and the set-up requests, with the reports the host sees, and every failure
// ending the job with its text and result 2.
#include "handler_rig.h"

#include "protocol/prot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint8_t kChannel = k270test::HandlerRig::kChannel;
// The successful boots over serial and USB end with the target at this rate, after the baud change
// request has moved it there.
constexpr uint32_t kOpenBaud = k270test::HandlerRig::kOpenBaud;
// This rate goes into the hardware record of each flash file built here. It is separate from
// kOpenBaud, which the port is opened with.
constexpr uint32_t kBootBaud = 115200;

using k270test::booting;
using k270test::Bytes;
using k270test::HandlerRig;
using k270test::image;
using k270test::port_of;
using k270test::request_types;
using sim::BootChannel;
using testing::Contains;
using testing::HasSubstr;

// A reference to the list the test host fills, so back() gives the latest report at the time of
// the check and not at the time of the binding.
std::vector<k270test::HostReport>& g_reports = k270test::host_reports();
std::vector<std::string> texts_of(uint32_t kind) { return k270test::host_texts_of(kind); }

// A flash file with a PSI and an EBL boot file on the given platform.
Bytes flash_file(const Bytes& psi, const Bytes& ebl, uint32_t platform = 20, uint32_t technology = 0) {
  // The pieces must agree with each other: the one memory region starts at 0x1000 with length
  // 0x100, the download data is an image of 0x100 bytes, and the load map names the same start and
  // size. A change to one of the three needs the others changed too.
  k270test::Fls2Image file;
  file.hardware(platform, 0x4000000, kBootBaud, technology);
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  // Item 18 carries the PSI and item 19 the EBL. Swapping the numbers would hand the boot sequence
  // the wrong image at each stage.
  file.injected(18, psi);
  file.injected(19, ebl);
  file.download_data(0, 0, image(0x100, 9));
  file.sec_pack(0, 4, {{0x1000, 0x100, 0x100, 0}});
  file.end();
  return file.bytes;
}

// ---- the boot matrix through the job calls ----

struct MatrixCase {
  const char* name;
  BootChannel channel;
  // Sent by the simulated ROM. Both 0xAA00 and 0xAAAA lead to a good boot, while 0x9911 in the
  // failure table ends the job as a failed self test.
  uint16_t ready_code;
  uint32_t psi_length;
  uint32_t ebl_length;
  // Placed in capability byte 0 of the loader's offer. It also supplies the first number of
  // protocol_text.
  uint8_t protocol;
  uint32_t ebl_major;  // 0xFFFF with protocol 1: the legacy EBL rules
  // The size in bytes expected after negotiation. The target always offers 255, so a smaller
  // figure here comes from the host's side of the bargain.
  uint32_t package_size;
  // Used twice: as the framing the simulated loader speaks and as the type the host must have
  // negotiated. If the two sides disagreed, the requests after the configuration would not be
  // understood.
  uint16_t header_type;
  // The protocol byte, a dot, and the low byte of header_type in decimal: protocol 3 with 0x220
  // gives "3.32", since 0x20 is 32, and protocol 1 with 0x110 gives "1.16".
  const char* protocol_text;
};

// The rows sit on edges. A PSI of 4096 bytes is exactly 64 times 64, and the two legacy rows
// differ by one EBL byte: 109376 still gets 128 KiB packages and type 0x120, while 109377 drops to
// 16 KiB and 0x110.
const MatrixCase kMatrix[] = {
    {"serial_aa00", BootChannel::serial, 0xAA00, 5000, 20000, 1, 10, 128 * 1024, 0x110, "1.16"},
    {"serial_aaaa", BootChannel::serial, 0xAAAA, 5000, 20000, 1, 10, 128 * 1024, 0x110, "1.16"},
    {"usb_psi_multiple_of_64", BootChannel::usb, 0xAA00, 4096, 30000, 1, 10, 128 * 1024, 0x110, "1.16"},
    {"usb_protocol_3", BootChannel::usb, 0xAA00, 3000, 30000, 3, 10, 128 * 1024, 0x220, "3.32"},
    {"usb_legacy_ebl_109376", BootChannel::usb, 0xAA00, 3000, 109376, 1, 0xFFFF, 128 * 1024, 0x120, "1.32"},
    {"usb_legacy_ebl_109377", BootChannel::usb, 0xAA00, 3000, 109377, 1, 0xFFFF, 16 * 1024, 0x110, "1.16"},
};

class HandlerBootMatrix : public ::testing::TestWithParam<MatrixCase> {};

// Each row shapes the simulated target first, then runs a whole boot and checks it from three
// sides: what the target recorded, what the protocol layer negotiated, and what the host was told.
TEST_P(HandlerBootMatrix, BootsNegotiatesAndReadsTheFlash) {
  const MatrixCase& c = GetParam();
  // All changes to the set-up come before the rig is built, because the rig takes it in its
  // constructor.
  sim::TargetSetup setup = booting(c.channel);
  setup.boot.ready_code = c.ready_code;
  setup.boot.ebl_info.caps[0] = c.protocol;
  setup.boot.ebl_info.caps[1] = 255;  // more than the host's 128 KiB
  setup.boot.ebl_info.major = c.ebl_major;
  setup.boot.ebl_info.minor = c.ebl_major;
  setup.wire.kind = c.header_type;  // the loader frames as negotiated from SetProtConf on
  HandlerRig rig(setup);
  // The same port is given twice, so no protocol change request is due. The test with COM2 and
  // COM3 covers the other case.
  ASSERT_EQ(rig.open(port_of(c.channel), port_of(c.channel)), kSfhAccepted) << rig.call_status();
  EXPECT_EQ(std::string(rig.call_status()), "Channel 4 is succesfully opened.");
  const std::string path = rig.write_flash_file(flash_file(image(c.psi_length, 1), image(c.ebl_length, 2)));
  // boot() only tells whether the job was accepted, and its reason is in call_status(). The
  // outcome of the job itself comes from result(), with its reason in status_text().
  ASSERT_TRUE(rig.boot(path)) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rig.status_text(), "");

  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  EXPECT_EQ(rig.target().boot_record().ebl_length, c.ebl_length);
  EXPECT_EQ(PROT_package_size(kChannel), c.package_size);
  EXPECT_EQ(PROT_header_type(kChannel), c.header_type);
  // The whole list is compared, so a missing, extra or reordered request fails the test. The
  // protocol is configured before the baud change, and the flash is read only after both.
  const std::vector<uint16_t> expected = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                          sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};
  EXPECT_EQ(request_types(rig.target()), expected);
  // The host's port follows the target's rate: nothing garbled after the change.
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  EXPECT_EQ(rig.target().target_baud(), kOpenBaud);
  EXPECT_EQ(SFH_record(kChannel)->flash_id, 0x227E0089u);
  EXPECT_EQ(SFH_record(kChannel)->flash_size, 0x01000000u);

  // Contains with a plain string needs a report equal to the entire text, not one that merely
  // includes it. That is why the newline after "Boot process finished" has to be written out
  // below.
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Boot-loader is active"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Boot mode is: 01"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Baud rate set to 921600"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Flash ID is: 227E0089"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Boot process finished\n"));
  // With 128 KiB packages and type 0x110 the expected line reads "Package length is 131072 -
  // protocol: 1.16".
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Package length is " + std::to_string(c.package_size) +
                                              " - protocol: " + c.protocol_text));
  ASSERT_FALSE(g_reports.empty());
  // The completion must be the last report, so anything sent to the host after it would fail here.
  EXPECT_EQ(g_reports.back().kind, HOST_JOB_DONE);
  EXPECT_EQ(g_reports.back().text, "");
}

// The name of the row becomes part of the test name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, HandlerBootMatrix, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- set-up roads off the main one ----

TEST(HandlerBootSetup, ProtocolByteZeroSkipsTheConfigurationRequest) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  setup.boot.ebl_info.caps[0] = 0;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(4000, 1), image(9000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // The list of the matrix without its first entry: the baud change and the flash requests still
  // happen when the protocol is not configured.
  const std::vector<uint16_t> expected = {sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID, sim::T_CFI_INFO_1,
                                          sim::T_CFI_INFO_2};
  EXPECT_EQ(request_types(rig.target()), expected);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
}

TEST(HandlerBootSetup, MipiChannelKeepsItsRateAndReadsTheFlash) {
  sim::TargetSetup setup = booting(BootChannel::mipi22);
  setup.wire.mipi = true;
  setup.wire.alignment = 4;
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open(port_of(BootChannel::mipi22), port_of(BootChannel::mipi22)), kSfhAccepted);
  // With the wire alignment of 4 set above, 4096 bytes fit evenly, but 30001 is 4 times 7500 plus
  // 1, so the EBL ends in an incomplete unit.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(4096, 1), image(30001, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const std::vector<uint16_t> expected = {sim::T_SET_PROT_CONF, sim::T_FLASH_ID, sim::T_CFI_INFO_1,
                                          sim::T_CFI_INFO_2};
  EXPECT_EQ(request_types(rig.target()), expected);
  // HasSubstr makes this cover a report of any rate, where a full text would exclude only one.
  EXPECT_THAT(texts_of(HOST_DETAIL), testing::Not(Contains(HasSubstr("Baud rate set to"))));
}

TEST(HandlerBootSetup, DifferentControlPortChangesTheProtocolAndMovesThere) {
  sim::TargetSetup setup = booting(BootChannel::serial);
  HandlerRig rig(setup);
  ASSERT_EQ(rig.open("COM2", "COM3"), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(4000, 1), image(9000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // last() gives a null pointer when no such request arrived, so the assertion has to come before
  // the payload is read.
  const sim::Exchange* change = rig.target().last(sim::T_CHANGE_PROTOCOL);
  ASSERT_NE(change, nullptr);
  // Extended byte 2 bit 2 on both sides: code 4, sent as code x 65536.
  EXPECT_EQ(change->payload, (Bytes{0, 0, 4, 0}));
  // The move must close the sequence, since the earlier requests are still exchanged on the first
  // port.
  EXPECT_EQ(request_types(rig.target()).back(), sim::T_CHANGE_PROTOCOL);
  EXPECT_TRUE(COMM_port_is_open(kChannel));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Boot process finished\n"));
}

// ---- the host's offer from the library parameters ----

struct OfferCase {
  const char* name;
  uint32_t parameter;  // 5 (skip empty blocks) or 6 (checksum answer)
  intptr_t value;
  size_t byte;
  uint8_t offered;     // the target's offer of that byte
  // The checksum rows show that this is no plain minimum: an offer of 2 becomes 1 when the host
  // asks for 1, but stays 2 when the host has 0. For empty blocks an offer of 1 with a host value
  // of 0 becomes 0.
  uint8_t negotiated;
  const char* using_text;
};

// Byte 2 offered as 2 with byte 4 on USB: the host's 1 makes both 1, a host
// without it leaves the target's offer.
const OfferCase kOffers[] = {
    {"skip_empty_blocks_on", 5, 1, CAP_SKIP_EMPTY_BLOCKS, 1, 1,
     "Using: Faster CRC, Skipping Empty blocks , Skip data CRC , Skip protocol CRC"},
    {"skip_empty_blocks_off", 5, 0, CAP_SKIP_EMPTY_BLOCKS, 1, 0,
     "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC"},
    {"checksum_answer_on", 6, 1, CAP_CHECKSUM_ANSWER, 2, 1,
     "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC"},
    {"checksum_answer_off", 6, 0, CAP_CHECKSUM_ANSWER, 2, 2,
     "Using: Faster CRC, Writing all blocks , Skip data CRC , Skip protocol CRC"},
};

class HostOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(HostOffer, TakesCapabilityBytesTwoAndFiveFromTheParameters) {
  const OfferCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ebl_info.caps[c.byte] = c.offered;
  setup.boot.ebl_info.caps[CAP_UNCONFIRMED_WRITES] = 1;
  HandlerRig rig(setup);
  char status[kStatusTextSize];
  // The parameter is in place before the channel is opened and booted, because the host's offer is
  // used during the boot's negotiation.
  ASSERT_EQ(PARAM_set(c.parameter, c.value, status), 0);
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(5000, 1), image(20000, 2)))));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // For the two checksum rows this is the deciding check: their "Using:" texts are identical and
  // only the negotiated byte tells them apart.
  EXPECT_EQ(negotiated_capabilities(kChannel)[c.byte], c.negotiated);
  EXPECT_THAT(texts_of(HOST_INFO), Contains(c.using_text));
}

INSTANTIATE_TEST_SUITE_P(Parameters, HostOffer, ::testing::ValuesIn(kOffers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures: each ends the job with result 2 and its text ----

struct FailureCase {
  const char* name;
  // Applied to the set-up before the rig exists, whereas loader faults are added to the live
  // target afterwards. Both are plain function pointers, so the lambdas in the table cannot
  // capture anything.
  void (*rom)(sim::TargetSetup&);        // null: a good boot ROM
  void (*loader)(sim::FlashTarget&);     // null: a good loader
  bool special_option;
  const char* text;  // null: the lower layer's text, as long as there is one
};

// The first five rows fail before the loader receives a request. The last two let the boot ROM
// part succeed and silence the loader, at its first request or at T_CFI_INFO_1.
const FailureCase kFailures[] = {
    {"psi_checksum", [](sim::TargetSetup& s) { s.boot.psi_answer_override = 0x02; }, nullptr, false,
     "Ebl loader Checksum error."},
    {"ebl_answer", [](sim::TargetSetup& s) { s.boot.ebl_answer_override = 0xA4; }, nullptr, false,
     "Ebl Checksum error."},
    {"self_test", [](sim::TargetSetup& s) { s.boot.ready_code = 0x9911; }, nullptr, false, "RPSI Self test failed"},
    {"silent_rom", [](sim::TargetSetup& s) { s.boot.silent_at = sim::BootStep::sync; }, nullptr, false,
     "Rx timeout while booting"},
    {"special_option_without_extended_capabilities", [](sim::TargetSetup& s) { s.boot.ebl_info.caps[6] = 0; },
     nullptr, true, "Option [PreCheck] is not supported - process aborted"},
    {"silent_loader_at_configuration", nullptr, [](sim::FlashTarget& t) { t.add_fault(sim::Fault::silence(0)); },
     false, nullptr},
    {"silent_loader_at_cfi", nullptr,
     [](sim::FlashTarget& t) { t.add_fault(sim::Fault::silence(0).on(sim::T_CFI_INFO_1)); }, false, nullptr},
};

class HandlerBootFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HandlerBootFailure, EndsTheJobWithItsText) {
  const FailureCase& c = GetParam();
  sim::TargetSetup setup = booting(BootChannel::usb);
  if (c.rom != nullptr) c.rom(setup);
  HandlerRig rig(setup);
  if (c.loader != nullptr) c.loader(rig.target());
  if (c.special_option) {
    char status[kStatusTextSize];
    // Turns on the option that the row's target lacks, as its capability byte 6 is 0. The boot
    // must then abort instead of going on without the option.
    PARAM_set(32, 1, status);
  }
  ASSERT_EQ(rig.open(port_of(BootChannel::usb), port_of(BootChannel::usb)), kSfhAccepted);
  // The job is still accepted with the fault in place. The failure shows only in the result, not
  // in the call that starts the job.
  ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(5000, 1), image(20000, 2)))));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  const std::string text = rig.status_text();
  if (c.text != nullptr) {
    EXPECT_EQ(text, c.text);
  } else {
    EXPECT_NE(text, "");
  }
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().kind, HOST_ERROR);
  // The host must get the same text as the status, so the two ways of learning the reason cannot
  // drift apart.
  EXPECT_EQ(g_reports.back().text, text);
  EXPECT_THAT(texts_of(HOST_DETAIL), testing::Not(Contains("Boot process finished\n")));
  // A row without a loader fault has to stop before the first request, so the target's request
  // list must be empty. Loader faults are left out because requests do reach the loader there.
  if (c.loader == nullptr) {
    EXPECT_EQ(request_types(rig.target()), std::vector<uint16_t>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, HandlerBootFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Platforms the boot sequence does not support end the job with the
// handler's own text, not the boot layer's.
TEST(HandlerBootPlatform, AnUnsupportedPlatformEndsWithErrorDuringBoot) {
  // Each platform gets a new rig, so nothing recorded for one can satisfy the checks for the next.
  // The trace names the platform in a failure message.
  for (uint32_t platform : {0u, 3u, 4u, 36u}) {
    SCOPED_TRACE(platform);
    HandlerRig rig(booting(BootChannel::serial));
    ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
    ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(image(5000, 1), image(20000, 2), platform))));
    EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
    EXPECT_EQ(rig.status_text(), "Error during boot");
    // No synchronising byte was received, which shows that the platform is refused before the boot
    // talks to the module.
    EXPECT_TRUE(rig.target().boot_record().sync_bytes.empty());
  }
}

}  // namespace

namespace {

// The older platforms boot through the same job on their ROM road, then the
// loader is set up as on the current one.
TEST(HandlerBootLegacy, OlderPlatformsBootThroughTheirRomRoad) {
  struct Case {
    uint8_t platform;
    Bytes acknowledge;  // not secure
  };
  // The acknowledgements have different lengths, none, three and five bytes, so the host has to
  // expect the one that belongs to the platform.
  const Case cases[] = {{1, {}}, {8, {0x90, 0x05, 0x2A}}, {13, {0x90, 0x05, 0x2A, 0x01, 0x02}}};
  for (const Case& c : cases) {
    // The cast makes the trace print a number, as an eight-bit value would be streamed as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.platform));
    sim::TargetSetup setup = booting(BootChannel::serial);
    sim::LegacyRomSetup rom;
    rom.platform = c.platform;
    rom.acknowledge = c.acknowledge;
    setup.boot.legacy_rom = rom;
    HandlerRig rig(setup);
    ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
    const Bytes code = image(200, 1);
    ASSERT_TRUE(rig.boot(rig.write_flash_file(flash_file(code, image(9000, 2), c.platform))));
    ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
    // What the flash file holds as the PSI is what the older ROM receives as boot code, and it
    // must arrive byte for byte.
    EXPECT_EQ(rig.target().legacy_rom()->record().boot_code, code);
    EXPECT_TRUE(rig.target().legacy_rom()->record().ebl_checksum_ok);
    const std::vector<uint16_t> expected = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                            sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};
    EXPECT_EQ(request_types(rig.target()), expected);
    EXPECT_EQ(rig.target().garbled_bytes(), 0u);
    EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Boot process finished\n"));
  }
}

}  // namespace
