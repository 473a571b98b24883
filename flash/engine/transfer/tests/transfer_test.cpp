// The protocol and transfer layers against the simulated target over the
// emulated port.
#include "api/engine.h"
#include "core/host_report.h"
#include "fake_clock.h"
#include "handler/sfh.h"
#include "protocol/prot.h"
#include "sim_rig.h"
#include "temp_folder.h"
#include "transfer/transfer_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace {

using k270test::SimRig;

// Gives repeatable data in which a misplaced block shows. The product alone would repeat every 256
// bytes; mixing in i >> 8 stretches that to 65,536. With seed 7, byte 0 is 7 and byte 256 is 7 ^ 1
// = 6. Different seeds keep the data of separate steps apart.
std::vector<uint8_t> pattern(size_t size, uint8_t seed = 7) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8));
  return bytes;
}

std::vector<std::string> g_progress;
std::vector<std::string> g_info;
// Keeps progress and info texts apart and drops other kinds, so tests can compare a whole list.
void on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_PROGRESS) g_progress.emplace_back(text);
  if (kind == HOST_INFO) g_info.emplace_back(text);
}

sim::TargetSetup setup_for(uint16_t kind = 0x110, uint32_t package_size = 2048) {
  sim::TargetSetup setup;
  setup.wire.kind = kind;
  setup.wire.package_size = package_size;
  // The target restores skipped blocks in this size, so it must equal the size the engine cuts. A
  // test whose blocks are smaller than the package has to set it again.
  setup.skipped_block_size = package_size;
  setup.flash_size = 1 << 20;
  return setup;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists are global and would otherwise still hold the reports of the test before.
    g_progress.clear();
    g_info.clear();
    host_set_callback(on_host);
  }
  void TearDown() override { host_set_callback(nullptr); }
  // Time-outs are measured on this clock. Tests that wait for one pass run a function that
  // advances it, so 6000 ms pass without real waiting.
  k270test::FakeClock clock_{50000};
};

std::vector<uint32_t> read_requests(const sim::FlashTarget& target) {
  std::vector<uint32_t> sizes;
  for (const sim::Exchange& e : target.transcript()) {
    if (e.type == sim::T_FLASH_READ_BLOCK) sizes.push_back(e.length);
  }
  return sizes;
}

