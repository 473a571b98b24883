// A serial boot through the system port back-end over a real terminal: the
// simulated module runs as its own process on a pty, reading the rate from
// the terminal's settings, so a baud change the host missed would garble.
#include "boot/boot.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr uint8_t kChannel = 5;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The seed shifts the whole pattern, so the PSI and the EBL differ from their first byte on.
std::vector<uint8_t> image(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// Global because the progress callback gets only a channel and a kind, with no pointer back to the
// fixture. SetUp clears it, or run() would take the end of an earlier boot for its own.
std::vector<uint32_t> g_kinds;
void on_progress(uint8_t, uint32_t kind) { g_kinds.push_back(kind); }

class BootOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    g_kinds.clear();
    folder_ = ::testing::TempDir() + "boot_pty_" + std::to_string(getpid());
    mkdir(folder_.c_str(), 0700);
    ready_ = folder_ + "/ready";
    record_ = folder_ + "/record";
    // The folder is named by process id, so tests in one process share it. A ready file left by an
    // earlier test would make start() return a terminal that is gone.
    std::remove(ready_.c_str());
  }
  // The boot and the port are stopped while the simulator still runs. A test that already called
  // stop() is fine, as pid_ is then -1 and only the record is read again.
  void TearDown() override {
    BOOT_stop_all();
    COMM_stop_all();
    stop();
    params_reset();
  }
  // Starts the simulator and returns the terminal name it writes to the ready file, or an empty
  // string if the spawn fails or no name comes within 500 tries of 10 ms, about 5 seconds.
  std::string start(std::vector<std::string> words) {
    words.insert(words.begin(), K270_SIM_FLASH_PTY);
    words.push_back("ready_file=" + ready_);
    words.push_back("record=" + record_);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change after this
    // loop.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, K270_SIM_FLASH_PTY, nullptr, nullptr, argv.data(), environ) != 0) return "";
    std::string slave;
    for (int i = 0; i < 500 && slave.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Extraction leaves slave empty while the file is missing or blank, which keeps the loop
      // going, and drops the line end.
      std::istringstream(read_file(ready_)) >> slave;
    }
    return slave;
  }
  std::string stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting for the exit means the record is read only after its writer has gone.
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return read_file(record_);
  }
  // Engine passes on the real clock until the boot ends (the boot time-out
  // bounds it).
  void run() {
    // A guard against a boot that never reports its end; the test then fails on the last progress
    // kind.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_kinds.empty() || (g_kinds.back() != BOOT_PROGRESS_DONE && g_kinds.back() != BOOT_PROGRESS_FAILED)) {
      if (std::chrono::steady_clock::now() > limit) break;
      {
        // The inner block releases the lock before the sleep, so it is held only for the pass.
        EngineLock lock;
        ENGINE_pass();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string folder_, ready_, record_;
  pid_t pid_ = -1;
};

struct PtyCase {
  const char* name;
  const char* ready;
  bool baud_change;
};

class BootOverPtyCases : public BootOverPty, public ::testing::WithParamInterface<PtyCase> {};

TEST_P(BootOverPtyCases, ReachesARunningEbl) {
  const std::string slave = start({"channel=serial", "platform=20", "chip=22", "ack=0xF0", GetParam().ready});
  ASSERT_FALSE(slave.empty());
  ASSERT_EQ(COMM_open_port(kChannel, slave.c_str(), 115200), COMM_OK);
  ASSERT_EQ(COMM_add_channel(kChannel), COMM_ADDED);
  COMM_reset(kChannel);
  ASSERT_EQ(BOOT_add_channel(kChannel), BOOT_ADDED);
  // The port was opened at 115200; the command-mode case expects the simulator's record to show
  // the move to this rate.
  BOOT_set_baudrate(kChannel, 921600);
  // Both images, the port name and info are locals of the test, so the raw pointers handed to
  // BOOT_start stay valid throughout run().
  const std::vector<uint8_t> psi = image(3000, 1);
  const std::vector<uint8_t> ebl = image(20000, 2);
  BootParameters p;
  p.platform = 20;
  p.psi = psi.data();
  p.psi_length = 3000;
  p.ebl = ebl.data();
  p.ebl_length = 20000;
  p.port_name = p.control_port_name = slave.c_str();
  uint8_t info[kEblInfoSize];
  ASSERT_EQ(BOOT_start(kChannel, p, info, on_progress), BOOT_OK);
  run();
  ASSERT_FALSE(g_kinds.empty());
  EXPECT_EQ(g_kinds.back(), BOOT_PROGRESS_DONE) << channel_status_text(kChannel);
  const std::string record = stop();
  EXPECT_NE(record.find("synchronised 1\n"), std::string::npos) << record;
  // Matched as one string, so the checksum line must directly follow the length line.
  EXPECT_NE(record.find("ebl_length 20000\nebl_checksum_ok 1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("garbled_bytes 0\n"), std::string::npos) << record;
  if (GetParam().baud_change) {
    EXPECT_NE(record.find("bauds 921600\n"), std::string::npos) << record;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BootOverPtyCases,
                         ::testing::Values(PtyCase{"plain", "ready=0xAA00", false},
                                           PtyCase{"command_mode_baud_change", "ready=0xCD00", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
