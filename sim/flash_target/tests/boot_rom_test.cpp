// The module's boot side driven with the bytes a host puts on the wire.
#include "host_side.h"

#include <gtest/gtest.h>

namespace {

using namespace hostside;
using sim::BootChannel;
using sim::BootStep;

// Every other field keeps its default. On USB, platform 20 with chip 22 syncs on two bytes, reads
// a four-byte PSI header and answers the PSI with two bytes; tests that take these defaults count
// on those sizes.
sim::TargetSetup booting(BootChannel channel, uint8_t platform = 20, uint8_t chip = 22) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.platform = platform;
  setup.boot.chip_id = chip;
  return setup;
}

// Builds the expected information from the same setup the module runs with. The first byte, 26, is
// the number of bytes that follow it.
Bytes info27(const sim::BootSetup& b) {
  Bytes info = {26, b.chip_id, b.version, b.boot_config, b.security_level, b.flash_status, b.customer_config,
                b.num_x, b.num_y};
  for (uint32_t word : b.serial) info = cat({info, le(word, 4)});
  // Three serial words bring the content to 9 + 12 = 21 bytes, and zeros fill the rest.
  info.resize(27, 0);
  return info;
}

// ---- sync, acknowledge and target information ----

struct SyncCase {
  const char* name;
  BootChannel channel;
  uint8_t platform;
  // Negative when the module sends no acknowledge; an int, because a byte has no value to spare
  // for that.
  int ack;
  Bytes sync;               // what the host sends
  size_t answer_size;       // acknowledge plus information
};

// The sizes are written as acknowledge plus information, so the row without an acknowledge has 27
// alone. Platform 29 appears with both 59 and 27 bytes: the acknowledge value goes with the length
// of the information.
const SyncCase kSyncCases[] = {
    {"serial_at", BootChannel::serial, 10, 0xF0, text("AT"), 1 + 23},
    {"usb_two_byte_platform", BootChannel::usb, 20, 0xF1, text("AT"), 1 + 27},
    {"usb_four_byte", BootChannel::usb, 29, 0xF2, text("ATAT"), 1 + 59},
    {"usb_platform_12_short_info", BootChannel::usb, 12, 0xF1, text("ATAT"), 1 + 11},
    {"info_without_acknowledge", BootChannel::usb, 29, -1, text("ATAT"), 27},
    {"mipi_reversed_words", BootChannel::mipi22, 29, 0xF1, text("TATA"), 1 + 27},
};

class BootSync : public ::testing::TestWithParam<SyncCase> {};

// Checks the acknowledge, then the information as far as info27 describes it, and last that the
// module recorded the sync.
TEST_P(BootSync, AnswersTheSyncOfItsChannel) {
  const SyncCase& c = GetParam();
  sim::TargetSetup setup = booting(c.channel, c.platform);
  setup.boot.ack = c.ack;
  Port port(setup);
  // Noise before the sync is passed over.
  port.send({0x00, 0x13});
  port.send(c.sync);
  Bytes answer = port.read_all();
  // Stops the test on a wrong size, since the swaps and iterators below index the answer without
  // further checks.
  ASSERT_EQ(answer.size(), c.answer_size);
  if (c.channel == BootChannel::mipi22) {
    // This channel sends each four-byte word reversed, so the words are turned back before the
    // comparison. The row's 28 bytes make seven whole words.
    for (size_t i = 0; i < answer.size(); i += 4) {
      std::swap(answer[i], answer[i + 3]);
      std::swap(answer[i + 1], answer[i + 2]);
    }
  }
  size_t at = 0;
  if (c.ack >= 0) {
    EXPECT_EQ(answer[at], c.ack);
    ++at;
  }
  const Bytes info = info27(setup.boot);
  // The 59-byte form is compared in its first 27 bytes and the 11-byte form in its 11.
  const size_t compared = std::min<size_t>(27, answer.size() - at);
  EXPECT_EQ(Bytes(answer.begin() + at, answer.begin() + at + compared), Bytes(info.begin(), info.begin() + compared));
  EXPECT_TRUE(port.target().boot_record().synchronised);
}