TEST_F(TransferTest, ReadOfFiveThousandBytesRepeatsTheRequestPerPackage) {
  SimRig rig(setup_for());
  const std::vector<uint8_t> stored = pattern(8192);
  // Fills the simulated flash directly, so the transcript holds only what the engine sends.
  rig.target().flash().program(0x1000, stored.data(), 8192);
  // The address request is exchange 0 in the transcript, so the reads that follow start at 1. The
  // fault positions used further down count the same way.
  ASSERT_TRUE(rig.request_address(0x1000));

  // Sixteen guard bytes behind the 5000 expected ones reveal a last package copied at full size.
  std::vector<uint8_t> got(5000 + 16, 0xEE);
  SimRig::outcome() = {};
  const uint8_t request[2] = {0x00, 0x08};  // 2048
  // The expected reply is registered before the request goes out, so that an answer finds its
  // buffer and callback in place. The other tests keep this order.
  ASSERT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, got.data(), 5000, true, SimRig::on_done), TRA_OK);
  ASSERT_EQ(TRA_send(SimRig::kChannel, 0x803, request, 2, false, nullptr), TRA_OK);
  ASSERT_TRUE(rig.run());
  EXPECT_FALSE(SimRig::outcome().failed) << SimRig::outcome().text;

  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5000),
            std::vector<uint8_t>(stored.begin(), stored.begin() + 5000));
  EXPECT_EQ(got[5000], 0xEE) << "nothing written past the answer";
  // The request's first uint16 asks for 2048, 2048 and the last 904 bytes.
  const auto& transcript = rig.target().transcript();
  std::vector<uint32_t> asked;
  for (const auto& e : transcript) {
    // The byte count of an answer is 10 more than its payload with this header kind, so 2058
    // stands for 2048 asked.
    if (e.type == 0x803) asked.push_back(e.answer_bytes - 10);
  }
  EXPECT_EQ(asked, (std::vector<uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(read_requests(rig.target()).size(), 3u);
  // The percentage follows from the bytes still to come. After one package 2952 of 5000 remain, 59
  // percent rounded down, which gives 41. After two, 904 remain, 18 percent, which gives 82.
  EXPECT_EQ(g_progress, (std::vector<std::string>{"41", "82", "100"}));
}

TEST_F(TransferTest, WriteLongerThanAPackageGetsAnAnswerPerPackage) {
  SimRig rig(setup_for());
  const std::vector<uint8_t> data = pattern(10000);
  // Has to be on before the write, since the sum is built while the packages are sent.
  TRA_set_data_checksum(SimRig::kChannel, true);
  ASSERT_TRUE(rig.write(0x2000, data.data(), 10000)) << SimRig::outcome().text;
  EXPECT_EQ(0, std::memcmp(rig.target().flash().data() + 0x2000, data.data(), data.size()));
  std::vector<uint32_t> writes;
  for (const auto& e : rig.target().transcript()) {
    if (e.type == 0x804) writes.push_back(e.length);
  }
  // Four full packages make 8192 bytes, which leaves 1808 for the last.
  EXPECT_EQ(writes, (std::vector<uint32_t>{2048, 2048, 2048, 2048, 1808}));
  // write sends a 4-byte address request first. Those bytes must not enter the sum, which covers
  // the data alone.
  EXPECT_EQ(TRA_data_checksum(SimRig::kChannel), xor16_fold(0, data.data(), 10000));
  EXPECT_EQ(g_progress.front(), "0");
  EXPECT_EQ(g_progress.back(), "100");
}

// Every header kind, with and without skipping erased blocks: the flash ends
// up holding exactly the data, erased blocks included.
struct KindCase {
  const char* name;
  uint16_t kind;
  uint32_t package_size;
  // Lets the engine leave out erased blocks and announce their number in a prefix of the next
  // package.
  bool skip;
  bool unconfirmed;
};

class WriteRoundTrip : public TransferTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(WriteRoundTrip, FlashHoldsTheData) {
  const KindCase& c = GetParam();
  sim::TargetSetup setup = setup_for(c.kind, c.package_size);
  setup.skip_prefix = c.skip;
  setup.unconfirmed_writes = c.unconfirmed;
  // With these header kinds the prefix takes its 4 bytes out of the package, so 2048 leaves a
  // block of 2044.
  const bool fixed = c.kind == 0x220 || c.kind == 0x320;
  uint32_t block = c.package_size;
  if (c.skip && fixed) block -= 4;
  // The length field of kind 0x110 has 16 bits, so a package carries at most 65535 bytes whatever
  // size was configured. Less the 4-byte prefix, the 128 KiB case is cut into blocks of 65531.
  if (c.kind == 0x110 && block > 65535 - (c.skip ? 4 : 0)) block = 65535 - (c.skip ? 4 : 0);
  setup.skipped_block_size = block;
  setup.flash_size = 4 << 20;
  SimRig rig(setup);
  // Some blocks erased, then data, then an erased tail.
  std::vector<uint8_t> data = pattern(block * 9 + 100);
  // Blocks 1, 2 and 3 become erased, whole and on block boundaries, which is what makes them
  // skippable.
  std::fill(data.begin() + block, data.begin() + 4 * block, 0xFF);
  std::fill(data.end() - 100, data.end(), 0xFF);
  ASSERT_TRUE(rig.write(0x10000, data.data(), static_cast<uint32_t>(data.size()))) << SimRig::outcome().text;
  EXPECT_EQ(0, std::memcmp(rig.target().flash().data() + 0x10000, data.data(), data.size()));
  size_t packages = 0;
  for (const auto& e : rig.target().transcript()) packages += e.type == 0x804;
  // Nine blocks and the 100-byte tail make 10 packages. Skipping drops the three erased blocks and
  // gives 7. The tail is sent although it is erased too, since a skipped block is announced by the
  // package after it and the tail has none.
  EXPECT_EQ(packages, c.skip ? 7u : 10u);
}

// The name of each case becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteRoundTrip,
    ::testing::Values(KindCase{"h116", 0x110, 2048, false, false}, KindCase{"h116_skip", 0x110, 2048, true, false},
                      KindCase{"h116_big_packages", 0x110, 128 * 1024, true, false},
                      KindCase{"h132", 0x120, 2048, false, false}, KindCase{"h132_skip", 0x120, 2048, true, false},
                      KindCase{"fixed", 0x220, 2048, false, false}, KindCase{"fixed_skip", 0x220, 2048, true, false},
                      KindCase{"h332_skip", 0x320, 4096, true, false},
                      KindCase{"h116_unconfirmed", 0x110, 2048, false, true},
                      KindCase{"fixed_unconfirmed_skip", 0x220, 2048, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, SkippedBlocksRideInTheNextPackageAndStretchItsTimeout) {
  sim::TargetSetup setup = setup_for();
  setup.skip_prefix = true;
  SimRig rig(setup);
  std::vector<uint8_t> data = pattern(2048 * 5);
  // Blocks 1 to 3 are erased, so only blocks 0 and 4 travel. After the address request they are
  // exchanges 1 and 2, and the fault at 2 hits block 4.
  std::fill(data.begin() + 2048, data.begin() + 4 * 2048, 0xFF);
  ASSERT_TRUE(rig.request_address(0));
  // The package after the three skipped blocks is never answered.
  rig.target().add_fault(sim::Fault::silence(2));
  SimRig::outcome() = {};
  static uint8_t answer[6];
  TRA_expect_reply(SimRig::kChannel, 0x804, answer, 6, false, SimRig::on_done);
  ASSERT_EQ(TRA_send(SimRig::kChannel, 0x804, data.data(), static_cast<uint32_t>(data.size()), false, nullptr),
            TRA_OK);
  const uint64_t start = clock_.now_ms();
  // The clock moves 1 ms per waiting pass, fine enough for the 50 ms window checked below.
  ASSERT_TRUE(rig.run([this](uint64_t ms) { clock_.advance(ms); }));
  EXPECT_TRUE(SimRig::outcome().failed);
  EXPECT_EQ(rig.target().transcript().back().skipped, 3);
  // T + 32 * 3 + 1000 instead of T.
  const uint64_t waited = clock_.now_ms() - start;
  // Three skipped blocks add 3 * 32 + 1000 = 1096 ms to the plain 6000. The upper bound leaves a
  // little room because the measurement also covers the first, answered package.
  EXPECT_GE(waited, 6000u + 1096u);
  EXPECT_LT(waited, 6000u + 1096u + 50u);
  EXPECT_EQ(SimRig::outcome().text, "Timeout occured during packet reception");
}

struct FaultCase {
  const char* name;
  sim::Fault fault;
  // Only the beginning of the reported text has to match.
  const char* text;
};

// Builds an error report with one entry of four little-endian 16-bit fields, 8 bytes in all. The
// rest of the 64 bytes stays zero and must not produce further report lines.
std::vector<uint8_t> one_entry(uint16_t module, uint16_t line, uint16_t kind, uint16_t value) {
  std::vector<uint8_t> payload(64, 0);
  const uint16_t fields[4] = {module, line, kind, value};
  for (int i = 0; i < 4; ++i) {
    payload[2 * i] = static_cast<uint8_t>(fields[i]);
    payload[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  return payload;
}

// Faults on the answer to the second read request of a 5000-byte read.
const FaultCase kFaults[] = {
    // Byte 5 is the high byte of the 1.16 length field.
    {"corrupt_length", sim::Fault::corrupt_byte(2, 5), "Received package length 63232 exceeds the limit 2048"},
    {"dropped_bytes", sim::Fault::drop_bytes(2, 3), "Timeout occured during packet reception"},
    {"silence", sim::Fault::silence(2), "Timeout occured during packet reception"},
    {"error_indication",
     sim::Fault::error_indication(2, one_entry(28, 77, 0, 30)),
     "Target error[0]: 'Read failed.'  Line: 77  File: flash_drv"},
    {"checksum_error_type",
     sim::Fault::error_type(2, 0x001),
     "Error occured during packet reception (package type 0x001)"},
    {"rx_timeout_type",
     sim::Fault::error_type(2, 0x002),
     "Error occured during packet reception (package type 0x002)"},
    {"retransmission_type",
     sim::Fault::error_type(2, 0x081),
     "Error occured during packet reception (package type 0x081)"},
    // A well-formed answer 10 bytes short: never padded from the buffer.
    {"short_answer", sim::Fault::short_payload(2, 10), "Answer too short: 2038 of 2048 bytes (package type 0x803)"},
    {"short_last_answer", sim::Fault::short_payload(3, 1), "Answer too short: 903 of 904 bytes (package type 0x803)"},
};

class TransferFault : public TransferTest, public ::testing::WithParamInterface<FaultCase> {};

// Each case must end the read through the callback with failed set. In the corrupt_length case the
// length 2048 is 0x0800. Its high byte 0x08 arrives as 0xF7, so the engine sees 0xF700, which is
// 63232. Position 2 is the second read, because the address request took 0; position 3 is the last
// read, of 904 bytes.
TEST_P(TransferFault, EndsInFailureWithItsText) {
  SimRig rig(setup_for());
  ASSERT_TRUE(rig.request_address(0));
  rig.target().add_fault(GetParam().fault);
  std::vector<uint8_t> got(5000);
  SimRig::outcome() = {};
  const uint8_t request[2] = {0x00, 0x08};
  TRA_expect_reply(SimRig::kChannel, 0x803, got.data(), 5000, false, SimRig::on_done);
  ASSERT_EQ(TRA_send(SimRig::kChannel, 0x803, request, 2, false, nullptr), TRA_OK);
  // Steps of 10 ms let the silent cases reach the 6000 ms time-out in about 600 waiting passes.
  ASSERT_TRUE(rig.run([this](uint64_t ms) { clock_.advance(ms); }, 10));
  EXPECT_EQ(SimRig::outcome().calls, 1);
  EXPECT_TRUE(SimRig::outcome().failed);
  EXPECT_EQ(SimRig::outcome().text.rfind(GetParam().text, 0), 0u) << SimRig::outcome().text;
  // A failure must also free the channel, or the next send would be rejected as busy.
  EXPECT_EQ(TRA_state(SimRig::kChannel), TRA_IDLE);
}

INSTANTIATE_TEST_SUITE_P(Faults, TransferFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, TargetErrorReportReachesTheHost) {
  SimRig rig(setup_for());
  // Position 0 is the address request itself, so the report arrives before any data is moved.
  rig.target().add_fault(sim::Fault::error_indication(0, one_entry(2, 5, 1, 23)));
  EXPECT_FALSE(rig.request_address(0));
  EXPECT_EQ(g_info, (std::vector<std::string>{"Target error[0]: 'Flash device programming failed.'  Line: 5  File: ebl"}));
}

// Answer checksums are not compared: the data arrives intact all the same.
TEST_F(TransferTest, WrongAnswerChecksumIsNotVerified) {
  SimRig rig(setup_for());
  const std::vector<uint8_t> stored = pattern(100);
  rig.target().flash().program(0, stored.data(), 100);
  ASSERT_TRUE(rig.request_address(0));
  // Position 1 is the read, after the address request at 0.
  rig.target().add_fault(sim::Fault::wrong_checksum(1));
  std::vector<uint8_t> got(100);
  SimRig::outcome() = {};
  // Asks for 100 bytes, little-endian, so a single package answers the whole read.
  const uint8_t request[2] = {100, 0};
  TRA_expect_reply(SimRig::kChannel, 0x803, got.data(), 100, false, SimRig::on_done);
  TRA_send(SimRig::kChannel, 0x803, request, 2, false, nullptr);
  ASSERT_TRUE(rig.run());
  EXPECT_FALSE(SimRig::outcome().failed);
  EXPECT_EQ(got, stored);
}

TEST_F(TransferTest, BusyChannelRejectsASecondSend) {
  SimRig rig(setup_for());
  const std::vector<uint8_t> data = pattern(5000);
  // The transfer is still open when the test ends. A static buffer outlives the rig, while a local
  // declared after it would be gone before the rig stops the layers.
  static uint8_t answer[6];
  TRA_expect_reply(SimRig::kChannel, 0x804, answer, 6, false, SimRig::on_done);
  ASSERT_EQ(TRA_send(SimRig::kChannel, 0x804, data.data(), 5000, false, nullptr), TRA_OK);
  // No engine pass has run since the first send, so that one is certain to be in progress still.
  EXPECT_EQ(TRA_send(SimRig::kChannel, 0x804, data.data(), 5000, false, nullptr), TRA_FAILED);
  EXPECT_STREQ(channel_status_text(SimRig::kChannel), "Channel is busy - send rejected.");
  // Deleting the channel is refused for as long as its transfer is open.
  EXPECT_EQ(TRA_delete_channel(SimRig::kChannel), TRA_FAILED);
}

TEST_F(TransferTest, ExpectedAnswerLimits) {
  SimRig rig(setup_for());
  static uint8_t buffer[8];
  // One byte more than 1 GiB is refused and leaves nothing registered, as the next calls succeed.
  EXPECT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, buffer, 0x40000001, false, nullptr), TRA_FAILED);
  // An empty expectation is accepted but does not occupy the channel: the 8-byte one after it
  // still goes through.
  EXPECT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, buffer, 0, false, nullptr), TRA_OK);
  EXPECT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, buffer, 8, false, nullptr), TRA_OK);
  // Cleared so that the text checked below can only come from the next call.
  channel_status_clear(SimRig::kChannel);
  EXPECT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, buffer, 8, false, nullptr), TRA_FAILED);
  EXPECT_STREQ(channel_status_text(SimRig::kChannel), "Channel is already setup for receiving.");
}

