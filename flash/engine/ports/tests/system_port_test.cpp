// The system serial back-end through the comm layer. Natively the peer is a
// pty that this test echoes; under Wine a wrapper echoes a pty that Wine
// maps to the COM port named in K270_TEST_COM_PORT.
#include "comm/comm.h"

#include "api/engine_hooks.h"
#include "core/params.h"
#include "ports/comport.h"
#include "ports/port_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Sends 3000 bytes through a pty-backed serial port, has a background thread echo them, and checks
// that they come back unchanged; further tests cover refused modem lines, absent ports and how
// names are classified. The fixture resets the parameters and connects the engine hooks before a
// test and stops the channels after it. Callbacks leave their results in file-level counters,
// which the test polls while it drives COMM_clock from its own thread. The peer is a local of the
// test body, so it is gone before TearDown runs.
constexpr uint8_t kChannel = 7;

// An echoing peer and the name of the port that reaches it.
class EchoPeer {
 public:
  EchoPeer() {
    if (const char* name = std::getenv("K270_TEST_COM_PORT")) {
      name_ = name;
      return;
    }
#ifndef _WIN32
    int slave = -1;
    char slave_name[256] = {0};
    // On failure name_ stays empty and no thread starts; the round-trip test asserts on the empty
    // name.
    if (openpty(&master_, &slave, slave_name, nullptr, nullptr) != 0) return;
    termios tio{};
    tcgetattr(slave, &tio);
    // Without raw mode the terminal would translate newlines, act on control characters and echo
    // by itself, on top of the thread's echo.
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // The port under test opens the slave by name; the open master keeps the pty and its raw
    // settings alive meanwhile.
    close(slave);
    // A blocking read would keep the thread from seeing stop_, and the join in the destructor
    // would hang on a quiet line.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    name_ = slave_name;
    echo_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        const ssize_t got = read(master_, buffer, sizeof(buffer));
        if (got > 0) {
          ssize_t done = 0;
          while (done < got) {
            // A write may take part of the chunk, so done advances by what was accepted. EAGAIN
            // means the pty is full until the port reads.
            const ssize_t put = write(master_, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EAGAIN) {
              usleep(500);
              continue;
            }
            if (put <= 0) break;
            done += put;
          }
        } else {
          // Reached with nothing to read, and also while no one holds the slave open, when a Linux
          // master read fails with EIO. Both just wait.
          usleep(1000);
        }
      }
    });
#endif
  }
  ~EchoPeer() {
    stop_ = true;
#ifndef _WIN32
    // Join before the close: the thread still uses master_. It is not joinable when the port name
    // came from the environment or openpty failed.
    if (echo_.joinable()) echo_.join();
    if (master_ >= 0) close(master_);
#endif
  }
  const std::string& name() const { return name_; }

 private:
#ifndef _WIN32
  int master_ = -1;
#endif
  std::string name_;
  std::thread echo_;
  // The thread starts in the constructor's body, after this member is initialised, although it is
  // declared after echo_.
  std::atomic<bool> stop_{false};
};

int g_rx_calls = 0;
uint32_t g_rx_count = 0;
void on_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}
int g_tx_calls = 0;
void on_tx(uint8_t) { ++g_tx_calls; }

class SystemPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    g_rx_calls = g_tx_calls = 0;
  }
  void TearDown() override { COMM_stop_all(); }
};

