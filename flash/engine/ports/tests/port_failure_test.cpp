// Operating-system errors of the system port through the comm layer: the
// error number reaches the status text, the port error code the sub-status,
// and a device that vanishes mid-transfer ends the receive once.
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "fake_serial_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kChannel = 4;

// The callbacks are plain functions without a context argument, so their results live at file
// scope and SetUp resets them.
int g_rx_calls = 0;
uint32_t g_rx_count = 0;
int g_tx_calls = 0;
void on_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}
void on_tx(uint8_t) { ++g_tx_calls; }

std::vector<std::string> g_errors;
// Keeps error reports only, so that an empty list proves a transfer raised none.
void on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_ERROR) g_errors.emplace_back(text);
}

// The fake is a member, so its constructor has cleared the script and installed the opener before
// SetUp opens the port. Its destructor runs after TearDown, so the opener stays in place until the
// channels are stopped.
class PortFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    host_set_callback(on_host);
    channel_status_clear(kChannel);
    g_rx_calls = g_tx_calls = 0;
    // Starts at a value no test expects, so a callback reporting 0 bytes can be told from no
    // callback at all.
    g_rx_count = 99;
    g_errors.clear();
    ASSERT_EQ(COMM_open_port(kChannel, "COM6", 115200), COMM_OK);
    ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
    COMM_reset(kChannel);
  }
  void TearDown() override {
    COMM_stop_all();
    host_set_callback(nullptr);
    params_reset();
  }
  k270test::FakeSerialScript& device() { return k270test::FakeSerialPort::script(); }
  k270test::FakeClock clock_{100000};
  k270test::FakeSerialPort::Installed fake_;
};

// The text is compared only up to "Line ", because the number after it is not part of what these
// cases fix.
struct ErrorCase {
  const char* name;
  uint32_t os_error;
  bool on_write;
  uint32_t sub_status;
  const char* text_start;
};

// Reads put the system's error number in the text. Writes show 260 for both 2 and 1117, yet the
// sub-status still follows the system error: 2 gives the transmit port error and 1117 gives port
// gone.
const ErrorCase kErrors[] = {
    {"read_file_not_found", 2, false, COMM_SUB_RX_PORT_ERROR, "WIN32 Comport error 2. Line "},
    {"read_access_denied", 5, false, COMM_SUB_PORT_GONE, "WIN32 Comport error 5. Line "},
    {"read_not_ready", 21, false, COMM_SUB_PORT_GONE, "WIN32 Comport error 21. Line "},
    {"read_io_device", 1117, false, COMM_SUB_PORT_GONE, "WIN32 Comport error 1117. Line "},
    {"read_unmapped", 31, false, COMM_SUB_NONE, "WIN32 Comport error 31. Line "},
    {"write_file_not_found", 2, true, COMM_SUB_TX_PORT_ERROR, "WIN32 Comport error 260. Line "},
    {"write_io_device", 1117, true, COMM_SUB_PORT_GONE, "WIN32 Comport error 260. Line "},
};

class PortError : public PortFailureTest, public ::testing::WithParamInterface<ErrorCase> {};

// A failed write is reported by the return value of the transmit itself, while a failed read
// surfaces through the callback during the clock passes. Three passes are made although one
// callback is expected, so a repeated one would be counted.
TEST_P(PortError, FailsTheTransferWithItsText) {
  const ErrorCase& c = GetParam();
  uint8_t buffer[16];
  const std::string data = "0123456789abcdef";
  if (c.on_write) {
    device().write_error = c.os_error;
    EXPECT_EQ(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 16, on_tx), COMM_TX_FAILED);
    EXPECT_EQ(g_tx_calls, 0) << "a refused transmit has no callback";
  } else {
    device().incoming = data;
    device().read_error = c.os_error;
    COMM_receive(kChannel, buffer, 16, on_rx);
    for (int i = 0; i < 3; ++i) COMM_clock();
    EXPECT_EQ(g_rx_calls, 1);
    EXPECT_EQ(g_rx_count, 0u);
    EXPECT_EQ(COMM_status(kChannel), COMM_RX_FAILED);
  }
  EXPECT_EQ(COMM_state(kChannel), COMM_ERROR);
  EXPECT_EQ(COMM_sub_status(kChannel), c.sub_status);
  // A result of 0 from rfind with start position 0 means that the text begins with the prefix.
  EXPECT_EQ(std::string(channel_status_text(kChannel)).rfind(c.text_start, 0), 0u) << channel_status_text(kChannel);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_EQ(g_errors[0].rfind(c.text_start, 0), 0u) << g_errors[0];
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Of 65536 bytes the fake hands out 32768 + 100 = 32868 and then fails each read with 1117, while
// still claiming that the rest is waiting. The callback must report 0 rather than the part that
// had arrived.
TEST_F(PortFailureTest, DeviceVanishingMidReceiveEndsItOnce) {
  device().incoming.assign(0x10000, 'x');
  device().vanish_after = 0x8000 + 100;
  std::vector<uint8_t> buffer(0x10000);
  COMM_receive(kChannel, buffer.data(), 0x10000, on_rx);
  for (int i = 0; i < 20; ++i) {
    COMM_clock();
    clock_.advance(1);
  }
  EXPECT_EQ(g_rx_calls, 1);
  EXPECT_EQ(g_rx_count, 0u);
  EXPECT_EQ(COMM_sub_status(kChannel), COMM_SUB_PORT_GONE);
  EXPECT_EQ(std::string(channel_status_text(kChannel)).rfind("WIN32 Comport error 1117. Line ", 0), 0u);
}

// COMM_TX_DONE is already the completion, so a callback in the later passes would report the same
// transmit twice.
TEST_F(PortFailureTest, WriteDoneAtOnceNeedsNoCallback) {
  const std::string data = "AT\r\n";
  EXPECT_EQ(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 4, on_tx), COMM_TX_DONE);
  for (int i = 0; i < 3; ++i) COMM_clock();
  EXPECT_EQ(g_tx_calls, 0);
  EXPECT_EQ(device().written, data);
  EXPECT_EQ(COMM_state(kChannel), COMM_READY);
}

// A device whose buffer is full takes nothing for a while (a pty does so):
// the bytes go again in later passes, and the transmit ends once.
TEST_F(PortFailureTest, FullDeviceBufferIsWaitedOutNotAnError) {
  // The first three writes return done with a count of 0, and the fourth takes all ten bytes. The
  // final comparison of the written data also shows that no byte was sent twice.
  device().full_writes = 3;
  const std::string data = "0123456789";
  EXPECT_EQ(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 10, on_tx), COMM_TX_PENDING);
  for (int i = 0; i < 10; ++i) {
    COMM_clock();
    clock_.advance(1);
  }
  EXPECT_EQ(g_tx_calls, 1);
  EXPECT_EQ(COMM_status(kChannel), COMM_TX_DONE);
  EXPECT_EQ(device().written, data);
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(PortFailureTest, PendingWriteEndsInExactlyOneCallback) {
  // The fake takes the bytes at once but holds back their count until the next poll, so the
  // transmit has to be finished by a clock pass.
  device().writes_pending = true;
  const std::string data = "AT\r\n";
  EXPECT_EQ(COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 4, on_tx), COMM_TX_PENDING);
  for (int i = 0; i < 3; ++i) COMM_clock();
  EXPECT_EQ(g_tx_calls, 1);
  EXPECT_EQ(COMM_status(kChannel), COMM_TX_DONE);
}

}  // namespace