// ---- replies into files, and what a finished read leaves behind ----

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A read of `length` bytes at 0x1000: the request asks for one package at a
// time and goes out again for every block of the answer.
bool read_into_file(SimRig& rig, const std::string& path, uint32_t length) {
  if (!rig.request_address(0x1000)) return false;
  SimRig::outcome() = {};
  const uint8_t request[2] = {0x00, 0x08};  // 2048
  if (TRA_expect_reply_file(SimRig::kChannel, 0x803, path.c_str(), 2048, length, false, SimRig::on_done) != TRA_OK) {
    return false;
  }
  if (TRA_send(SimRig::kChannel, 0x803, request, 2, false, nullptr) != TRA_OK) return false;
  // False covers a refused call, a failed transfer and one that never finished. The caller prints
  // the outcome and the channel status to tell them apart.
  return rig.run() && !SimRig::outcome().failed;
}

struct FileReplyCase {
  // The lengths cover less than one package of 2048, exactly one, exactly two, and a last package
  // that is not full.
  uint32_t length;
  // The path is then a bare file name, resolved against the current folder.
  bool relative;
};

class ReplyIntoFile : public TransferTest, public ::testing::WithParamInterface<FileReplyCase> {};

TEST_P(ReplyIntoFile, FileHoldsTheTargetsBytes) {
  const FileReplyCase& c = GetParam();
  k270test::TempFolder folder;
  // The current folder belongs to the whole process, so it has to be put back for the tests that
  // follow.
  const std::filesystem::path before = std::filesystem::current_path();
  std::string path = folder / "answer.bin";
  if (c.relative) {
    std::filesystem::current_path(folder.path());
    path = "answer.bin";
  }
  SimRig rig(setup_for());
  const std::vector<uint8_t> stored = pattern(8192, 11);
  rig.target().flash().program(0x1000, stored.data(), 8192);
  // The result is kept and asserted only after the folder is restored, because a failing ASSERT
  // returns at once and would leave the process in the temporary folder.
  const bool read = read_into_file(rig, path, c.length);
  // Has to be read before the folder changes back, since a relative path would then name another
  // place.
  const std::vector<uint8_t> got = file_bytes(path);
  std::filesystem::current_path(before);
  ASSERT_TRUE(read) << SimRig::outcome().text << " / " << channel_status_text(SimRig::kChannel);
  EXPECT_EQ(got, std::vector<uint8_t>(stored.begin(), stored.begin() + c.length));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyIntoFile,
                         ::testing::Values(FileReplyCase{100, false}, FileReplyCase{2048, false},
                                           FileReplyCase{4096, false}, FileReplyCase{5000, false},
                                           FileReplyCase{100, true}, FileReplyCase{5000, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.length) + (info.param.relative ? "Relative" : "Absolute");
                         });

