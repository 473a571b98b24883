// The serial road against an in-process pty linked as COM7 below the
// stand-in root: the port settings it leaves, its debug lines, what a line
// that decided is worth once the clock has run past the limit, and a peer
// that goes away.
#include "SerialAtCommand.h"
#include "debug_lines.h"

#include "platform/clock.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace {

// Real time, pushed forward by a test at a chosen moment.
class JumpingClock final : public platform::Clock {
 public:
  JumpingClock() { previous_ = platform::set_clock(this); }
  ~JumpingClock() override { platform::set_clock(previous_); }
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ms()); }
  uint64_t now_ms() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) +
           offset_.load();
  }
  void sleep_ms(uint32_t milliseconds) override { usleep(milliseconds * 1000u); }
  void jump(uint64_t milliseconds) { offset_ += milliseconds; }

 private:
  std::atomic<uint64_t> offset_{0};
  platform::Clock* previous_ = nullptr;
};

JumpingClock* g_clock = nullptr;
platform::DebugOutputTap g_inner_tap = nullptr;

// Once a read has brought bytes, the limit runs out before they are scanned.
void jump_after_read(const char* text) {
  if (std::strncmp(text, "read buffer[", 12) == 0 && g_clock != nullptr) g_clock->jump(60000);
  if (g_inner_tap != nullptr) g_inner_tap(text);
}

class SerialRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    std::filesystem::create_directories(root_.path() / "dosdevices");
    std::filesystem::create_symlink(name, root_.path() / "dosdevices" / "com7");
    platform::set_stand_in_root(root_.path().string());
  }
  void TearDown() override {
    platform::set_stand_in_root("");
    close(slave_);
    close(master_);
  }
  void reply(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string heard() {
    std::string bytes;
    char buffer[256];
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    fcntl(master_, F_SETFL, flags);
    return bytes;
  }

  k270test::TempFolder root_;
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(SerialRoad, SettingsAndDebugLinesOfAnExchange) {
  portkeeptest::DebugLines debug;
  reply("\r\nOK\r\n");  // waiting in the port before the command goes out
  EXPECT_EQ(portkeep::serial_at_command("COM7", "AT\r\n", "OK", 3000), 1);
  EXPECT_EQ(heard(), "AT\r\n");
  EXPECT_EQ(debug.all().front(), "SerialAtCommand(), portname(COM7), cmd(AT\r\n), resp(OK)\n");
  EXPECT_TRUE(debug.has("read buffer[6]: \r\nOK\r\n"));
  termios settings{};
  ASSERT_EQ(tcgetattr(slave_, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_NE(settings.c_cflag & CRTSCTS, 0u) << "output flow control on CTS";
}

TEST_F(SerialRoad, ErrorLineIsLogged) {
  portkeeptest::DebugLines debug;
  reply("\r\nERROR\r\n");
  EXPECT_EQ(portkeep::serial_at_command("COM7", "AT+X\r\n", "OK", 3000), -1);
  EXPECT_TRUE(debug.has("read ERROR result"));
}

TEST_F(SerialRoad, MissingPortIsLogged) {
  portkeeptest::DebugLines debug;
  EXPECT_EQ(portkeep::serial_at_command("COM8", "AT\r\n", "OK", 3000), -1);
  EXPECT_TRUE(debug.has("can not open COM8\n"));
}

TEST_F(SerialRoad, NoLimitReadsUntilALineDecides) {
  std::thread late([this] {
    usleep(1200 * 1000);
    reply("\r\nOK\r\n");
  });
  EXPECT_EQ(portkeep::serial_at_command("COM7", "AT\r\n", "OK", 0), 1);
  late.join();
}

// A line that decided before the limit keeps its answer even when the clock
// is past the limit by the time the loop ends; an undecided read is a
// time-out.
TEST_F(SerialRoad, DecidedLineOutlivesTheLimit) {
  const struct {
    const char* name;
    const char* reply;
    int result;
  } cases[] = {
      {"match", "\r\nOK\r\n", 1},
      {"ERROR", "\r\nERROR\r\n", -1},
      {"nothing decided", "\r\n+CGMR: 1\r\n", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JumpingClock clock;
    g_clock = &clock;
    g_inner_tap = platform::set_debug_output_tap(&jump_after_read);
    reply(c.reply);
    EXPECT_EQ(portkeep::serial_at_command("COM7", "AT\r\n", "OK", 2000), c.result);
    platform::set_debug_output_tap(g_inner_tap);
    g_clock = nullptr;
    heard();
  }
}

// The far end goes away once it has heard the command: the read fails at
// once and the answer is -1, with a limit (not -2 once it ran out) or without
// one (not a wait for ever): a hung-up line is no silent line.
class VanishingPeer : public SerialRoad, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(VanishingPeer, FailsTheCommandAtOnce) {
  std::thread peer([this] {
    std::string heard;
    char byte = 0;
    while (heard.find("\r\n") == std::string::npos && read(master_, &byte, 1) == 1) heard += byte;
    close(master_);
    master_ = -1;
  });
  const uint32_t limit_ms = GetParam();
  auto answer = std::async(std::launch::async,
                           [limit_ms] { return portkeep::serial_at_command("COM7", "AT\r\n", "OK", limit_ms); });
  // A call that never comes back cannot be abandoned: the test program ends.
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "serial_at_command has not come back after the peer went away\n");
    std::_Exit(1);
  }
  EXPECT_EQ(answer.get(), -1);
  peer.join();
}

INSTANTIATE_TEST_SUITE_P(Limits, VanishingPeer, ::testing::Values(0u, 3000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("no_limit") : "limit_" + std::to_string(info.param);
                         });

}  // namespace
#endif