TEST_F(SystemPortTest, EchoRoundTripThroughTheCommLayer) {
  EchoPeer peer;
#ifdef _WIN32
  if (peer.name().empty()) GTEST_SKIP() << "runs under the pty wrapper, which names the COM port";
#endif
  ASSERT_FALSE(peer.name().empty()) << "no peer port";
  ASSERT_EQ(COMM_open_port(kChannel, peer.name().c_str(), 115200), COMM_OK);
  EXPECT_FALSE(COMPORT_flags(kChannel).usb_boot) << peer.name();
  ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
  ASSERT_EQ(COMM_reset(kChannel), COMM_RESET_DONE);

  std::string data(3000, '\0');
  // Fifty values from 'A' to 'r', so index 50 is 'A' again; a lost or swapped byte shifts the text
  // and shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 50);
  const uint32_t sent = COMM_transmit(kChannel, reinterpret_cast<const uint8_t*>(data.data()), 3000, on_tx);
  ASSERT_TRUE(sent == COMM_TX_DONE || sent == COMM_TX_PENDING) << sent;
  // Runs just for a pending transmit, for up to 5000 passes of at least 1 ms; one finished inside
  // the call skips it.
  for (int i = 0; i < 5000 && sent == COMM_TX_PENDING && g_tx_calls == 0; ++i) {
    COMM_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<uint8_t> buffer(3000);
  // The echo may have arrived already, yet the answer must be pending: the bytes are collected in
  // COMM_clock passes.
  ASSERT_EQ(COMM_receive(kChannel, buffer.data(), 3000, on_rx), COMM_RX_PENDING);
  for (int i = 0; i < 5000 && g_rx_calls == 0; ++i) {
    COMM_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(g_rx_calls, 1);
  EXPECT_EQ(g_rx_count, 3000u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data);
  EXPECT_EQ(COMM_set_baudrate(kChannel, 921600), COMM_BAUD_SET);
  EXPECT_EQ(COMM_close(kChannel), COMM_CLOSED);
}

#ifndef _WIN32
TEST_F(SystemPortTest, PtyRefusingModemLinesIsRecordedNotFatal) {
  EchoPeer peer;
  ASSERT_EQ(COMM_open_port(kChannel, peer.name().c_str(), 115200), COMM_OK);
  // A Linux pty has no modem lines, so the refusals are counted while the open itself still
  // answers COMM_OK.
  EXPECT_GT(SYSPORT_refused_line_requests(kChannel), 0u);
  // An explicit request the device refuses is not answered as done.
  EXPECT_EQ(COMM_set_rts(kChannel, 1), COMM_BAD_LEVEL);
}
#endif

TEST_F(SystemPortTest, MissingPortsFailOrWaitByKind) {
  EXPECT_EQ(COMM_open_port(kChannel, "COM250", 115200), COMM_OPEN_FAILED);
  EXPECT_EQ(COMM_state(kChannel), -1);
  // A USB boot port that is not there yet is kept for a later open.
  EXPECT_EQ(COMM_open_port(kChannel, "k270-no-such-usb-port", 115200), COMM_ALREADY_OPEN);
  EXPECT_EQ(COMM_first_open_channel(), kChannel);
  char status[kStatusTextSize];
  COMM_delete(kChannel);
  // The kept channel was deleted first, so this open starts afresh; with parameter 16 at 1 the
  // same missing name fails at once.
  PARAM_set(16, 1, status);
  EXPECT_EQ(COMM_open_port(kChannel, "k270-no-such-usb-port", 115200), COMM_OPEN_FAILED);
}

struct NameCase {
  const char* name;
  bool winusb;
  bool usb_boot;
};

class PortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNameTest, NameSelectsTheChannelKind) {
  const PortChannelFlags flags = COMPORT_classify_name(GetParam().name);
  EXPECT_EQ(flags.winusb, GetParam().winusb);
  EXPECT_EQ(flags.usb_boot, GetParam().usb_boot);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortNameTest,
                         ::testing::Values(NameCase{"COM3", false, false}, NameCase{"\\\\.\\COM12", false, false},
                                           NameCase{"MBIM1", false, false}, NameCase{"\\\\?\\usb#vid", false, true},
                                           NameCase{"2", true, true}, NameCase{"/dev/bus/usb/001/004", true, true},
                                           NameCase{"/dev/ttyUSB0", false, false},
                                           NameCase{"/dev/ttyACM1", false, false},
                                           NameCase{"/dev/pts/5", false, false}));

}  // namespace