TEST_F(TransferTest, FinishedLongReadDoesNotBlockALaterSendFromFile) {
  SimRig rig(setup_for());
  const std::vector<uint8_t> stored = pattern(8192, 5);
  rig.target().flash().program(0x1000, stored.data(), 8192);
  ASSERT_TRUE(rig.request_address(0x1000));
  std::vector<uint8_t> got(5000);
  SimRig::outcome() = {};
  const uint8_t request[2] = {0x00, 0x08};
  ASSERT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, got.data(), 5000, false, SimRig::on_done), TRA_OK);
  ASSERT_EQ(TRA_send(SimRig::kChannel, 0x803, request, 2, false, nullptr), TRA_OK);
  ASSERT_TRUE(rig.run());
  ASSERT_FALSE(SimRig::outcome().failed) << SimRig::outcome().text;

  // The read is complete at this point. Its long reply must not stay registered after this reset,
  // or the send from file below would be refused.
  SFH_reset_layers(SimRig::kChannel);

  k270test::TempFolder folder;
  const std::vector<uint8_t> data = pattern(3000, 9);
  const std::string path = folder / "data.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 3000);
  ASSERT_EQ(TRA_send_file(SimRig::kChannel, 0x804, path.c_str(), 0, 3000, false, nullptr), TRA_OK)
      << channel_status_text(SimRig::kChannel);
  // This send has no callback and no expected reply, so run has nothing to wait for. The loop
  // watches the channel state instead, and its limit keeps a stuck channel from hanging the test.
  for (int i = 0; i < 1000 && TRA_state(SimRig::kChannel) != TRA_IDLE; ++i) SimRig::pass();
  std::vector<uint32_t> writes;
  for (const auto& e : rig.target().transcript()) {
    if (e.type == 0x804) writes.push_back(e.length);
  }
  // 3000 bytes are one full package of 2048 and the remaining 952.
  EXPECT_EQ(writes, (std::vector<uint32_t>{2048, 952}));
}