INSTANTIATE_TEST_SUITE_P(Channels, BootSync, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On MIPI the sync travels word-reversed, as TATA, so the plain ATAT must leave the module waiting
// and unsynchronised.
TEST(BootSyncForm, MipiRomIgnoresAnUnreversedSync) {
  Port port(booting(BootChannel::mipi32, 29));
  port.send(text("ATAT"));
  EXPECT_TRUE(port.read_all().empty());
  EXPECT_FALSE(port.target().boot_record().synchronised);
}

// Half a sync gets no answer but is not forgotten: the second AT joins the first to make ATAT.
TEST(BootSyncForm, UsbRomOfAFourBytePlatformWaitsForTheWholeSync) {
  Port port(booting(BootChannel::usb, 29));
  port.send(text("AT"));
  EXPECT_TRUE(port.read_all().empty());
  port.send(text("AT"));  // the repetition after the step timer completes it
  EXPECT_EQ(port.read_all().size(), 28u);
}

// The test sends nothing before the first read. The 60 bytes are one leading byte and 59 of
// information, of which the first 27 are compared.
TEST(BootSyncForm, PcieModuleSendsSixtyBytesUnasked) {
  sim::TargetSetup setup = booting(BootChannel::pcie, 29);
  // With no header on the wire, the module can learn the PSI's length only from the setup.
  setup.boot.pcie_psi_length = 8;
  Port port(setup);
  const Bytes hello = port.read_all();
  ASSERT_EQ(hello.size(), 60u);
  EXPECT_EQ(Bytes(hello.begin() + 1, hello.begin() + 28), info27(setup.boot));
  // No header on PCIe: the PSI and its XOR follow at once.
  const Bytes psi = image(8, 3);
  port.send(cat({psi, {xor_of(psi)}}));
  EXPECT_EQ(port.read_all(), cat({Bytes{0x01, 0x00}, {0x00, 0xAA}}));
}

TEST(BootSyncForm, ShortTargetInformationFault) {
  sim::TargetSetup setup = booting(BootChannel::usb, 20);
  setup.boot.info_short_by = 5;
  Port port(setup);
  port.send(text("AT"));
  // One acknowledge byte and 27 of information make 28; the fault takes 5 from the end, which
  // leaves 23.
  EXPECT_EQ(port.read_all().size(), 28u - 5);
}

// ---- PSI header, XOR and answer ----

struct PsiCase {
  const char* name;
  BootChannel channel;
  uint8_t platform;
  uint8_t chip;
  uint8_t version;
  // Starts with 0x30, then the length with its low byte first; the four-byte forms add one more
  // byte, 0 or 0xFF.
  Bytes header;       // for a 100-byte PSI
  size_t answer_size;
};

// The rows for chip 81 sit on both sides of a limit: version 146 still reads three header bytes,
// 147 reads four. The header's form and the answer's size vary separately, so each row states
// both.
const PsiCase kPsiCases[] = {
    {"old_platform_three_bytes", BootChannel::usb, 10, 50, 1, {0x30, 100, 0}, 1},
    {"new_platform_four_bytes", BootChannel::usb, 20, 50, 1, {0x30, 100, 0, 0}, 1},
    {"newer_chip_four_bytes_two_byte_answer", BootChannel::usb, 10, 94, 1, {0x30, 100, 0, 0}, 2},
    {"chip_version_97_ends_in_ff", BootChannel::usb, 20, 25, 97, {0x30, 100, 0, 0xFF}, 2},
    {"chip_81_old_version_three_bytes", BootChannel::usb, 20, 81, 146, {0x30, 100, 0}, 1},
    {"chip_81_new_version_four_bytes", BootChannel::usb, 20, 81, 147, {0x30, 100, 0, 0}, 1},
    {"platform_12_two_byte_answer", BootChannel::usb, 12, 50, 1, {0x30, 100, 0}, 2},
};

class PsiLoad : public ::testing::TestWithParam<PsiCase> {};

// Only a module that reads exactly the right header length finds the XOR in its place: one byte
// too many or too few would shift the image against its checksum.
TEST_P(PsiLoad, ReadsTheHeaderFormOfItsChipAndAnswers) {
  const PsiCase& c = GetParam();
  sim::TargetSetup setup = booting(c.channel, c.platform, c.chip);
  setup.boot.version = c.version;
  setup.boot.serial = {0, 0, 0};
  Port port(setup);
  // Four bytes serve every row, since platform 12 is synchronised with ATAT above and the shorter
  // syncs tolerate the repetition.
  port.send(text("ATAT"));
  port.read_all();
  const Bytes psi = image(100, 9);
  port.send(cat({c.header, psi, {xor_of(psi)}}));
  // The answer is 0x01 filled up with zeros to the row's size; the default ready code 0xAA00
  // follows it, low byte first.
  Bytes expected(c.answer_size, 0);
  expected[0] = 0x01;
  EXPECT_EQ(port.read_all(), cat({expected, {0x00, 0xAA}}));
  EXPECT_EQ(port.target().boot_record().psi_length, 100u);
  EXPECT_EQ(port.target().boot_record().psi_header, c.header);
}

INSTANTIATE_TEST_SUITE_P(Forms, PsiLoad, ::testing::ValuesIn(kPsiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The port is made in synced and not in SetUp, because each test changes the setup first. Until
// synced has run, port_ is null and send_psi must not be called.
class BootFixture : public ::testing::Test {
 protected:
  // Brings a USB module of platform 20 (4-byte header) past the sync.
  void synced(sim::TargetSetup setup) {
    port_ = std::make_unique<Port>(setup);
    port_->send(text("AT"));
    // Takes the acknowledge and information away, so that the next read holds the PSI's answer
    // alone.
    port_->read_all();
  }
  // The checksum is a parameter so that a test can send a wrong one. A PSI of 64 bytes gets the
  // header 30 40 00 00.
  void send_psi(const Bytes& psi, uint8_t checksum) {
    port_->send(cat({{0x30}, le(static_cast<uint32_t>(psi.size()), 3), psi, {checksum}}));
  }
  std::unique_ptr<Port> port_;
};

// A refused PSI ends the boot: the same image with its correct XOR, sent next, gets no answer.
TEST_F(BootFixture, PsiWithAWrongXorIsRefusedAndTheRomFallsSilent) {
  synced(booting(BootChannel::usb));
  const Bytes psi = image(64, 1);
  send_psi(psi, static_cast<uint8_t>(xor_of(psi) ^ 1));
  EXPECT_EQ(port_->read_all(), (Bytes{0xEF, 0x00}));
  EXPECT_FALSE(port_->target().boot_record().psi_checksum_ok);
  send_psi(psi, xor_of(psi));
  EXPECT_TRUE(port_->read_all().empty());
}

TEST_F(BootFixture, PsiOfSixtyFourMultipleArrivesWithFourMoreBytes) {
  synced(booting(BootChannel::usb));
  Bytes psi = image(16384, 5);
  psi.resize(16388, 0);  // the host's four extra bytes count in length and XOR
  // The zeros leave the XOR as it was, but the header now carries 16388 (04 40 00) and the module
  // must take that many bytes.
  send_psi(psi, xor_of(psi));
  EXPECT_EQ(port_->read_all(), (Bytes{0x01, 0x00, 0x00, 0xAA}));
  EXPECT_EQ(port_->target().boot_record().psi_length, 16388u);
}

// Answer 0x0B skips the ready code and the whole EBL load: the 76 bytes of EBL information come
// right after the two answer bytes, and the module is in loader mode at once.
TEST_F(BootFixture, PsiAnswerThatTheEblRunsAlreadySendsTheEblInformation) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.psi_answer = 0x0B;
  synced(setup);
  const Bytes psi = image(10, 1);
  send_psi(psi, xor_of(psi));
  const Bytes answer = port_->read_all();
  ASSERT_EQ(answer.size(), 2u + 76);
  EXPECT_EQ(Bytes(answer.begin() + 2, answer.end()), setup.boot.ebl_info.bytes());
  EXPECT_EQ(port_->target().mode(), sim::FlashTarget::Mode::loader);
}

// ---- ready codes ----

struct ReadyCase {
  const char* name;
  // Travels low byte first, so 0xCD00 is expected as 00 CD.
  uint16_t code;
  Bytes after_psi;  // PSI answer, ready code and what follows
};

// Only the memory test report is longer than four bytes: its code is followed by four words of
// four bytes, 20 bytes with the PSI answer.
const ReadyCase kReadyCases[] = {
    {"four_byte_length", 0xAA00, {0x01, 0x00, 0x00, 0xAA}},
    {"two_byte_length", 0xAAAA, {0x01, 0x00, 0xAA, 0xAA}},
    {"command_mode", 0xCD00, {0x01, 0x00, 0x00, 0xCD}},
    {"core_dump_waiting", 0xDD01, {0x01, 0x00, 0x01, 0xDD}},
    {"self_test_failed", 0x9911, {0x01, 0x00, 0x11, 0x99}},
    {"memory_test_report", 0xEE00,
     cat({{0x01, 0x00, 0x00, 0xEE}, le(0x1001, 4), le(0x80001000, 4), le(0x55AA55AA, 4), le(0x55AA54AA, 4)})},
};

class ReadyCode : public BootFixture, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyCode, FollowsThePsiAnswer) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ready_code = GetParam().code;
  // Set for every row, yet expected on the wire only after code 0xEE00; the other rows show that
  // it stays out of their answers.
  setup.boot.psi_error = {0x1001, 0x80001000, 0x55AA55AA, 0x55AA54AA};
  synced(setup);
  const Bytes psi = image(32, 2);
  send_psi(psi, xor_of(psi));
  EXPECT_EQ(port_->read_all(), GetParam().after_psi);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReadyCode, ::testing::ValuesIn(kReadyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EBL load ----

TEST_F(BootFixture, EblWithFourByteLengthHandshakeXorAndInformation) {
  synced(booting(BootChannel::usb));
  const Bytes psi = image(32, 2);
  send_psi(psi, xor_of(psi));
  port_->read_all();
  // 70000 does not fit in 16 bits, so a module that read a two-byte length would take the wrong
  // number of bytes.
  const Bytes ebl = image(70000, 4);
  port_->send(le(70000, 4));
  EXPECT_EQ(port_->read_all(), (Bytes{0xCC, 0xCC}));
  port_->send(cat({ebl, {xor_of(ebl)}}));
  const Bytes answer = port_->read_all();
  ASSERT_EQ(answer.size(), 2u + 76);
  // 0xA5 in the second byte means the EBL was accepted; the first byte is left unchecked here.
  EXPECT_EQ(answer[1], 0xA5);
  EXPECT_EQ(Bytes(answer.begin() + 2, answer.end()), sim::EblInfo().bytes());
  EXPECT_EQ(port_->target().boot_record().ebl_length, 70000u);
  EXPECT_EQ(port_->target().mode(), sim::FlashTarget::Mode::loader);
}

// The ready code decides how the EBL's length is read. After 0xAAAA the handshake must come on two
// bytes, 2C 01 for 300, with no wait for two more.
TEST_F(BootFixture, EblWithTwoByteLengthAfterReadyCodeAAAA) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.ready_code = 0xAAAA;
  synced(setup);
  const Bytes psi = image(32, 2);
  send_psi(psi, xor_of(psi));
  port_->read_all();
  const Bytes ebl = image(300, 4);
  port_->send(le(300, 2));
  EXPECT_EQ(port_->read_all(), (Bytes{0xCC, 0xCC}));
  port_->send(cat({ebl, {xor_of(ebl)}}));
  EXPECT_EQ(port_->read_all().size(), 78u);
  EXPECT_EQ(port_->target().boot_record().ebl_header, le(300, 2));
}

// The refusal is two bytes with no EBL information behind them, and the module is silent
// afterwards instead of entering the loader.
TEST_F(BootFixture, EblWithAWrongXorIsAnsweredWithoutA5) {
  synced(booting(BootChannel::usb));
  const Bytes psi = image(32, 2);
  send_psi(psi, xor_of(psi));
  port_->read_all();
  const Bytes ebl = image(500, 4);
  port_->send(cat({le(500, 4)}));
  port_->read_all();
  port_->send(cat({ebl, {static_cast<uint8_t>(xor_of(ebl) ^ 0x80)}}));
  const Bytes answer = port_->read_all();
  ASSERT_EQ(answer.size(), 2u);
  // Pins only that the byte is not the accepting one, so the module's own refusal value may
  // change.
  EXPECT_NE(answer[1], 0xA5);
  EXPECT_EQ(port_->target().mode(), sim::FlashTarget::Mode::silent);
}

// The MIPI forms: 4-byte PSI header, 8-byte PSI answer, payload aligned to
// four, and on 0x32 a 4-byte length before every answer and a 12-byte EBL header.
TEST(BootMipi, Mipi32RunsTheWideForms) {
  Port port(booting(BootChannel::mipi32, 29, 50));
  port.send(text("TATA"));
  EXPECT_EQ(port.read_all().size(), 28u);
  const Bytes psi = image(10, 6);  // 10 + 10 mod 4 = 12 bytes go out
  // The header still gives the true length, 10; the two fill bytes follow the image, and the XOR
  // byte is widened to a word.
  port.send(cat({{0x30, 10, 0, 0}, psi, {0, 0}, {xor_of(psi), 0, 0, 0}}));
  // The PSI answer comes without a length in front, while the ready code after it is announced by
  // a word of 2.
  EXPECT_EQ(port.read_all(), cat({{0x01, 0, 0, 0, 0, 0, 0, 0}, le(2, 4), {0x00, 0xAA}}));
  const Bytes ebl = image(6, 8);
  // Three words: 12, the EBL's own length 6, and the bytes still to come, which are 6 of image, 2
  // of fill and 4 of XOR.
  port.send(cat({le(12, 4), le(6, 4), le(6 + 2 + 4, 4)}));
  EXPECT_EQ(port.read_all(), cat({le(2, 4), {0xCC, 0xCC}}));
  port.send(cat({ebl, {0, 0}, le(xor_of(ebl), 4)}));
  const Bytes answer = port.read_all();
  // A length word and the two answer bytes make 6; a second length word and the 76 bytes of
  // information make 80.
  ASSERT_EQ(answer.size(), 6u + 80);
  EXPECT_EQ(answer[5], 0xA5);
  EXPECT_EQ(Bytes(answer.begin() + 6, answer.begin() + 10), le(76, 4));
  EXPECT_TRUE(port.target().boot_record().ebl_header_ok);
  // The boot channel also settles the loader's framing: later frames carry the MIPI prefix and are
  // padded by an alignment of 4.
  EXPECT_TRUE(port.target().wire().mipi);
  EXPECT_EQ(port.target().wire().alignment, 4u);
}

// Shares the wide PSI answer and the four-byte XOR with mipi32, but has no length words before the
// answers and takes the EBL's length as one plain word. The 8-byte images need no fill.
TEST(BootMipi, Mipi22KeepsTwoByteAnswersAnd76ByteInformation) {
  Port port(booting(BootChannel::mipi22, 29, 50));
  port.send(text("TATA"));
  port.read_all();
  const Bytes psi = image(8, 6);
  port.send(cat({{0x30, 8, 0, 0}, psi, {xor_of(psi), 0, 0, 0}}));
  EXPECT_EQ(port.read_all(), cat({{0x01, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0xAA}}));
  const Bytes ebl = image(8, 8);
  port.send(le(8, 4));
  EXPECT_EQ(port.read_all(), (Bytes{0xCC, 0xCC}));
  port.send(cat({ebl, le(xor_of(ebl), 4)}));
  EXPECT_EQ(port.read_all().size(), 2u + 76);
  EXPECT_FALSE(port.target().wire().mipi);
}

// ---- RPSI command mode ----

class RpsiFixture : public BootFixture {
 protected:
  // Takes the setup by value and sets the ready code itself, so callers only choose the rest. A
  // failed ASSERT here leaves this helper alone; the calling test runs on.
  void command_mode(sim::TargetSetup setup) {
    setup.boot.ready_code = 0xCD00;
    synced(setup);
    const Bytes psi = image(32, 2);
    send_psi(psi, xor_of(psi));
    ASSERT_EQ(port_->read_all(), (Bytes{0x01, 0x00, 0x00, 0xCD}));
  }
};

struct RpsiCase {
  const char* name;
  Bytes command;
  Bytes response;
};

// Most responses are packets whose second value is the result: 0 for done, 2 for an unknown
// command, 3 for a wrong check word. Commands 2 and 9 are answered with the bare ready code
// instead.
const RpsiCase kRpsiCases[] = {
    {"baud_rate_set", rpsi(921600, 1), rpsi(0, 0)},
    {"switch_to_usb", rpsi(2, 8), rpsi(0, 0)},
    {"confirm_running_goes_on_to_ebl", rpsi(0, 7), rpsi(0, 4)},
    {"unknown_command", rpsi(0, 99), rpsi(0, 2)},
    {"command_with_bad_check", rpsi(921600, 1, 0x0100), rpsi(0, 3)},
    {"ebl_start_answers_with_ready_code", rpsi(0, 2), {0x00, 0xAA}},
    {"certificate_start_answers_with_ready_code", rpsi(0, 9), {0x00, 0xAA}},
};

class Rpsi : public RpsiFixture, public ::testing::WithParamInterface<RpsiCase> {};

TEST_P(Rpsi, AnswersTheCommand) {
  command_mode(booting(BootChannel::usb));
  port_->send(GetParam().command);
  EXPECT_EQ(port_->read_all(), GetParam().response);
}

INSTANTIATE_TEST_SUITE_P(Commands, Rpsi, ::testing::ValuesIn(kRpsiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Index 0 spoils the first response. Its first six bytes must still be the zeros of a good answer,
// so the difference lies in the two-byte check word at the end.
TEST_F(RpsiFixture, ResponseWithAWrongCheckWordFault) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.rpsi.bad_check_at = 0;
  command_mode(setup);
  port_->send(rpsi(921600, 1));
  const Bytes response = port_->read_all();
  ASSERT_EQ(response.size(), 8u);
  EXPECT_NE(response, rpsi(0, 0));
  EXPECT_EQ(Bytes(response.begin(), response.begin() + 6), Bytes(6, 0));
}

// The first value of the packet counts the data in both directions: 4 for the bytes the host sends
// along, 3 for the new ones that come back after a zero word.
TEST_F(RpsiFixture, MrcTrainingTakesTheDataAndSendsNewOnes) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.rpsi.mrc = 5;
  setup.boot.rpsi.mrc_data = {9, 8, 7};
  command_mode(setup);
  port_->send(cat({rpsi(4, 32), {1, 2, 3, 4}}));
  EXPECT_EQ(port_->read_all(), cat({rpsi(3, 5), le(0, 4), {9, 8, 7}}));
  EXPECT_EQ(port_->target().boot_record().mrc_data, (Bytes{1, 2, 3, 4}));
}

TEST_F(RpsiFixture, ConfirmedSystemSoftwareTakesNoEbl) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.rpsi.confirm = 0;
  command_mode(setup);
  port_->send(rpsi(0, 7));
  EXPECT_EQ(port_->read_all(), rpsi(0, 0));
  // In ordinary command mode this command brings the ready code; once the system software is
  // confirmed it must bring nothing.
  port_->send(rpsi(0, 2));
  EXPECT_TRUE(port_->read_all().empty());
  EXPECT_TRUE(port_->target().boot_record().system_running);
}

