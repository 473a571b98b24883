/*
 * These tests drive the comm layer through its public calls, with a scripted peer or a fake serial
 * device at the far end. Time is a fake clock that tests step by hand, so time-outs of minutes run
 * at once. The usual path is open, add, reset, then a request, after which passes of COMM_clock
 * carry the transfer to its callback. Callbacks and host reports land in file-level globals, which
 * each fixture's SetUp empties, and the tests compare those with what the peer saw.
 */
#include "comm/comm.h"

#include "api/engine_hooks.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "fake_serial_port.h"
#include "ports/port_emulated.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kChannel = 3;

// Kept at file level because the completion callbacks are plain function pointers with no user
// argument. The calls are counted, not flagged, so that a completion delivered twice shows up.
struct Completion {
  int rx_calls = 0;
  uint32_t rx_count = 0;
  int tx_calls = 0;
};
Completion g_done;
void on_rx(uint8_t, uint32_t count) {
  ++g_done.rx_calls;
  g_done.rx_count = count;
}
void on_tx(uint8_t) { ++g_done.tx_calls; }

// One element per host report, so tests can check where one AT report ends and the next begins as
// well as the text.
std::vector<std::string> g_at_reports;
std::vector<std::string> g_errors;
// Copies the text during the call, up to its first zero byte. Kinds other than AT data and errors
// are dropped.
void on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_AT_DATA) g_at_reports.emplace_back(text);
  if (kind == HOST_ERROR) g_errors.emplace_back(text);
}

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  // Gives 7, 38, 69 and so on, wrapping at a byte: index 8 gives 255 and index 9 gives 30. Since
  // 31 is odd, each run of 256 bytes holds every value once, so a single lost or doubled byte
  // shifts the rest and fails the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    host_set_callback(on_host);
    g_done = Completion{};
    g_at_reports.clear();
    g_errors.clear();
    // A channel holds on to its first refusal text, so one left by an earlier test could mask the
    // text a later test expects.
    channel_status_clear(kChannel);
    k270test::ScriptedPeer::install();
  }
  void TearDown() override {
    // Runs while the fixture's clock and peer members still exist, since gtest calls TearDown
    // before destroying the fixture.
    COMM_stop_all();
    host_set_callback(nullptr);
    params_reset();
  }
  // The order matters: adding is refused until the port is open, and transfers are refused until
  // the reset has made the channel ready. A failed ASSERT here returns from this helper only.
  void open_ready() {
    ASSERT_EQ(COMM_open_port(kChannel, "COM3", 115200), COMM_OK);
    ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
    ASSERT_EQ(COMM_reset(kChannel), COMM_RESET_DONE);
  }
  // Clocks until the condition holds, advancing time by step each pass.
  template <typename Done>
  void run_until(Done done, int passes = 10000, uint64_t step_ms = 1) {
    // The condition is tested before each pass, so neither a pass nor a time step follows once it
    // holds. The pass limit keeps a stuck transfer from hanging the run, but the loop ends
    // silently, so callers must check the outcome themselves. The defaults cover 10000 passes of 1
    // ms, or 10 s, well below the 120 s transfer time-out.
    for (int i = 0; i < passes && !done(); ++i) {
      COMM_clock();
      clock_.advance(step_ms);
    }
  }
  // Absolute times in the tests count from this start: 100080 means 80 ms in. Being declared
  // before the peer, the clock is built first and destroyed last.
  k270test::FakeClock clock_{100000};
  k270test::ScriptedPeer peer_;
};

TEST_F(CommTest, ReceiveLargerThanAChunkCompletesOnceWithTheTotal) {
  open_ready();
  const std::string data = pattern(0x10000);
  peer_.send_now(data);
  std::vector<uint8_t> buffer(0x10000);
  // The answer is pending although all the data is already there; the callback is left to the
  // clock passes.
  EXPECT_EQ(COMM_receive(kChannel, buffer.data(), 0x10000, on_rx), COMM_RX_PENDING);
  run_until([] { return g_done.rx_calls != 0; });
  EXPECT_EQ(g_done.rx_calls, 1);
  EXPECT_EQ(g_done.rx_count, 0x10000u);
  EXPECT_EQ(peer_.read_sizes, (std::vector<uint32_t>{0x8000, 0x8000}));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data);
  EXPECT_EQ(COMM_state(kChannel), COMM_READY);
}