TEST_F(TransferTest, SendFromFileIsRefusedWhileALongReplyIsExpected) {
  SimRig rig(setup_for());
  k270test::TempFolder folder;
  const std::string path = folder / "data.bin";
  std::ofstream(path, std::ios::binary) << "0123";
  std::vector<uint8_t> got(5000);
  // 5000 bytes are more than one package, which makes this a long reply. Registering it is enough
  // for the refusal; no request has been sent.
  ASSERT_EQ(TRA_expect_reply(SimRig::kChannel, 0x803, got.data(), 5000, false, SimRig::on_done), TRA_OK);
  EXPECT_EQ(TRA_send_file(SimRig::kChannel, 0x804, path.c_str(), 0, 4, false, nullptr), TRA_FAILED);
  EXPECT_STREQ(channel_status_text(SimRig::kChannel), "Send from file while receiving large data not allowed");
}

// The package size is the protocol layer's: a change after the buffers were
// sized is what the next block is cut by.
TEST_F(TransferTest, PackageSizeChangedAfterAResizeCutsTheNextBlocks) {
  SimRig rig(setup_for(0x220, 2048));
  uint8_t capabilities[12] = {0};
  // Byte 1 gives the package size in KiB, the same way SimRig fills it, so 4 matches the 4096 set
  // next.
  capabilities[1] = 4;
  PROT_set_package_size(SimRig::kChannel, 4096);
  ASSERT_EQ(TRA_resize(SimRig::kChannel, capabilities), TRA_OK);
  // The buffers now have room for 4096 while the protocol layer is back at 2048. The reverse order
  // would size the buffers for the smaller package and test nothing.
  PROT_set_package_size(SimRig::kChannel, 2048);

  const std::vector<uint8_t> data = pattern(5000, 3);
  ASSERT_TRUE(rig.write(0x3000, data.data(), 5000)) << SimRig::outcome().text;
  EXPECT_EQ(0, std::memcmp(rig.target().flash().data() + 0x3000, data.data(), data.size()));
  std::vector<uint32_t> writes;
  for (const auto& e : rig.target().transcript()) {
    if (e.type == 0x804) writes.push_back(e.length);
  }
  // Cutting by the buffer size would give 4096 and 904 instead.
  EXPECT_EQ(writes, (std::vector<uint32_t>{2048, 2048, 904}));
}

