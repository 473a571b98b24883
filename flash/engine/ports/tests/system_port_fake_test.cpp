// The system back-end's own logic against a fake device: what it asks of
// the device at open, and how line errors end a receive.
#include "comm/comm.h"

#include "api/engine_hooks.h"
#include "core/params.h"
#include "ports/port_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything a test reads or sets is static, because the engine owns the port object and the test
// has no pointer to it. That state outlives a test, so SetUp clears the call list and the error
// flags. It leaves max_queue alone, so a test that changes it must put it back.
class FakeSerialPort final : public platform::SerialPort {
 public:
  static inline std::vector<std::string> calls;
  static inline uint32_t pending_error_flags = 0;
  static inline uint32_t max_queue = 4096;

  bool properties(platform::SerialProperties& out) override {
    calls.push_back("properties");
    out = platform::SerialProperties{};
    out.packet_length = 1;
    out.max_rx_queue = max_queue;
    out.max_tx_queue = max_queue;
    out.can_set_line = true;
    out.can_set_baud = true;
    out.interval_timeouts = true;
    out.handshaking = true;
    return true;
  }
  bool setup_queues(uint32_t rx, uint32_t tx) override {
    calls.push_back("queues " + std::to_string(rx) + " " + std::to_string(tx));
    return true;
  }
  bool set_nonblocking_timeouts() override { return true; }
  // Hands the flags out once and then reports none, so a test must set them after any earlier call
  // that could use them up.
  bool clear_errors(uint32_t& flags) override {
    flags = pending_error_flags;
    pending_error_flags = 0;
    return true;
  }
  bool purge(bool, bool) override {
    calls.push_back("purge");
    return true;
  }
  bool apply_line(const platform::SerialLine& line) override {
    calls.push_back("line " + std::to_string(line.baud));
    return true;
  }
  bool set_baudrate(uint32_t) override { return true; }
  bool set_rts(bool) override { return true; }
  bool set_dtr(bool) override { return true; }
  bool line_status(uint8_t status[6]) override {
    for (int i = 0; i < 6; ++i) status[i] = 0;
    return true;
  }
  uint32_t refused_line_requests() const override { return 0; }
  // Claims waiting bytes at all times, while the reads below stay pending for good. A receive on
  // this fake therefore never ends through data, only through an error, a timer or a stop.
  uint32_t rx_waiting() override { return 100; }
  platform::SerialIo start_read(void*, size_t, size_t& count) override {
    calls.push_back("read");
    count = 0;
    return platform::SerialIo::pending;
  }
  platform::SerialIo poll_read(size_t& count) override {
    count = 0;
    return platform::SerialIo::pending;
  }
  platform::SerialIo start_write(const void*, size_t size, size_t& count) override {
    count = size;
    return platform::SerialIo::done;
  }
  platform::SerialIo poll_write(size_t& count) override {
    count = 0;
    return platform::SerialIo::done;
  }
  // The blocking transfers belong to the device tools, not to the engine.
  size_t write_within(const void*, size_t, uint32_t) override { return 0; }
  size_t read_within(void*, size_t, uint32_t) override { return 0; }
  const wchar_t* apply_tool_line(uint32_t) override { return nullptr; }
  uint32_t last_error() const override { return 0; }
  intptr_t native_handle() const override { return 77; }
  bool close() override { return true; }
};

// Accepts any path and never fails; the tests tell port kinds apart by the calls that follow the
// open.
std::unique_ptr<platform::SerialPort> open_fake(const char*, uint32_t&) {
  return std::make_unique<FakeSerialPort>();
}

int g_rx_calls = 0;
uint32_t g_rx_count = 1;
void on_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}

// Parameters are reset on both sides of a test, so the port type that one test sets through
// parameter 39 cannot reach the next. Channels are stopped before the default opener returns.
class SystemPortFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    SYSPORT_set_opener(open_fake);
    FakeSerialPort::calls.clear();
    FakeSerialPort::pending_error_flags = 0;
    g_rx_calls = 0;
    // Starts at 1 so that a callback with a count of 0 is visible.
    g_rx_count = 1;
  }
  void TearDown() override {
    COMM_stop_all();
    SYSPORT_set_opener(nullptr);
    params_reset();
  }
};

// Pins the exact order of calls at open. The queue sizes of 4096 are the limits the fake reports
// in its properties, and 921600 is the rate passed to the open.
TEST_F(SystemPortFakeTest, ComPortIsPurgedAndSetUp) {
  ASSERT_EQ(COMM_open_port(2, "COM4", 921600), COMM_OK);
  const std::vector<std::string> expected = {"purge", "properties", "queues 4096 4096", "line 921600", "purge",
                                             "queues 4096 4096"};
  EXPECT_EQ(FakeSerialPort::calls, expected);
}

TEST_F(SystemPortFakeTest, DevicePathIsAUsbPortWithoutPurges) {
  ASSERT_EQ(COMM_open_port(2, "\\\\?\\usb#vid_8087", 115200), COMM_OK);
  for (const auto& call : FakeSerialPort::calls) EXPECT_NE(call, "purge");
}

TEST_F(SystemPortFakeTest, PcieQueuesAreFixedWhateverTheDeviceSays) {
  char status[kStatusTextSize];
  PARAM_set(39, reinterpret_cast<intptr_t>("PCIE"), status);
  ASSERT_EQ(COMM_open_port(2, "COM4", 115200), COMM_OK);
  // Index 2 is the first queue request, after the purge and the properties query. It asks for
  // 131072 although the fake reports a limit of 4096.
  EXPECT_EQ(FakeSerialPort::calls[2], "queues 131072 131072");
}

TEST_F(SystemPortFakeTest, BreakEndsTheReceiveAtOnce) {
  ASSERT_EQ(COMM_open_port(2, "COM4", 115200), COMM_OK);
  COMM_add_channel(2);
  COMM_reset(2);
  // Set only after the open and the reset, because the flags are handed out once. A single clock
  // pass must then end the receive.
  FakeSerialPort::pending_error_flags = platform::kCommErrorBreak;
  uint8_t buffer[16];
  COMM_receive(2, buffer, 16, on_rx);
  COMM_clock();
  EXPECT_EQ(g_rx_calls, 1) << "not left to the 120 s timer";
  EXPECT_EQ(g_rx_count, 0u);
  EXPECT_EQ(COMM_status(2), COMM_RX_FAILED);
  EXPECT_EQ(COMM_state(2), COMM_ERROR);
}

TEST_F(SystemPortFakeTest, PendingReadKeepsTheChannelReceiving) {
  ASSERT_EQ(COMM_open_port(2, "COM4", 115200), COMM_OK);
  COMM_add_channel(2);
  COMM_reset(2);
  uint8_t buffer[16];
  EXPECT_EQ(COMM_receive(2, buffer, 16, on_rx), COMM_RX_PENDING);
  // Several passes poll a read that stays pending; neither a callback nor a change of state may
  // come from that.
  for (int i = 0; i < 5; ++i) COMM_clock();
  EXPECT_EQ(g_rx_calls, 0);
  EXPECT_EQ(COMM_state(2), COMM_RX_RUNNING);
}

}  // namespace