TEST_F(CommTest, ShortReadsAreCompletedByFurtherReads) {
  open_ready();
  // With at most 1000 bytes per read, 5000 bytes need at least five reads, each storing after the
  // last. The callback must give the total, not the size of the final read.
  peer_.max_read = 1000;
  const std::string data = pattern(5000);
  peer_.send_now(data);
  std::vector<uint8_t> buffer(5000);
  COMM_receive(kChannel, buffer.data(), 5000, on_rx);
  run_until([] { return g_done.rx_calls != 0; });
  EXPECT_EQ(g_done.rx_count, 5000u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data);
}

TEST_F(CommTest, HostClaimingMoreThanAskedIsClamped) {
  open_ready();
  peer_.claim_extra_read = 500;
  peer_.send_now("0123456789");
  // The 64 bytes past the request are a guard area: the first must still hold 0xEE, whatever count
  // the port claims to have read.
  std::vector<uint8_t> buffer(10 + 64, 0xEE);
  COMM_receive(kChannel, buffer.data(), 10, on_rx);
  run_until([] { return g_done.rx_calls != 0; });
  EXPECT_EQ(g_done.rx_count, 10u);
  EXPECT_EQ(buffer[10], 0xEE);
}

TEST_F(CommTest, ReceiveWaitsUntilTheBytesArrive) {
  open_ready();
  peer_.send_at(clock_.now_ms() + 40, "abc");
  peer_.send_at(clock_.now_ms() + 80, "def");
  std::vector<uint8_t> buffer(6);
  COMM_receive(kChannel, buffer.data(), 6, on_rx);
  run_until([] { return g_done.rx_calls != 0; });
  EXPECT_EQ(g_done.rx_count, 6u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abcdef");
  // The last three bytes are due 80 ms after the start, so an earlier completion would have
  // reported bytes that had not come.
  EXPECT_GE(clock_.now_ms(), 100080u);
}

struct SilentCase {
  const char* name;
  size_t sent_before_silence;
};

class SilentPeerTest : public CommTest, public ::testing::WithParamInterface<SilentCase> {};

// With default parameters a receive that cannot finish ends after 120 s. The callback still fires
// once, so a waiting caller is released, but its count is 0 even when four of the ten bytes had
// arrived. The upper bound leaves 5 s of slack for the one-second steps.
TEST_P(SilentPeerTest, EndsInTheTimeoutStatusOnTheClockAlone) {
  open_ready();
  peer_.send_now(std::string(GetParam().sent_before_silence, 'x'));
  peer_.max_read = 1;  // any bytes there arrive one at a time
  std::vector<uint8_t> buffer(10);
  COMM_receive(kChannel, buffer.data(), 10, on_rx);
  run_until([] { return g_done.rx_calls != 0; }, 300, 1000);
  EXPECT_EQ(g_done.rx_calls, 1);
  EXPECT_EQ(g_done.rx_count, 0u);
  EXPECT_EQ(COMM_state(kChannel), COMM_ERROR);
  EXPECT_EQ(COMM_status(kChannel), COMM_RX_FAILED);
  EXPECT_GE(clock_.now_ms(), 100000u + 120000u);
  EXPECT_LT(clock_.now_ms(), 100000u + 125000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentPeerTest,
                         ::testing::Values(SilentCase{"nothing", 0}, SilentCase{"part", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommTest, TransferTimeoutFollowsTheLongestParameter) {
  char status[kStatusTextSize];
  // Raises the limit from the default 120 s to 300 s, so the 400 passes of one second below are
  // enough to reach it.
  PARAM_set(2, 300000, status);
  open_ready();
  std::vector<uint8_t> buffer(4);
  COMM_receive(kChannel, buffer.data(), 4, on_rx);
  run_until([] { return g_done.rx_calls != 0; }, 400, 1000);
  EXPECT_GE(clock_.now_ms(), 100000u + 300000u);
}

TEST_F(CommTest, TransmitLargerThanAChunkGoesOutWhole) {
  open_ready();
  const std::string data = pattern(0x10000 + 17);
  EXPECT_EQ(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size()), on_tx),
            COMM_TX_PENDING);
  EXPECT_EQ(g_done.tx_calls, 0) << "emulated writes complete at the next clock, never inside the call";
  run_until([] { return g_done.tx_calls != 0; });
  EXPECT_EQ(g_done.tx_calls, 1);
  EXPECT_EQ(peer_.written, data);
  // 65553 bytes split into two full chunks of 32768 and a remainder of 17.
  EXPECT_EQ(peer_.write_sizes, (std::vector<uint32_t>{0x8000, 0x8000, 17}));
  EXPECT_EQ(COMM_status(kChannel), COMM_TX_DONE);
}

TEST_F(CommTest, ShortWritesLoseNothing) {
  open_ready();
  // Each write takes at most 700 of the bytes offered, so 5000 bytes need at least eight writes.
  // The sender has to move on by what was taken, not by what was offered, or the peer would see
  // gaps.
  peer_.max_write = 700;
  const std::string data = pattern(5000);
  COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 5000, on_tx);
  run_until([] { return g_done.tx_calls != 0; });
  EXPECT_EQ(peer_.written, data);
  EXPECT_EQ(g_done.tx_calls, 1);
}

TEST_F(CommTest, TransmitOutlivingItsTimerEndsInTheTimeoutState) {
  EMU_set_write_completion(EmuWriteCompletion::next_clock);  // a write that stays pending
  open_ready();
  const std::string data = pattern(100);
  COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 100, on_tx);
  // A single jump past 120 s with no pass in between, so the next pass finds the write still
  // pending and the timer already expired. The time-out must win. Unlike a receive, which ends in
  // COMM_ERROR, a transmit has its own time-out state.
  clock_.advance(121000);
  COMM_clock();
  EXPECT_EQ(COMM_state(kChannel), COMM_TX_TIMEOUT);
  EXPECT_EQ(COMM_status(kChannel), COMM_TX_TIMED_OUT);
  EXPECT_EQ(COMM_sub_status(kChannel), COMM_SUB_TX_TIMEOUT);
}