TEST(TransferBlocks, XorOfWords) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  // The words are little-endian: 0x0201 ^ 0x0403 = 0x0602.
  EXPECT_EQ(xor16_fold(0, bytes, 4), 0x0602);
  EXPECT_EQ(xor16_fold(0, bytes, 5), 0x0602) << "an odd last byte is left out";
  const std::vector<uint8_t> data = pattern(1001);
  uint16_t expected = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2) expected ^= static_cast<uint16_t>(data[i] | data[i + 1] << 8);
  EXPECT_EQ(xor16_fold(0, data.data(), 1001), expected);
  // The sum can be carried on from one part to the next if every part but the last has an even
  // length. 500 keeps the word pairs aligned; an odd split would pair the bytes differently.
  EXPECT_EQ(xor16_fold(xor16_fold(0, data.data(), 500), data.data() + 500, 501), expected);
}

TEST(TransferBlocks, ErasedTestLooksAtEveryByte) {
  std::vector<uint8_t> block(37, 0xFF);
  // Starting one byte in makes the address odd, so a check that works in whole words also has to
  // handle the bytes at both ends.
  EXPECT_TRUE(block_is_erased(block.data() + 1, 36));
  // Index 1 is the first byte checked and 36 the last. The other two lie near the start and in the
  // middle.
  for (size_t at : {1u, 3u, 20u, 36u}) {
    block[at] = 0xFE;
    EXPECT_FALSE(block_is_erased(block.data() + 1, 36)) << at;
    block[at] = 0xFF;
  }
}

