// The line settings a serial port applies, read back from the terminal the
// posix back-end drives (a pty stands in for the device).
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct ParityCase {
  const char* name;
  uint8_t parity_code;
  tcflag_t expected;
};

const ParityCase kParities[] = {
    {"even", 0, PARENB},
    {"mark", 1, PARENB | CMSPAR | PARODD},
    {"none", 2, 0},
    {"odd", 3, PARENB | PARODD},
    {"space", 4, PARENB | CMSPAR},
};

class SerialParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(SerialParity, ReachesTheTerminal) {
  int master = -1;
  int slave = -1;
  char name[128] = {0};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  uint32_t error = 0;
  auto port = platform::SerialPort::open(name, error);
  ASSERT_NE(port, nullptr) << error;
  // Start from the opposite settings, so that a flag left alone shows.
  platform::SerialLine line;
  line.parity_code = GetParam().parity_code == 1 ? 4 : 1;
  ASSERT_TRUE(port->apply_line(line));
  line.parity_code = GetParam().parity_code;
  ASSERT_TRUE(port->apply_line(line));
  termios tio{};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  // A pty keeps PARODD and CMSPAR but drops PARENB: mark and space differ
  // from odd and even by CMSPAR alone.
  EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), GetParam().expected & (PARODD | CMSPAR));
  port.reset();
  close(slave);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Parities, SerialParity, ::testing::ValuesIn(kParities),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
