// The exports that reach the handler's channel calls, with the real handler
// and its worker, on a channel whose emulated port answers AT commands:
// AT mode, the control lines, the chip response, the library values, the
// progress-bar count and the Prolific reset set-up.
#include "frame_fixture.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace k270test {
namespace {

constexpr uint8_t kChannel = 3;

// Answers every command line with OK; the worker calls it, the test reads.
struct OkPort {
  static inline std::mutex lock;
  static inline std::string sent;
  static inline std::deque<uint8_t> to_host;

  static void tx(uint8_t, const uint8_t* data, uint32_t size, uint32_t* written) {
    std::lock_guard<std::mutex> guard(lock);
    for (uint32_t i = 0; i < size; ++i) {
      sent.push_back(static_cast<char>(data[i]));
      if (data[i] == '\r') {
        const std::string reply = "\r\nOK\r\n";
        to_host.insert(to_host.end(), reply.begin(), reply.end());
      }
    }
    *written = size;
  }
  static void rx(uint8_t, uint8_t* buffer, uint32_t size, uint32_t* read) {
    std::lock_guard<std::mutex> guard(lock);
    uint32_t n = 0;
    while (n < size && !to_host.empty()) {
      buffer[n++] = to_host.front();
      to_host.pop_front();
    }
    *read = n;
  }
  static uint32_t rx_avail(uint8_t) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint32_t>(to_host.size());
  }
};

class ChannelCallExports : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    {
      std::lock_guard<std::mutex> guard(OkPort::lock);
      OkPort::sent.clear();
      OkPort::to_host.clear();
    }
    char status[500];
    ASSERT_EQ(OBRN_DL_set_dll_parameter(21, reinterpret_cast<intptr_t>(&OkPort::tx), status), 0) << status;
    ASSERT_EQ(OBRN_DL_set_dll_parameter(22, reinterpret_cast<intptr_t>(&OkPort::rx), status), 0) << status;
    ASSERT_EQ(OBRN_DL_set_dll_parameter(23, reinterpret_cast<intptr_t>(&OkPort::rx_avail), status), 0) << status;
    ASSERT_EQ(OBRN_DL_set_dll_parameter(24, 1, status), 0) << status;
    ASSERT_EQ(OBRN_DL_open_comm_port(kChannel, "COM2", "COM2", 115200, status), 0) << status;
  }
  void TearDown() override {
    char status[500];
    OBRN_DL_close_comm_port(kChannel, status);
    LibraryTest::TearDown();
  }
};

TEST_F(ChannelCallExports, AtModeSendsAndHandsTheReplyToTheHost) {
  char status[500] = "stale";
  ASSERT_EQ(OBRN_DL_start_AT_mode(kChannel, status), 0) << status;
  EXPECT_STREQ(status, "");
  const uint8_t command[] = {'A', 'T', '\r'};
  ASSERT_EQ(OBRN_DL_AT_send(kChannel, command, 3, status), 0) << status;
  HostReport report;
  ASSERT_TRUE(HostReports::instance().wait_for(kChannel, 6, report));
  EXPECT_NE(report.text.find("OK"), std::string::npos);
  {
    std::lock_guard<std::mutex> guard(OkPort::lock);
    EXPECT_EQ(OkPort::sent, "AT\r");
  }
  // A boot is refused while the channel is in AT mode.
  EXPECT_EQ(OBRN_DL_boot_target(kChannel, "a.fls", nullptr, status), 1);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  ASSERT_EQ(OBRN_DL_stop_AT_mode(kChannel, status), 0) << status;
  EXPECT_EQ(OBRN_DL_stop_AT_mode(kChannel, status), 1);
  EXPECT_STREQ(status, "Channel 3 is not in AT mode. Nothing done.");
}

TEST_F(ChannelCallExports, ControlLinesAreSetAndTheInputLineReported) {
  char status[500] = "stale";
  uint8_t record[8] = {2, 1, 0xEE, 0, 0, 0, 0, 0};
  EXPECT_EQ(OBRN_DL_set_get_control_signal(kChannel, record, status), 0) << status;
  EXPECT_EQ(record[2], 0);
  EXPECT_EQ(record[3], 1);  // DTR high reads back as the input line
  EXPECT_EQ(OBRN_DL_set_get_control_signal(9, record, status), 1);
  EXPECT_STREQ(status, "Channel 9 is not in use.");
}

TEST_F(ChannelCallExports, QueriesAnswerForTheChannel) {
  char status[500] = "stale";
  uint8_t chip[32];
  EXPECT_EQ(OBRN_DL_get_chip_response(kChannel, chip, status), 1);  // no boot yet
  uint32_t value = 7;
  EXPECT_EQ(OBRN_DL_dll_get_parameter(2, &value, "3"), 0);
  EXPECT_EQ(value, 0u);  // no loader has run
  EXPECT_EQ(OBRN_DL_dll_get_parameter(2, &value, "9"), 1);  // not open
  uint32_t count = 5;
  EXPECT_EQ(OBRN_DL_dll_get_nof_progressbars(kChannel, "|0|missing.fls", &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(OBRN_DL_setup_prolific_gpio_reset(0, "COM7", 1, status), 1);
}

}  // namespace
}  // namespace k270test