TEST_F(CommTest, HostWritingNothingIsAnErrorNotALoop) {
  EMU_set_write_completion(EmuWriteCompletion::next_clock);  // a completion that reports 0 bytes
  open_ready();
  peer_.max_write = 0;
  const std::string data = pattern(10);
  COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 10, on_tx);
  // A write that makes no progress must end in the error state within ten passes, rather than
  // being offered again until the time-out.
  run_until([] { return COMM_state(kChannel) == COMM_ERROR; }, 10);
  EXPECT_EQ(COMM_state(kChannel), COMM_ERROR);
  ASSERT_FALSE(g_errors.empty());
  // Searching backwards from position 0 is a starts-with test; whatever follows "Line " is left
  // open.
  EXPECT_EQ(g_errors[0].rfind("WIN32 Comport error 260. Line ", 0), 0u) << g_errors[0];
}

TEST_F(CommTest, FirstRefusalStaysTheChannelsStatusText) {
  ASSERT_EQ(COMM_open_port(kChannel, "COM3", 115200), COMM_OK);
  // The reset is left out on purpose: the channel has a record but is not ready for transfers.
  COMM_add_channel(kChannel);
  uint8_t buffer[4];
  EXPECT_EQ(COMM_receive(kChannel, buffer, 4, on_rx), COMM_RX_FAILED);  // not ready yet
  EXPECT_EQ(COMM_sub_status(kChannel), COMM_SUB_NOT_READY);
  EXPECT_EQ(COMM_transmit(kChannel, buffer, 4, on_tx), COMM_TX_FAILED);
  EXPECT_EQ(COMM_transmit(kChannel, buffer, 4, on_tx), COMM_TX_FAILED);  // now in the error state
  // The text about unconfigured buffers must survive the last transmit, which is refused for
  // another reason, the error state.
  EXPECT_STREQ(channel_status_text(kChannel), "TX and RX internal buffers must be configured before TX transaction");
}

TEST_F(CommTest, RequestsInTheWrongStateAreRefused) {
  EMU_set_write_completion(EmuWriteCompletion::next_clock);  // the transmit must still run
  open_ready();
  uint8_t buffer[4];
  peer_.send_at(clock_.now_ms() + 1000, "abcd");
  COMM_receive(kChannel, buffer, 4, on_rx);  // waiting for bytes
  const std::string data = "xy";
  // A transmit may start while a receive only waits for bytes.
  EXPECT_NE(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 2, on_tx), COMM_TX_FAILED);
  // No clock pass has run since the transmit, so its write is still pending, and a second receive
  // is refused as being in the wrong state.
  EXPECT_EQ(COMM_receive(kChannel, buffer, 4, on_rx), COMM_RX_FAILED);
  EXPECT_EQ(COMM_sub_status(kChannel), COMM_SUB_WRONG_STATE);
}