// ---- skip-PSI and speed-up on serial ----

TEST(BootSerial, SkipPsiAfterF1ThenConfirmTheRunningSoftware) {
  // Acknowledge 0xF1 lets the host ask to go on without sending a PSI. The RPSI command at the end
  // proves that the module reached command mode that way.
  sim::TargetSetup setup = booting(BootChannel::serial, 20);
  setup.boot.ack = 0xF1;
  Port port(setup);
  port.send(text("AT"));
  EXPECT_EQ(port.read_all().size(), 28u);
  port.send(text("ATAT"));  // repetitions the host sent before it read the answer
  port.send({0x20, 0x03});
  EXPECT_EQ(port.read_all(), (Bytes{0x01, 0xDD}));
  EXPECT_EQ(port.target().boot_record().skip_psi_request, (Bytes{0x20, 0x03}));
  port.send(rpsi(0, 7));
  EXPECT_EQ(port.read_all(), rpsi(0, 4));
}

// Only the first answer byte tells refusal from success, since 0xDD follows in both cases. After
// the refusal the module is silent.
TEST(BootSerial, SkipPsiRefusedByTheRom) {
  sim::TargetSetup setup = booting(BootChannel::serial, 20);
  setup.boot.ack = 0xF2;
  setup.boot.skip_psi_answer = 0x33;
  Port port(setup);
  port.send(text("AT"));
  port.read_all();
  port.send({0x20, 0x00});
  EXPECT_EQ(port.read_all(), (Bytes{0x33, 0xDD}));
  EXPECT_EQ(port.target().mode(), sim::FlashTarget::Mode::silent);
}

