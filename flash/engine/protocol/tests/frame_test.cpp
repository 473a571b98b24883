// Frames written by hand from the wire description, not by our encoder: the
// encoder must produce them byte for byte and the decoder must accept them.
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "fake_clock.h"
#include "hex_bytes.h"
#include "protocol/frame.h"
#include "protocol/package.h"
#include "protocol/prot.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k270test::hex_bytes;

constexpr uint8_t kChannel = 4;

// One case runs in both directions: the payload must encode to exactly these wire bytes, and the
// same bytes must decode to the payload.
struct Golden {
  const char* name;
  // Chooses the layout. 0x110 frames add 10 bytes around the payload and 0x120 frames 16, both
  // between start and end markers; 0x220 and 0x320 frames have no markers and begin with the
  // checksum.
  uint16_t kind;
  // In the "full" cases it equals the payload length, the largest payload that still fits. For
  // fixed frames it also sets the padding: with 4, even an empty frame is 8 + 4 = 12 bytes.
  uint32_t package_size;
  uint16_t type;
  const char* payload;
  // Numbers are little-endian. In h132_odd the sum is 0x86 + 3 + 0xAA + 0xBB + 0xCC = 0x2BA, which
  // appears as BA 02.
  const char* wire;
};

// Checksums: type + length (both halves of a 32-bit length) + payload bytes.
const Golden kGolden[] = {
    {"h116_empty", 0x110, 2048, 0x802, "", "02 00 02 08 00 00 02 08 03 00"},
    {"h116_one", 0x110, 2048, 0x804, "41", "02 00 04 08 01 00 41 46 08 03 00"},
    {"h116_odd", 0x110, 2048, 0x803, "01 02 03", "02 00 03 08 03 00 01 02 03 0C 08 03 00"},
    {"h116_full", 0x110, 4, 0x804, "FF FF FF FF", "02 00 04 08 04 00 FF FF FF FF 04 0C 03 00"},
    {"h132_empty", 0x120, 2048, 0x802, "", "02 00 00 00 02 08 00 00 00 00 00 00 02 08 03 00"},
    {"h132_one", 0x120, 2048, 0x801, "10", "02 00 00 00 01 08 00 00 01 00 00 00 10 12 08 03 00"},
    {"h132_odd", 0x120, 2048, 0x086, "AA BB CC", "02 00 00 00 86 00 00 00 03 00 00 00 AA BB CC BA 02 03 00"},
    {"h132_full", 0x120, 4, 0x804, "01 02 03 04", "02 00 00 00 04 08 00 00 04 00 00 00 01 02 03 04 12 08 03 00"},
    {"fixed_empty", 0x220, 4, 0x802, "", "02 08 02 08 00 00 00 00 00 00 00 00"},
    {"fixed_one", 0x220, 4, 0x804, "7F", "84 08 04 08 01 00 00 00 7F 00 00 00"},
    {"fixed_odd", 0x220, 4, 0x804, "01 02 03", "0D 08 04 08 03 00 00 00 01 02 03 00"},
    {"h332_full", 0x320, 4, 0x803, "10 20 30 40", "A7 08 03 08 04 00 00 00 10 20 30 40"},
};

// Frames sent on a MIPI channel: a uint32 with the frame length goes first;
// the last case also pads 15 bytes to 18 for an alignment of 4.
struct MipiSend {
  const char* name;
  uint16_t kind;
  // The padding is the remainder itself, not a round-up: 15 mod 4 = 3 bytes are added, and 18 is
  // no multiple of 4.
  uint32_t alignment;
  uint16_t type;
  const char* payload;
  // The prefix counts the frame alone. 0B is 11, the size of a 1.16 frame with one payload byte,
  // without the prefix's own 4 bytes and without the padding.
  const char* wire;
};
const MipiSend kMipiSend[] = {
    {"h116", 0x110, 1, 0x804, "41", "0B 00 00 00 02 00 04 08 01 00 41 46 08 03 00"},
    {"h132", 0x120, 1, 0x801, "10", "11 00 00 00 02 00 00 00 01 08 00 00 01 00 00 00 10 12 08 03 00"},
    {"h116_aligned", 0x110, 4, 0x804, "41", "0B 00 00 00 02 00 04 08 01 00 41 46 08 03 00 00 00 00"},
};