// A USB boot port reads at once, so its pending receive passes its time
// between empty reads: while it has taken nothing a transmit may go first
// (a boot's repeated sync); once bytes came, it may not.
TEST_F(CommTest, UsbBootReceiveGivesWayToATransmitOnlyWhileItHasTakenNothing) {
  EMU_set_write_completion(EmuWriteCompletion::next_clock);
  for (const bool bytes_came : {false, true}) {
    SCOPED_TRACE(bytes_came);
    ASSERT_EQ(COMM_open_port(kChannel, "\\\\.\\flash", 115200), COMM_OK);
    ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
    COMM_reset(kChannel);
    // Two bytes of the four requested: the receive stays pending but is no longer untouched.
    if (bytes_came) peer_.send_at(clock_.now_ms(), "ab");
    uint8_t buffer[4];
    ASSERT_EQ(COMM_receive(kChannel, buffer, 4, on_rx), COMM_RX_PENDING);
    // The condition never holds, so this simply runs five passes.
    run_until([] { return false; }, 5);
    EXPECT_EQ(COMM_rx_untouched(kChannel), !bytes_came);
    const std::string data = "AT";
    const uint32_t answer = COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 2, on_tx);
    if (bytes_came) {
      EXPECT_EQ(answer, COMM_TX_FAILED);
    } else {
      EXPECT_NE(answer, COMM_TX_FAILED);
      run_until([] { return g_done.tx_calls != 0; });
      EXPECT_EQ(peer_.written, "AT");
    }
    // The next round opens the same channel again, which would answer COMM_ALREADY_OPEN if the
    // port were still open.
    COMM_stop_all();
    g_done = Completion{};
  }
}

TEST_F(CommTest, ChannelBookkeepingAnswers) {
  // Channels 0 and 33 are refused for the number itself, while channel 3 is a valid number that
  // merely has no record yet.
  EXPECT_EQ(COMM_set_baudrate(0, 115200), COMM_BAD_CHANNEL);
  EXPECT_EQ(COMM_set_baudrate(33, 115200), COMM_BAD_CHANNEL);
  EXPECT_EQ(COMM_set_baudrate(kChannel, 115200), COMM_NO_RECORD);
  EXPECT_EQ(COMM_add_channel(kChannel), COMM_NOT_ALLOWED);
  EXPECT_STREQ(channel_status_text(kChannel), "The comport must be open before adding channel");
  ASSERT_EQ(COMM_open_port(kChannel, "COM3", 115200), COMM_OK);
  EXPECT_EQ(COMM_open_port(kChannel, "COM3", 115200), COMM_ALREADY_OPEN);
  // Opening alone creates the record, so baud rate, line and flush calls work before the channel
  // is added or reset.
  EXPECT_EQ(COMM_set_baudrate(kChannel, 921600), COMM_BAUD_SET);
  EXPECT_EQ(COMM_set_rts(kChannel, 2), COMM_BAD_LEVEL);
  EXPECT_EQ(COMM_set_dtr(kChannel, 0), COMM_OK);
  EXPECT_EQ(COMM_flush_rx(kChannel), COMM_FLUSHED);
  EXPECT_EQ(COMM_close(kChannel), COMM_CLOSED);
  EXPECT_EQ(COMM_status(kChannel), COMM_NO_RECORD);
  // Closing twice is harmless: the second call gives the same answer although the record is gone.
  EXPECT_EQ(COMM_close(kChannel), COMM_CLOSED);
}

struct ChunkCase {
  const char* name;
  const char* technology;
  const char* port;
  uint32_t size;
};

class DefaultChunkTest : public CommTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(DefaultChunkTest, FollowsTheTechnology) {
  char status[kStatusTextSize];
  // The parameter takes an integer, so the technology text is passed as its address. It is set
  // before the port opens, ahead of the chunk size being read.
  PARAM_set(39, reinterpret_cast<intptr_t>(GetParam().technology), status);
  ASSERT_EQ(COMM_open_port(kChannel, GetParam().port, 115200), COMM_OK);
  EXPECT_EQ(COMM_rx_chunk_size(kChannel), GetParam().size);
}

