// The module as its own process on a pty: a serial boot and a rate change
// over a real terminal, the rate read from the terminal's settings.
#include "host_side.h"
#include "target_options.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Runs the simulator as a child process and plays the host on the terminal whose path the child
// writes to its ready file. The fixture owns the child and the descriptor: start must come before
// any send or read, and stop ends the child and returns its record, where the tests look for what
// the module saw. Answers are read before the rate is changed, so both ends switch at the same
// point of the conversation. The option parser is tested directly, without a child.
extern char** environ;

namespace {

using namespace hostside;

// A file that does not exist yet gives an empty string, which lets start poll for the ready file
// without a separate check.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PtyServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart; tests within one process
    // share the folder.
    folder_ = ::testing::TempDir() + "sim_pty_" + std::to_string(getpid());
    mkdir(folder_.c_str(), 0700);
    ready_ = folder_ + "/ready";
    record_ = folder_ + "/record";
    // A ready file left by an earlier test would make start open the terminal of a server that has
    // ended.
    std::remove(ready_.c_str());
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    stop();
  }

  void start(std::vector<std::string> words) {
    words.insert(words.begin(), K270_SIM_FLASH_PTY);
    words.push_back("ready_file=" + ready_);
    words.push_back("record=" + record_);
    std::vector<char*> argv;
    // These pointers reach into the strings of words, so every argument must be added before this
    // loop; a later insertion could move the characters.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, K270_SIM_FLASH_PTY, nullptr, nullptr, argv.data(), environ), 0);
    std::string slave;
    // Waits up to 500 * 10 ms = 5 seconds; the extraction takes the first word and so drops the
    // line end.
    for (int i = 0; i < 500 && slave.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::istringstream(read_file(ready_)) >> slave;
    }
    ASSERT_FALSE(slave.empty());
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    fd_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd_, 0);
    set_rate(B115200);
  }
  void set_rate(speed_t speed) {
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode passes bytes unchanged. Without it the terminal would act on some of them, such as
    // the 0x03 of the end marker, which is the usual interrupt character.
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    // TCSANOW does not wait for queued output, so callers first read the answer to what they sent.
    tcsetattr(fd_, TCSANOW, &t);
  }
  void send(const Bytes& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Reads until count bytes came or a quiet second passed.
  Bytes read_bytes(size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      uint8_t buffer[4096];
      // Never takes more than is still wanted, so surplus bytes stay in the terminal for the next
      // call.
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  // Can be called twice: the first call resets pid_, so the one from TearDown only reads the
  // record again.
  std::string stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting for the exit lets the child finish writing its record before it is read.
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return read_file(record_);
  }

  std::string folder_, ready_, record_;
  // Here and in fd_, -1 means nothing to release, so TearDown also works when start failed early
  // or never ran.
  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(PtyServer, SerialBootAndRateChangeOverATerminal) {
  start({"channel=serial", "platform=20", "chip=22", "ack=0xF0"});
  send(text("AT"));
  EXPECT_EQ(read_bytes(24).size(), 24u);
  const Bytes psi = image(300, 1);
  send(cat({{0x30}, le(300, 3), psi, {xor_of(psi)}}));
  EXPECT_EQ(read_bytes(4), (Bytes{0x01, 0x00, 0x00, 0xAA}));
  const Bytes ebl = image(5000, 2);
  send(le(5000, 4));
  EXPECT_EQ(read_bytes(2), (Bytes{0xCC, 0xCC}));
  send(cat({ebl, {xor_of(ebl)}}));
  EXPECT_EQ(read_bytes(78).size(), 78u);
  send(frame_110(0x082, le(921600, 4)));
  EXPECT_EQ(read_bytes(14), frame_110(0x082, le(921600, 4)));
  // The echo has arrived, so the module is moving to 921600 and the next request must go out at
  // that rate.
  set_rate(B921600);
  send(frame_110(0x801, Bytes(12, 0)));
  EXPECT_EQ(read_bytes(30).size(), 30u);
  const std::string record = stop();
  EXPECT_NE(record.find("synchronised 1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("ebl_length 5000\nebl_checksum_ok 1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("bauds 921600\n"), std::string::npos) << record;
  EXPECT_NE(record.find("garbled_bytes 0\n"), std::string::npos) << record;
  EXPECT_NE(record.find("requests 0082 0801\n"), std::string::npos) << record;
}

TEST_F(PtyServer, HostThatStaysAtTheOldRateIsNotUnderstood) {
  start({"channel=serial", "platform=20", "ack=0xF0", "speed_up_baud=460800"});
  send(text("AT"));
  read_bytes(24);
  send({0x40});
  // This answer still comes at the old rate; afterwards the module runs at 460800 while the
  // terminal stays at 115200.
  EXPECT_EQ(read_bytes(1), (Bytes{0xAA}));
  send({0x10});
  // A wrong byte and silence both pass, since read_bytes returns an empty result after a quiet
  // second.
  EXPECT_NE(read_bytes(1), (Bytes{0x10}));
  const std::string record = stop();
  EXPECT_EQ(record.find("garbled_bytes 0\n"), std::string::npos) << record;
}

TEST(PtyOptions, RefusesWordsItDoesNotKnow) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"chanel=usb"}, "unknown key \"chanel\""},
      {{"channel=usb3"}, "channel: unknown kind \"usb3\""},
      {{"platform=x"}, "platform: not a number \"x\""},
      {{"platform"}, "expected key=value, got \"platform\""},
  };
  for (const auto& c : cases) {
    sim::ServerOptions options;
    std::string error;
    EXPECT_FALSE(sim::parse_options(c.first, &options, &error));
    // The full text is compared, so a message must name the offending word and, for a bad value,
    // its key.
    EXPECT_EQ(error, c.second);
  }
  sim::ServerOptions options;
  std::string error;
  // Covers hexadecimal and negative numbers; skip_data_crc ends up in the fourth capability byte.
  ASSERT_TRUE(sim::parse_options({"channel=mipi32", "chip=0x5E", "ack=-1", "record=/tmp/r", "skip_data_crc=0"},
                                 &options, &error));
  EXPECT_EQ(options.setup.boot.ebl_info.caps[3], 0);
  EXPECT_EQ(options.setup.boot.channel, sim::BootChannel::mipi32);
  EXPECT_EQ(options.setup.boot.chip_id, 0x5E);
  EXPECT_EQ(options.record, "/tmp/r");
}

}  // namespace