// Frames received on a MIPI channel: 4 ignored bytes first; 1.32 and fixed
// frames carry 4 more bytes after their header.
struct MipiReceive {
  const char* name;
  uint16_t kind;
  uint32_t package_size;
  uint16_t type;
  const char* payload;
  // The ignored bytes hold values that would be noticed if used: DE AD BE EF is no sensible
  // length, and EE would spoil the payload. In h132 the checksum is 0x801 + 2 + 0x10 + 0x11 =
  // 0x824, with the EE bytes left out.
  const char* wire;
};
const MipiReceive kMipiReceive[] = {
    {"h116", 0x110, 2048, 0x804, "41", "DE AD BE EF 02 00 04 08 01 00 41 46 08 03 00"},
    {"h132", 0x120, 2048, 0x801, "10 11",
     "DE AD BE EF 02 00 00 00 01 08 00 00 02 00 00 00 EE EE EE EE 10 11 24 08 03 00"},
    {"fixed", 0x220, 4, 0x803, "AB", "DE AD BE EF AE 08 03 08 01 00 00 00 EE EE EE EE AB 00 00 00"},
};

// Counts instead of flags, so a callback that runs twice shows up as 2. The ok field is shared and
// holds the result of the latest callback.
struct Done {
  int sent = 0;
  int received = 0;
  bool ok = false;
};
// Global because the callbacks receive just a channel and a result, with no pointer back to the
// fixture. It must be cleared before each exchange that run is to drive.
Done g_done;
void on_sent(uint8_t, bool ok) {
  ++g_done.sent;
  g_done.ok = ok;
}
void on_received(uint8_t, bool ok) {
  ++g_done.received;
  g_done.ok = ok;
}

// Drives the COMM and PROT layers together against a scripted peer. send and receive each carry
// one exchange through to its callback, with time taken from the fake clock.
class ProtocolWire : public ::testing::Test {
 protected:
  // Settings, status text and channel records outlive a single test, so each test starts from a
  // reset and opens its own port and channel.
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    g_done = Done{};
    k270test::ScriptedPeer::install();
    ASSERT_EQ(COMM_open_port(kChannel, "COM4", 115200), COMM_OK);
    ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
    COMM_reset(kChannel);
    ASSERT_EQ(PROT_add_channel(kChannel), PROT_DONE);
    // The frame is built around the payload in place, hence the room before and behind it. The
    // 0xCD fill makes a payload byte that was never written differ from zero padding.
    buffer_.assign(kPackageHeadroom + 4096 + kPackageTailroom, 0xCD);
  }
  // PROT is stopped first because it works on top of COMM.
  void TearDown() override {
    PROT_stop_all();
    COMM_stop_all();
    params_reset();
  }
  uint8_t* payload() { return buffer_.data() + kPackageHeadroom; }
  // Does nothing if a callback has already been counted. At 1 ms a pass, the 200 passes stay far
  // below the 6000 ms package time-out, so a stalled exchange ends here without a callback and
  // fails the caller's count check.
  void run(int passes = 200) {
    for (int i = 0; i < passes && g_done.sent + g_done.received == 0; ++i) {
      COMM_clock();
      PROT_clock();
      clock_.advance(1);
    }
  }
  // Usable once per cleared g_done, as it expects a sent count of exactly 1. The data must fit the
  // 4096 bytes behind payload().
  void send(uint16_t type, const std::string& data) {
    std::copy(data.begin(), data.end(), payload());
    PackageRecord package;
    package.type = type;
    package.length = static_cast<uint32_t>(data.size());
    const uint32_t answer = PROT_send(kChannel, &package, payload(), on_sent);
    // Sending may be finished within the call or still be under way; both are fine, since run
    // returns at once when the callback has been counted.
    EXPECT_TRUE(answer == PROT_TX_UNDER_WAY || answer == PROT_TX_DONE_AT_ONCE) << answer;
    run();
    EXPECT_EQ(g_done.sent, 1);
    EXPECT_TRUE(g_done.ok);
  }
  // The bytes are queued before the reception starts. The address of the local record is handed
  // over, so run has to finish before the record is returned.
  PackageRecord receive(const std::string& wire) {
    peer_.send_now(wire);
    PackageRecord package;
    EXPECT_EQ(PROT_receive(kChannel, &package, payload(), 4096, on_received), PROT_RX_UNDER_WAY);
    run();
    EXPECT_EQ(g_done.received, 1);
    EXPECT_TRUE(g_done.ok) << channel_status_text(kChannel);
    return package;
  }
  // The length is passed explicitly because a payload may contain zero bytes.
  std::string received_payload(const PackageRecord& package) {
    return std::string(reinterpret_cast<const char*>(payload()), package.length);
  }

  // The start value of 5000 is what the time-out test adds its 6000 ms to.
  k270test::FakeClock clock_{5000};
  k270test::ScriptedPeer peer_;
  std::vector<uint8_t> buffer_;
};