// The order matters: 0xAA is read at the old rate, and only then does the host change its own. The
// clean answer to 0x10 shows that both ends meet at 460800.
TEST(BootSerial, SpeedUpSwitchesTheRomsRate) {
  sim::TargetSetup setup = booting(BootChannel::serial, 20);
  setup.boot.ack = 0xF0;
  setup.boot.boot_config = 21;
  setup.boot.speed_up_baud = 460800;
  Port port(setup);
  port.set_baud(115200);
  port.send(text("AT"));
  port.read_all();
  port.send({0x40});
  EXPECT_EQ(port.read_all(), (Bytes{0xAA}));
  EXPECT_EQ(port.target().bauds(), (std::vector<uint32_t>{460800}));
  port.set_baud(460800);
  port.send({0x10});
  EXPECT_EQ(port.read_all(), (Bytes{0x10}));
}

// Bytes sent at a rate the module is not listening at arrive as garbage.
TEST(BootSerial, MissedRateChangeGarblesBothWays) {
  sim::TargetSetup setup = booting(BootChannel::serial, 20);
  setup.boot.ack = 0xF0;
  setup.boot.speed_up_baud = 921600;
  Port port(setup);
  port.set_baud(115200);
  port.send(text("AT"));
  port.read_all();
  port.send({0x40});
  EXPECT_EQ(port.read_all(), (Bytes{0xAA}));
  port.send({0x10});  // the host forgot to follow
  const Bytes answer = port.read_all();
  // Garbage has no fixed form, so the test asks only that the clean echo is absent and that the
  // module counted garbled bytes.
  EXPECT_NE(answer, (Bytes{0x10}));
  EXPECT_GT(port.target().garbled_bytes(), 0u);
}

