// A serial device that goes away (its far end of a pty closes) fails every
// later operation of the port, while an idle line that is still there does
// not: a hung-up terminal reads as empty as an idle one.
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

namespace {

struct HangupCase {
  const char* name;
  std::function<bool(platform::SerialPort&)> succeeds;
};

const HangupCase kOperations[] = {
    {"read", [](platform::SerialPort& port) {
       uint8_t buffer[8];
       size_t count = 99;
       return port.start_read(buffer, sizeof buffer, count) == platform::SerialIo::done && count == 0;
     }},
    // Portkeep's read, waited for within a limit: an idle line keeps it
    // waiting, a gone device fails it at once.
    {"waited_read", [](platform::SerialPort& port) {
       uint8_t buffer[8];
       size_t count = 99;
       if (port.begin_read(buffer, sizeof buffer) != platform::SerialRead::started) return false;
       const platform::SerialWait waited = port.wait_read(50, count);
       port.cancel_read();
       return waited == platform::SerialWait::timed_out && count == 0;
     }},
    {"clear_errors", [](platform::SerialPort& port) {
       uint32_t flags = 99;
       return port.clear_errors(flags) && flags == 0;
     }},
    {"write", [](platform::SerialPort& port) {
       const uint8_t data[4] = {1, 2, 3, 4};
       size_t count = 0;
       return port.start_write(data, sizeof data, count) == platform::SerialIo::done && count == sizeof data;
     }},
};

void PrintTo(const HangupCase& c, std::ostream* out) { *out << c.name; }

class SerialHangup : public ::testing::TestWithParam<HangupCase> {
 protected:
  void SetUp() override {
    char name[128] = {0};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    close(slave);
    uint32_t error = 0;
    port_ = platform::SerialPort::open(name, error);
    ASSERT_NE(port_, nullptr) << error;
    // Burnkit's line: reads return at once with what is there.
    ASSERT_TRUE(port_->apply_line(platform::SerialLine{}));
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) close(master_);
  }
  int master_ = -1;
  std::unique_ptr<platform::SerialPort> port_;
};

TEST_P(SerialHangup, SucceedsOnAnIdleLine) { EXPECT_TRUE(GetParam().succeeds(*port_)); }

TEST_P(SerialHangup, FailsOnceTheDeviceIsGone) {
  close(master_);
  master_ = -1;
  EXPECT_FALSE(GetParam().succeeds(*port_));
  EXPECT_EQ(port_->last_error(), platform::kErrIoDevice);
}

INSTANTIATE_TEST_SUITE_P(Operations, SerialHangup, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