class GoldenFrame : public ProtocolWire, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenFrame, EncoderWritesTheFrame) {
  const Golden& c = GetParam();
  PROT_set_header_type(kChannel, c.kind);
  PROT_set_package_size(kChannel, c.package_size);
  send(c.type, hex_bytes(c.payload));
  // Compares the whole byte string, so surplus padding fails as well as wrong content.
  EXPECT_EQ(peer_.written, hex_bytes(c.wire));
}

TEST_P(GoldenFrame, DecoderAcceptsTheFrame) {
  const Golden& c = GetParam();
  PROT_set_header_type(kChannel, c.kind);
  PROT_set_package_size(kChannel, c.package_size);
  const PackageRecord package = receive(hex_bytes(c.wire));
  EXPECT_EQ(package.type, c.type);
  EXPECT_EQ(received_payload(package), hex_bytes(c.payload));
  EXPECT_EQ(peer_.available(), 0u) << "the whole frame is consumed";
}

INSTANTIATE_TEST_SUITE_P(Frames, GoldenFrame, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

class MipiSendFrame : public ProtocolWire, public ::testing::WithParamInterface<MipiSend> {};

TEST_P(MipiSendFrame, CarriesTheLengthPrefix) {
  const MipiSend& c = GetParam();
  PROT_set_header_type(kChannel, c.kind);
  PROT_set_technology(kChannel, kMipiTechnology);
  PROT_set_alignment(kChannel, c.alignment);
  send(c.type, hex_bytes(c.payload));
  EXPECT_EQ(peer_.written, hex_bytes(c.wire));
}

INSTANTIATE_TEST_SUITE_P(Frames, MipiSendFrame, ::testing::ValuesIn(kMipiSend),
                         [](const auto& info) { return std::string(info.param.name); });

// Padding adds m mod a bytes: only the alignments in use keep it inside the
// buffer's tail room, so others are refused and the old one stays.
struct AlignmentCase {
  uint32_t alignment;
  bool accepted;
};

class AlignmentChoice : public ProtocolWire, public ::testing::WithParamInterface<AlignmentCase> {};

// After a refusal the default of 1 must still be in force, which the size of the frame sent
// afterwards shows.
TEST_P(AlignmentChoice, OnlyOneAndFourAreAccepted) {
  const AlignmentCase& c = GetParam();
  const uint32_t answer = PROT_set_alignment(kChannel, c.alignment);
  EXPECT_EQ(answer, c.accepted ? PROT_DONE : PROT_ERROR);
  // A refusal has to leave a status text, and an accepted value must leave none.
  EXPECT_EQ(std::string(channel_status_text(kChannel)).empty(), c.accepted);
  // A 10-byte empty 1.16 frame goes out padded as the accepted alignment says.
  send(0x801, "");
  // 10 mod 4 = 2 gives 12 bytes. There is no length prefix, as the channel is not set to the MIPI
  // technology.
  EXPECT_EQ(peer_.written.size(), c.alignment == 4 ? 12u : 10u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentChoice,
                         ::testing::Values(AlignmentCase{1, true}, AlignmentCase{4, true}, AlignmentCase{0, false},
                                           AlignmentCase{2, false}, AlignmentCase{8, false},
                                           AlignmentCase{0x10000, false}, AlignmentCase{0xFFFFFFFF, false}),
                         [](const auto& info) { return std::to_string(info.param.alignment); });

class MipiReceiveFrame : public ProtocolWire, public ::testing::WithParamInterface<MipiReceive> {};

TEST_P(MipiReceiveFrame, DropsThePrefixAndTheExtraBytes) {
  const MipiReceive& c = GetParam();
  PROT_set_header_type(kChannel, c.kind);
  PROT_set_package_size(kChannel, c.package_size);
  PROT_set_technology(kChannel, kMipiTechnology);
  const PackageRecord package = receive(hex_bytes(c.wire));
  EXPECT_EQ(package.type, c.type);
  EXPECT_EQ(received_payload(package), hex_bytes(c.payload));
  // Nothing may be left over, or the next reception would start in the middle of old bytes.
  EXPECT_EQ(peer_.available(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, MipiReceiveFrame, ::testing::ValuesIn(kMipiReceive),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameChecksum, AddsBothHalvesOfALongLength) {
  // Zero bytes isolate the length. 70000 is 0x11170, so leaving out the upper half would give
  // 0x1974 instead of 0x1975.
  const std::vector<uint8_t> zeros(70000, 0);
  // 0x804 + (70000 & 0xFFFF) + (70000 >> 16)
  EXPECT_EQ(frame_checksum(HEADER_1_32, 0x804, 70000, zeros.data()), 0x804 + 0x1170 + 1);
  // The full sum is 70000 * 255 + 0x1171 = 17854465, far beyond 16 bits; the checksum keeps the
  // low half, 0x7001.
  std::vector<uint8_t> ones(70000, 0xFF);
  EXPECT_EQ(frame_checksum(HEADER_FIXED, 0, 70000, ones.data()), static_cast<uint16_t>(0x1170 + 1 + 70000u * 0xFF));
}

// The payload sum runs over whole words: odd lengths, unaligned payloads and
// long runs of 0xFF (the most a word can add) must give the plain byte sum.
struct SumCase {
  uint32_t length;
  // Moves the payload away from the start of the buffer, so that it begins at different
  // alignments.
  uint32_t offset;
  // Fills the buffer with 0xFF instead of the mixed pattern.
  bool erased;
};
class FrameChecksumSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(FrameChecksumSum, EqualsTheSumOfEveryByte) {
  const SumCase c = GetParam();
  std::vector<uint8_t> buffer(c.offset + c.length);
  // The pattern makes neighbouring bytes differ, so a byte skipped or read twice is likely to
  // change the sum.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = c.erased ? 0xFF : static_cast<uint8_t>(i * 167 + 13);
  const uint8_t* payload = buffer.data() + c.offset;
  // The reference adds in 32 bits and is cut to 16 once at the end. The largest case, 200003 bytes
  // of 0xFF, adds about 51 million and does not overflow.
  uint32_t expected = 0x804 + (c.length & 0xFFFF) + (c.length >> 16);
  for (uint32_t i = 0; i < c.length; ++i) expected += payload[i];
  EXPECT_EQ(frame_checksum(HEADER_1_32, 0x804, c.length, payload), static_cast<uint16_t>(expected));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameChecksumSum,
                         ::testing::Values(SumCase{1, 0, false}, SumCase{7, 1, false}, SumCase{8, 0, true},
                                           SumCase{9, 3, false}, SumCase{1023, 5, true}, SumCase{1024, 0, true},
                                           SumCase{1031, 2, false}, SumCase{65536, 0, true},
                                           SumCase{65537, 7, false}, SumCase{200003, 1, true}));

TEST(FrameLimits, OneSixteenFramesNeverCarryMoreThanTheirLengthField) {
  std::vector<uint8_t> buffer(kPackageHeadroom + 70000 + kPackageTailroom);
  // A 16-bit length field would store 65536 as 0, so the frame is refused with size 0 although the
  // package size allows it. One byte less passes and gains the 10 bytes of framing.
  EXPECT_EQ(frame_wrap(HEADER_1_16, 0x804, buffer.data() + kPackageHeadroom, 65536, 131072), 0u);
  EXPECT_EQ(frame_wrap(HEADER_1_16, 0x804, buffer.data() + kPackageHeadroom, 65535, 131072), 65535u + 10);
  EXPECT_EQ(frame_block_limit(HEADER_1_16, 131072, 0), 65535u);
  // The last argument comes off the limit here, 65535 - 4, and in the fixed case, 2048 - 4. The
  // 1.32 case keeps its full 2048.
  EXPECT_EQ(frame_block_limit(HEADER_1_16, 131072, 4), 65531u);
  EXPECT_EQ(frame_block_limit(HEADER_FIXED, 2048, 4), 2044u);
  EXPECT_EQ(frame_block_limit(HEADER_1_32, 2048, 4), 2048u);
}

// One payload byte still gives 2056 bytes: 2 of checksum, 2 of type, 4 of length, and the payload
// padded to 2048.
TEST_F(ProtocolWire, FixedFrameIsAlwaysPackageSizePlusEight) {
  PROT_set_header_type(kChannel, HEADER_FIXED);
  PROT_set_package_size(kChannel, 2048);
  send(0x804, "x");
  EXPECT_EQ(peer_.written.size(), 2048u + 8);
}

TEST_F(ProtocolWire, AnnouncedLengthBeyondThePackageSizeFailsBeforeReading) {
  PROT_set_header_type(kChannel, HEADER_1_32);
  PROT_set_package_size(kChannel, 2048);
  // Claims 0x10000 bytes; only the header is there.
  peer_.send_now(hex_bytes("02 00 00 00 03 08 00 00 00 00 01 00"));
  PackageRecord package;
  PROT_receive(kChannel, &package, payload(), 4096, on_received);
  // A decoder that waited for the claimed payload would still be waiting after these passes, and
  // the received count would stay 0.
  run();
  EXPECT_EQ(g_done.received, 1);
  EXPECT_FALSE(g_done.ok);
  EXPECT_EQ(PROT_state(kChannel), PROT_FAILED);
  EXPECT_NE(std::string(channel_status_text(kChannel)).find("exceeds the limit 2048"), std::string::npos);
}

TEST_F(ProtocolWire, UnconfirmedWriteNeedsNoAnswer) {
  PROT_set_unconfirmed_writes(kChannel, true);
  send(ReqFlashWriteBlock, "abcd");
  PackageRecord package;
  // The answer is produced within the call, without a callback: the record gets the request's own
  // type and a length of 2.
  EXPECT_EQ(PROT_receive(kChannel, &package, payload(), 4096, on_received), PROT_EXCHANGE_DONE);
  EXPECT_EQ(package.type, ReqFlashWriteBlock);
  EXPECT_EQ(package.length, 2u);
  // Shows that the port was not read at all.
  EXPECT_EQ(peer_.read_sizes.size(), 0u);
  // Any other request still waits for its answer.
  g_done = Done{};
  // Needs the counters cleared just above: with sent still at 1, run would return before its first
  // pass and a second callback would count 2.
  send(ReqFlashSetAddress, "abcd");
  EXPECT_EQ(PROT_receive(kChannel, &package, payload(), 4096, on_received), PROT_RX_UNDER_WAY);
}

TEST_F(ProtocolWire, SilentTargetTimesOutAfterThePackageTimeout) {
  PackageRecord package;
  PROT_receive(kChannel, &package, payload(), 4096, on_received);
  // 100 passes of 100 ms make 10 seconds, enough to cross the 6000 ms time-out; the loop ends with
  // the pass that reports it.
  for (int i = 0; i < 100 && g_done.received == 0; ++i) {
    COMM_clock();
    PROT_clock();
    clock_.advance(100);
  }
  EXPECT_EQ(g_done.received, 1);
  EXPECT_FALSE(g_done.ok);
  EXPECT_EQ(PROT_status(kChannel), PROT_RX_TIMED_OUT);
  EXPECT_STREQ(channel_status_text(kChannel), "Timeout occured during packet reception");
  // A lower bound, so a reception given up too early fails the test.
  EXPECT_GE(clock_.now_ms(), 5000u + 6000u);
}

TEST_F(ProtocolWire, BusyChannelRefusesASecondExchange) {
  PackageRecord package;
  // No passes follow, so the channel is still receiving when the send is tried.
  PROT_receive(kChannel, &package, payload(), 4096, on_received);
  PackageRecord other;
  other.type = 0x802;
  EXPECT_EQ(PROT_send(kChannel, &other, payload(), on_sent), PROT_ERROR);
  EXPECT_STREQ(channel_status_text(kChannel), "Handler currently in receive state");
}

// Separates a number outside the range, 33, from a valid one without a record, 7. The order
// matters, as each later answer depends on the add or delete before it, and the last steps leave
// channel 7 without a record.
TEST(ProtocolChannels, OutOfRangeAndMissingRecords) {
  channel_status_clear(0);
  EXPECT_EQ(PROT_set_header_type(33, 0x120), PROT_BAD_CHANNEL);
  EXPECT_EQ(PROT_set_header_type(7, 0x120), PROT_NO_RECORD);
  EXPECT_EQ(PROT_add_channel(7), PROT_DONE);
  EXPECT_EQ(PROT_add_channel(7), PROT_EXISTS);
  EXPECT_EQ(PROT_delete_channel(7), PROT_DONE);
  EXPECT_EQ(PROT_delete_channel(7), PROT_NOTHING_TO_DELETE);
}

}  // namespace