// ---- silence at each step ----

struct SilenceCase {
  const char* name;
  BootStep step;
  // Also the index of the first step whose answer is cut short or missing.
  size_t answered_steps;  // host steps below that still get their answer
};

// Two pairs share a number because one host step brings both parts: the PSI answer with the ready
// code, and the EBL answer with the EBL information.
const SilenceCase kSilenceCases[] = {
    {"sync", BootStep::sync, 0},
    {"psi_answer", BootStep::psi_answer, 1},
    {"ready_code", BootStep::ready_code, 1},
    {"ebl_handshake", BootStep::ebl_handshake, 2},
    {"ebl_answer", BootStep::ebl_answer, 3},
    {"ebl_info", BootStep::ebl_info, 3},
};

class BootSilence : public ::testing::TestWithParam<SilenceCase> {};

// The host goes on sending every step after the silence begins, so the test also catches a module
// that wakes up again later.
TEST_P(BootSilence, NothingComesFromTheStepOn) {
  sim::TargetSetup setup = booting(BootChannel::usb);
  setup.boot.silent_at = GetParam().step;
  Port port(setup);
  const Bytes psi = image(40, 1);
  const Bytes ebl = image(90, 2);
  const Bytes steps[] = {text("AT"), cat({{0x30}, le(40, 3), psi, {xor_of(psi)}}), le(90, 4),
                         cat({ebl, {xor_of(ebl)}})};
  std::vector<size_t> sizes;
  for (const Bytes& step : steps) {
    port.send(step);
    sizes.push_back(port.read_all().size());
  }
  // The sizes of an undisturbed boot: 1 + 27 for the sync, 2 + 2 for PSI answer and ready code, 2
  // for the handshake, 2 + 76 for the EBL.
  const std::vector<size_t> full = {28, 4, 2, 2 + 76};
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i < GetParam().answered_steps) {
      EXPECT_EQ(sizes[i], full[i]) << "step " << i;
    } else if (i == GetParam().answered_steps) {
      // Less than full, not zero: with silence at the ready code, the two bytes of the PSI answer
      // may still arrive.
      EXPECT_LT(sizes[i], full[i]) << "step " << i;
    } else {
      EXPECT_EQ(sizes[i], 0u) << "step " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, BootSilence, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace hostside;

// ---- scripted answers for the host's fault table ----

struct FaultCase {
  const char* name;
  // A plain function pointer is enough, because the lambdas in the table capture nothing.
  void (*arrange)(sim::BootSetup&);
  // Counts from 0: sync, PSI, EBL length, EBL image.
  size_t step;     // host step whose answer is spoilt
  Bytes expected;  // that answer
};

// In the row for 0xA4 the leading 0x00 only holds the place; the test puts the EBL's XOR there
// before it compares.
const FaultCase kFaultCases[] = {
    {"psi_answer_despite_good_xor", [](sim::BootSetup& b) { b.psi_answer_override = 0x02; }, 1, {0x02, 0x00}},
    {"handshake_second_byte", [](sim::BootSetup& b) { b.ebl_handshake_override = 0x0C; }, 2, {0xCC, 0x0C}},
    {"ebl_answer_a4", [](sim::BootSetup& b) { b.ebl_answer_override = 0xA4; }, 3, {0x00, 0xA4}},
    {"unexpected_ready_code", [](sim::BootSetup& b) { b.ready_code = 0x1234; }, 1, {0x01, 0x00, 0x34, 0x12}},
};

class BootFault : public ::testing::TestWithParam<FaultCase> {};

// Runs the boot up to the spoilt answer, compares that one, and expects the module to be silent
// from then on although the host sent correct data.
TEST_P(BootFault, SpoilsOneAnswerAndStopsTheBoot) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  GetParam().arrange(setup.boot);
  Port port(setup);
  const Bytes psi = image(40, 1);
  Bytes ebl = image(90, 2);
  const Bytes steps[] = {text("AT"), cat({{0x30}, le(40, 3), psi, {xor_of(psi)}}), le(90, 4),
                         cat({ebl, {xor_of(ebl)}})};
  for (size_t i = 0; i <= GetParam().step; ++i) {
    port.send(steps[i]);
    const Bytes answer = port.read_all();
    // Earlier answers are read but not compared; reading them keeps their bytes out of the spoilt
    // one.
    if (i < GetParam().step) continue;
    Bytes expected = GetParam().expected;
    if (GetParam().step == 3) expected[0] = xor_of(ebl);  // the A5 answer's first byte echoes the XOR
    EXPECT_EQ(answer, expected);
  }
  EXPECT_EQ(port.target().mode(), sim::FlashTarget::Mode::silent);
}