TEST(TransferBlocks, ProgressPercent) {
  // The arguments are the bytes left and the total: a quarter left means 75 percent done.
  EXPECT_EQ(progress_percent(5000000, 20000000), 75u);
  EXPECT_EQ(progress_percent(0, 5000), 100u);
  EXPECT_EQ(progress_percent(5000, 5000), 0u);
  EXPECT_EQ(progress_percent(2952, 5000), 41u);
  // 4,000,000,000 * 100 does not fit in 32 bits, so the calculation needs a wider type.
  EXPECT_EQ(progress_percent(4000000000u, 4000000000u), 0u) << "no overflow on large totals";
}

TEST(TransferTimeout, PlainPackagesUseTheParameter) {
  params_reset();
  // Neither channel is added in this test, so both give the parameter's default of 6000 ms.
  EXPECT_EQ(TRA_package_timeout(40), 6000u);
  EXPECT_EQ(TRA_package_timeout(9), 6000u);
}

// A longer wait for one request: the channel's own, never the library's.
TEST(TransferTimeout, AFactorLengthensOneChannelUntilItsReset) {
  params_reset();
  ASSERT_EQ(TRA_add_channel(9), TRA_OK);
  ASSERT_EQ(TRA_add_channel(10), TRA_OK);
  TRA_set_timeout_factor(9, 4);
  // 4 * 6000 ms, on channel 9 alone. The shared setting and channel 10 keep their 6000.
  EXPECT_EQ(TRA_package_timeout(9), 24000u);
  EXPECT_EQ(TRA_package_timeout(10), 6000u);
  EXPECT_EQ(dll_settings().comm_timeout_ms, 6000u);
  TRA_reset_channel(9);
  EXPECT_EQ(TRA_package_timeout(9), 6000u);
  // A time-out already at the top is not multiplied; 0 stays 0.
  dll_settings().comm_timeout_ms = 0x3FFFFFFF;
  // The reset above took the factor away, so it has to be set again for the two limits below.
  TRA_set_timeout_factor(9, 4);
  EXPECT_EQ(TRA_package_timeout(9), 0x3FFFFFFFu);
  dll_settings().comm_timeout_ms = 0;
  EXPECT_EQ(TRA_package_timeout(9), 0u);
  // Channels and settings are shared by the whole process, so both are cleared for later tests.
  TRA_stop_all();
  params_reset();
}

}  // namespace
