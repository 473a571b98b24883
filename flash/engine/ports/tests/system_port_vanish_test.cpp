// The module's port going away in the middle of a transfer (its end of the
// pty closes, as when the device is unplugged): the comm layer fails the
// transfer with a port error at once, through the transfer's callback when
// it runs on in later passes, on USB boot ports with every technology and
// on COM ports. The clock stands still, so no transfer
// time-out can be what ends it.
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "platform/stand_in_root.h"
#include "ports/comport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t kChannel = 5;
constexpr char kUsbBootPort[] = "\\\\?\\usb#vid_8087&pid_0acc&mi_00#6&2a1b3c4d&0&0000";

int g_rx_calls = 0;
uint32_t g_rx_count = 0;
void on_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}
int g_tx_calls = 0;
void on_tx(uint8_t) { ++g_tx_calls; }

std::vector<std::string> g_errors;
void on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_ERROR) g_errors.emplace_back(text);
}

enum class Moment {
  receiving,       // waiting for the module's answer
  before_sending,  // gone when the transmit starts
  mid_sending,     // gone while a transmit larger than the device's buffer goes out
};

struct VanishCase {
  const char* name;
  bool usb_boot;  // else the pty's own path, a COM-like port
  const char* technology;
  Moment moment;
  const char* error_text;
};

const VanishCase kCases[] = {
    {"usb_boot_port_receiving", true, "", Moment::receiving, "WIN32 Comport error 1117. Line "},
    {"usb_boot_port_pcie_receiving", true, "PCIE", Moment::receiving, "WIN32 Comport error 1117. Line "},
    // No comm-error check before the read here: the read itself must fail.
    {"usb_boot_port_iat_receiving", true, "IAT", Moment::receiving, "WIN32 Comport error 1117. Line "},
    {"usb_boot_port_pcie_before_sending", true, "PCIE", Moment::before_sending, "WIN32 Comport error 260. Line "},
    {"usb_boot_port_pcie_mid_sending", true, "PCIE", Moment::mid_sending, "WIN32 Comport error 260. Line "},
    {"com_port_before_sending", false, "", Moment::before_sending, "WIN32 Comport error 260. Line "},
    {"com_port_mid_sending", false, "", Moment::mid_sending, "WIN32 Comport error 260. Line "},
};

void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

class PortVanishing : public ::testing::TestWithParam<VanishCase> {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    host_set_callback(on_host);
    channel_status_clear(kChannel);
    g_rx_calls = g_tx_calls = 0;
    g_rx_count = 99;
    g_errors.clear();
    char technology_status[kStatusTextSize];
    ASSERT_EQ(PARAM_set(39, reinterpret_cast<intptr_t>(GetParam().technology), technology_status), 0);

    char slave_name[128] = {0};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, slave_name, nullptr, nullptr), 0);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    close(slave);
    port_name_ = slave_name;
    if (GetParam().usb_boot) {
      // The device name opens below the stand-in root, as the flash port does.
      root_ = std::filesystem::temp_directory_path() / ("k270_vanish_" + std::to_string(getpid()));
      std::filesystem::create_directories(root_ / "dosdevices");
      std::filesystem::create_symlink(slave_name, root_ / "dosdevices" / std::string(kUsbBootPort).substr(4));
      platform::set_stand_in_root(root_.string());
      port_name_ = kUsbBootPort;
    }
    ASSERT_EQ(COMM_open_port(kChannel, port_name_.c_str(), 115200), COMM_OK) << port_name_;
    ASSERT_EQ(COMPORT_flags(kChannel).usb_boot, GetParam().usb_boot);
    ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
    COMM_reset(kChannel);
  }
  void TearDown() override {
    COMM_stop_all();
    host_set_callback(nullptr);
    params_reset();
    if (master_ >= 0) close(master_);
    if (!root_.empty()) {
      platform::set_stand_in_root("");
      std::filesystem::remove_all(root_);
    }
  }
  void vanish() {
    close(master_);
    master_ = -1;
  }
  // Passes of the worker; a little real time between them lets the
  // terminal settle, the fake clock does not move.
  void clock_passes(int passes) {
    for (int i = 0; i < passes && g_rx_calls == 0 && g_tx_calls == 0; ++i) {
      COMM_clock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  k270test::FakeClock clock_{100000};
  int master_ = -1;
  std::string port_name_;
  std::filesystem::path root_;
};

TEST_P(PortVanishing, FailsTheTransferWithAPortError) {
  const VanishCase& c = GetParam();
  uint8_t buffer[2] = {0, 0};
  if (c.moment == Moment::receiving) {
    ASSERT_EQ(COMM_receive(kChannel, buffer, sizeof buffer, on_rx), COMM_RX_PENDING);
    // An idle line that is still there only waits.
    clock_passes(20);
    ASSERT_EQ(g_rx_calls, 0);
    ASSERT_TRUE(g_errors.empty()) << g_errors[0];
    vanish();
    clock_passes(200);
    EXPECT_EQ(g_rx_calls, 1);
    EXPECT_EQ(g_rx_count, 0u);
    EXPECT_EQ(COMM_status(kChannel), COMM_RX_FAILED);
  } else if (c.moment == Moment::before_sending) {
    vanish();
    const std::vector<uint8_t> data(64, 0x5A);
    EXPECT_EQ(COMM_transmit(kChannel, data.data(), static_cast<uint32_t>(data.size()), on_tx), COMM_TX_FAILED);
    EXPECT_EQ(g_tx_calls, 0) << "a refused transmit has no callback";
  } else {
    // Nobody reads the module's end: the device takes a part and then
    // nothing more, and the rest waits for later passes.
    const std::vector<uint8_t> data(1 << 20, 0x5A);
    ASSERT_EQ(COMM_transmit(kChannel, data.data(), static_cast<uint32_t>(data.size()), on_tx), COMM_TX_PENDING);
    clock_passes(20);
    ASSERT_EQ(g_tx_calls, 0);
    ASSERT_TRUE(g_errors.empty()) << g_errors[0];
    vanish();
    clock_passes(200);
    EXPECT_EQ(g_tx_calls, 1) << "the transmit's caller never heard of the failure";
    EXPECT_EQ(COMM_status(kChannel), COMM_TX_FAILED);
  }
  EXPECT_EQ(COMM_state(kChannel), COMM_ERROR);
  EXPECT_EQ(COMM_sub_status(kChannel), COMM_SUB_PORT_GONE);
  ASSERT_FALSE(g_errors.empty()) << "no port error reported to the host";
  EXPECT_EQ(g_errors[0].rfind(c.error_text, 0), 0u) << g_errors[0];
}

INSTANTIATE_TEST_SUITE_P(Roads, PortVanishing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