INSTANTIATE_TEST_SUITE_P(Faults, BootFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootFaultInfo, ShortEblInformation) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ebl_info_short_by = 10;
  Port port(setup);
  port.send(text("AT"));
  const Bytes psi = image(4, 1);
  port.send(cat({{0x30}, le(4, 3), psi, {xor_of(psi)}}));
  port.send(le(3, 4));
  // The last byte is the XOR of the three before it, which comes to 0.
  port.send({1, 2, 3, 1 ^ 2 ^ 3});
  // Nothing was read on the way, so this is the whole boot: sync, PSI with ready code, handshake,
  // EBL answer, and 76 - 10 = 66 bytes of information.
  EXPECT_EQ(port.read_all().size(), 28u + 4 + 2 + 2 + 66);
}

// At namespace scope because host_rate, a plain function, has no other way to reach it.
uint32_t g_host_rate = 115200;
uint32_t host_rate(uint8_t) { return g_host_rate; }

// No set_baud call is made here: changing the variable alone must be enough for the module to hear
// the host at the new rate.
TEST(BootBaudSource, ModuleReadsTheHostRateBeforeEveryWrite) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.ack = 0xF0;
  setup.boot.speed_up_baud = 921600;
  sim::FlashTarget::set_baud_source(&host_rate);
  Port port(setup);
  g_host_rate = 115200;
  port.send(text("AT"));
  port.read_all();
  port.send({0x40});
  EXPECT_EQ(port.read_all(), (Bytes{0xAA}));
  g_host_rate = 921600;
  port.send({0x10});
  EXPECT_EQ(port.read_all(), (Bytes{0x10}));
  // The source belongs to the class, not to this port, so it would stay in force for later tests.
  // The checks above are EXPECTs, which let a failing test still get here.
  sim::FlashTarget::set_baud_source(nullptr);
  // The rate last read stays with the module after the source is gone.
  EXPECT_EQ(port.target().host_baud(), 921600u);
}

}  // namespace

namespace {

using namespace hostside;

// However the port cuts the host's bytes, the module answers the same.
TEST(BootDelivery, WholeConversationInOneWriteOrByteByByte) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  const Bytes psi = image(70, 1);
  const Bytes ebl = image(333, 2);
  // Ends with a loader frame, so the cut between boot bytes and framed bytes is tested too: what
  // follows the EBL's XOR in the same write must reach the loader.
  const Bytes conversation = cat({text("AT"), cat({{0x30}, le(70, 3), psi, {xor_of(psi)}}), le(333, 4),
                                  cat({ebl, {xor_of(ebl)}}), frame_110(0x801, Bytes(12, 0))});
  Port whole(setup);
  whole.send(conversation);
  const Bytes expected = whole.read_all();
  // The boot answers as before, then 30 bytes for the loader's answer. The fixed total keeps two
  // equally wrong conversations from passing as equal.
  ASSERT_EQ(expected.size(), 28u + 4 + 2 + 2 + 76 + 30);
  Port pieces(setup);
  // Every header, length and image is split at each possible place, so the module has to keep
  // partial input between writes.
  for (uint8_t byte : conversation) pieces.send({byte});
  EXPECT_EQ(pieces.read_all(), expected);
}

}  // namespace