// The pcie and comm cases share a port name, so the technology alone accounts for 0x2F000 against
// 0x8000. A USB boot port keeps the 0x8000 size.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultChunkTest,
                         ::testing::Values(ChunkCase{"pcie", "PCIE", "COM3", 0x2F000},
                                           ChunkCase{"comm", "", "COM3", 0x8000},
                                           ChunkCase{"mipi", "", "/dev/hsi0", 0x40000},
                                           ChunkCase{"usb_boot", "USB", "\\\\.\\flash", 0x8000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- AT mode ----

class AtModeTest : public CommTest {
 protected:
  void start(uint32_t buffer_size) {
    open_ready();
    // The buffer is a fixture member because AT mode goes on reading into it in later passes. It
    // must not be resized while the mode is on, as that could move its storage.
    at_buffer_.assign(buffer_size, 0);
    ASSERT_EQ(COMM_start_AT_mode(kChannel, at_buffer_.data(), buffer_size), COMM_OK);
  }
  std::vector<uint8_t> at_buffer_;
};

TEST_F(AtModeTest, PiecesCloserThan100MsFormOneReport) {
  start(1024);
  const uint64_t t0 = clock_.now_ms();
  peer_.send_at(t0, "\r\nO");
  peer_.send_at(t0 + 60, "K\r");
  peer_.send_at(t0 + 150, "\n");
  // One pass collects the whole reply, because its waits advance the fake clock in 100 ms steps
  // while data keeps growing. The "K\r" due at 60 ms is in by the first step and the "\n" due at
  // 150 ms by the second; a step without growth then closes the report.
  COMM_clock();
  EXPECT_EQ(g_at_reports, (std::vector<std::string>{"\r\nOK\r\n"}));
}

TEST_F(AtModeTest, PiecesFurtherApartAreSeparateReports) {
  start(1024);
  const uint64_t t0 = clock_.now_ms();
  peer_.send_at(t0, "\r\nOK");
  peer_.send_at(t0 + 250, "\r\n");
  COMM_clock();
  // Nothing new comes in the first 100 ms step, so the report closes before the piece due at 250
  // ms.
  EXPECT_EQ(g_at_reports, (std::vector<std::string>{"\r\nOK"}));
  clock_.advance(300);
  COMM_clock();
  EXPECT_EQ(g_at_reports, (std::vector<std::string>{"\r\nOK", "\r\n"}));
}

TEST_F(AtModeTest, FloodIsCutToTheBuffer) {
  start(4096);
  // Eight steps bring about 4000 bytes and a ninth would pass 4096, so a full buffer has to end
  // the wait. The 1000 ms bound below shows that it does not run on to the 2000 ms limit.
  peer_.flood_from(clock_.now_ms() - 10, 5);  // 500 bytes per 100 ms step, forever
  const uint64_t slept_before = clock_.slept_ms();
  COMM_clock();
  ASSERT_EQ(g_at_reports.size(), 1u);
  EXPECT_LE(g_at_reports[0].size(), 4096u);
  EXPECT_GE(g_at_reports[0].size(), 4000u);
  EXPECT_LE(clock_.slept_ms() - slept_before, 1000u);
}

TEST_F(AtModeTest, FloodWaitHasAnOverallLimit) {
  start(kAtDataMax);
  peer_.flood_from(clock_.now_ms() - 10, 1);  // grows by 100 bytes every step
  const uint64_t slept_before = clock_.slept_ms();
  COMM_clock();
  // Data grows in every step, so the wait never ends through silence. One step beyond the limit is
  // allowed, since the limit may be passed during a step: 2100 ms in all.
  EXPECT_LE(clock_.slept_ms() - slept_before, kAtAccumulateLimitMs + kAtAccumulateStepMs);
  ASSERT_EQ(g_at_reports.size(), 1u);
  EXPECT_LE(g_at_reports[0].size(), kAtDataMax);
}

TEST_F(AtModeTest, SendCopiesTheCommandAtOnce) {
  start(256);
  std::string command = "AT+GTVER\r\n";
  COMM_AT_send(kChannel, reinterpret_cast<const uint8_t*>(command.data()), static_cast<uint32_t>(command.size()),
               on_tx);
  // Assigning the same length reuses the string's storage, so a send that had kept the caller's
  // pointer would write '#' characters.
  command.assign(command.size(), '#');  // the host reuses its buffer
  run_until([] { return g_done.tx_calls != 0; }, 10);
  EXPECT_EQ(peer_.written, "AT+GTVER\r\n");
}

TEST_F(AtModeTest, StoppingReturnsToNormalTransfers) {
  start(256);
  EXPECT_EQ(COMM_stop_AT_mode(kChannel), COMM_OK);
  peer_.send_now("data");
  uint8_t buffer[4];
  COMM_receive(kChannel, buffer, 4, on_rx);
  run_until([] { return g_done.rx_calls != 0; });
  EXPECT_EQ(g_done.rx_count, 4u);
  // Once the mode is off, incoming bytes belong to the receive and must not reach the host as an
  // AT report as well.
  EXPECT_TRUE(g_at_reports.empty());
}

// A send whose write finishes inside the call still reports through the
// callback (the sender waits for it), exactly once and never inside the call.
class AtSendCompletion : public AtModeTest, public ::testing::WithParamInterface<EmuWriteCompletion> {};

TEST_P(AtSendCompletion, CallbackComesOnceFromALaterPass) {
  EMU_set_write_completion(GetParam());
  start(256);
  const std::string command = "AT\r\n";
  // Pending is the answer even when the write finished at once, so the sender can wait for the
  // callback in both cases.
  EXPECT_EQ(COMM_AT_send(kChannel, reinterpret_cast<const uint8_t*>(command.data()), 4, on_tx), COMM_TX_PENDING);
  EXPECT_EQ(g_done.tx_calls, 0);
  // More passes than needed, so that a repeated callback would be counted.
  for (int i = 0; i < 5; ++i) COMM_clock();
  EXPECT_EQ(g_done.tx_calls, 1);
  EXPECT_EQ(COMM_status(kChannel), COMM_TX_DONE);
  EXPECT_EQ(COMM_state(kChannel), COMM_READY);
  EXPECT_EQ(peer_.written, "AT\r\n");
  // The channel reads the module's answer again afterwards.
  peer_.send_now("OK\r\n");
  COMM_clock();
  EXPECT_EQ(g_at_reports, (std::vector<std::string>{"OK\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(Writes, AtSendCompletion,
                         ::testing::Values(EmuWriteCompletion::next_clock, EmuWriteCompletion::at_once),
                         [](const auto& info) {
                           return std::string(info.param == EmuWriteCompletion::at_once ? "AtOnce" : "NextClock");
                         });

// Over a real port back-end, whose flush reaches the device: what the module
// sent before the command is not its reply, and a reply that arrives while
// the command is written is kept.
class AtOverSystemPort : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    host_set_callback(on_host);
    g_done = Completion{};
    g_at_reports.clear();
    g_errors.clear();
    channel_status_clear(kChannel);
  }
  void TearDown() override {
    COMM_stop_all();
    host_set_callback(nullptr);
    params_reset();
  }
  k270test::FakeClock clock_{100000};
  // Built before SetUp and destroyed after TearDown, so the fake is there for as long as any port
  // is open.
  k270test::FakeSerialPort::Installed fake_;
};

TEST_P(AtOverSystemPort, StaleLineIsDroppedAndAnImmediateReplyKept) {
  k270test::FakeSerialScript& device = k270test::FakeSerialPort::script();
  device.writes_pending = GetParam();
  ASSERT_EQ(COMM_open_port(kChannel, "COM5", 115200), COMM_OK);
  ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
  COMM_reset(kChannel);
  std::vector<uint8_t> buffer(256);
  ASSERT_EQ(COMM_start_AT_mode(kChannel, buffer.data(), 256), COMM_OK);

  // Placed in the device with no clock pass before the send, so AT mode has had no chance to
  // report it.
  device.incoming = "\r\nRING\r\n";  // arrived before the command, not yet read
  device.reply_on_write = "\r\n+GTVER: 1.0\r\n\r\nOK\r\n";
  const std::string command = "AT+GTVER\r\n";
  ASSERT_EQ(COMM_AT_send(kChannel, reinterpret_cast<const uint8_t*>(command.data()), 10, on_tx), COMM_TX_PENDING);
  for (int i = 0; i < 5; ++i) COMM_clock();

  EXPECT_EQ(device.written, command);
  EXPECT_EQ(g_done.tx_calls, 1);
  // Exactly the eight bytes of the RING line. The flush must come before the write: with writes
  // that finish at once the reply is already there afterwards, and a later flush would drop it and
  // raise this count.
  EXPECT_EQ(device.purged_bytes, 8u);
  EXPECT_EQ(g_at_reports, (std::vector<std::string>{"\r\n+GTVER: 1.0\r\n\r\nOK\r\n"}));
}

INSTANTIATE_TEST_SUITE_P(Writes, AtOverSystemPort, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Pending" : "AtOnce"); });

}  // namespace