// A host that cannot signal the server asks for the record and the flash by
// a file; the module keeps serving afterwards.
TEST_F(PtyServer, DumpRequestWritesRecordAndFlashWhileServing) {
  const std::string request = folder_ + "/dump";
  const std::string flash = folder_ + "/flash.bin";
  start({"channel=serial", "platform=20", "chip=22", "ack=0xF0", "flash_size=65536", "dump_request=" + request,
         "flash_out=" + flash});
  send(text("AT"));
  read_bytes(24);
  const Bytes psi = image(300, 1);
  send(cat({{0x30}, le(300, 3), psi, {xor_of(psi)}}));
  read_bytes(4);
  const Bytes ebl = image(5000, 2);
  send(le(5000, 4));
  read_bytes(2);
  send(cat({ebl, {xor_of(ebl)}}));
  read_bytes(78);
  send(frame_110(0x801, cat({le(0xA1B2C3D4, 4), Bytes(8, 0)})));
  EXPECT_EQ(read_bytes(30).size(), 30u);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // polling begins.
  std::ofstream(request) << "now\n";
  // The module removes the request file once it has taken it, and that is the signal to read the
  // record and the flash; the wait is at most 3 seconds.
  for (int i = 0; i < 300 && access(request.c_str(), F_OK) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(access(request.c_str(), F_OK), 0) << "the request was never taken";
  const std::string record = read_file(record_);
  // The record shows payload bytes in wire order, so 0xA1B2C3D4 appears as d4c3b2a1.
  EXPECT_NE(record.find("request 0801 d4c3b2a10000000000000000\n"), std::string::npos) << record;
  EXPECT_NE(record.find("resets 0\n"), std::string::npos) << record;
  struct stat info {};
  ASSERT_EQ(stat(flash.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 65536);

  // Still serving: a second request is answered and recorded too.
  send(frame_110(0x801, cat({le(0x01020304, 4), Bytes(8, 0)})));
  EXPECT_EQ(read_bytes(30).size(), 30u);
  EXPECT_NE(stop().find("request 0801 040302010000000000000000\n"), std::string::npos);
}

// A port that vanishes in the middle of a transfer: once the module has taken
// the given count, the host's writes fail; the module keeps what it took.
TEST_F(PtyServer, VanishesAfterTheGivenCount) {
  start({"channel=serial", "platform=20", "chip=22", "ack=0xF0", "vanish_after=100"});
  send(text("AT"));
  EXPECT_EQ(read_bytes(24).size(), 24u);
  const Bytes psi = image(300, 1);
  const Bytes psi_frame = cat({{0x30}, le(300, 3), psi, {xor_of(psi)}});
  // The frame is 1 + 3 + 300 + 1 = 305 bytes, so the count of 100 is reached before its end. The
  // write can still succeed whole, because the terminal queues bytes the module has not read.
  ASSERT_EQ(write(fd_, psi_frame.data(), psi_frame.size()), static_cast<ssize_t>(psi_frame.size()));
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Probes with single bytes for up to a second until the closed far end makes a write fail.
    failed = write(fd_, "x", 1) < 0;
  }
  EXPECT_TRUE(failed) << "the host could still write after the port vanished";
  EXPECT_EQ(read_bytes(4), Bytes()) << "no answer to a PSI the module never had whole";
  const std::string record = stop();
  EXPECT_NE(record.find("synchronised 1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("psi_checksum_ok 0\n"), std::string::npos) << record;
}
