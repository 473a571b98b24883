// A whole job through Burnkit loaded by name, as a host runs one: the
// simulated module serves a serial port (the pty itself natively, a COM port
// link under Wine), the exports open it, boot the module from a flash file
// and close it, each waiting for its job (completion mode 2), and the
// engine's reports come through the host callback. Runs under the pty
// wrapper, which names the port and the module's record and flash files.
#include "burnkit/burnkit_api.h"
#include "fls2_fixture.h"
#include "host_reports.h"
#include "loaded_burnkit.h"
#include "program_run.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace k270test {
namespace {

constexpr uint8_t kChannel = 1;

using OpenPort = int(OBRN_API_CALL*)(uint8_t, const char*, const char*, uint32_t, char*);
using ClosePort = int(OBRN_API_CALL*)(uint8_t, char*);
using BootTarget = int(OBRN_API_CALL*)(uint8_t, const char*, uint8_t*, char*);
using InitCallback = int(OBRN_API_CALL*)(OBRN_host_callback);
using NextFreeChannel = int(OBRN_API_CALL*)();
using Download = int(OBRN_API_CALL*)(uint8_t, const char*, char*);
using Upload = int(OBRN_API_CALL*)(uint8_t, uint32_t, uint32_t, const char*, const char*, char*);
using Reset = int(OBRN_API_CALL*)(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, char*);

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The module's record and flash as they are now: the wrapper's server
// writes them when the request file appears and removes it when done.
struct ModuleState {
  std::string record;
  Bytes flash;
};
bool module_state(ModuleState& state) {
  const std::string request = setting("K270_TEST_SIM_DUMP");
  std::ofstream(request) << "dump\n";
  for (int i = 0; i < 500; ++i) {
    if (!std::ifstream(request).good()) {
      state.record = read_text(setting("K270_TEST_SIM_RECORD"));
      const std::string flash = read_text(setting("K270_TEST_SIM_FLASH"));
      state.flash.assign(flash.begin(), flash.end());
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The one line of the record that starts with key, without the key.
std::string record_line(const std::string& record, const std::string& key) {
  std::istringstream lines(record);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    if (line == key) return "";
  }
  return "<missing>";
}

// Reports of a kind between two points of the collected list.
std::vector<std::string> texts_of(const std::vector<HostReport>& reports, size_t from, size_t to, uint32_t kind) {
  std::vector<std::string> texts;
  for (size_t i = from; i < to && i < reports.size(); ++i) {
    if (reports[i].kind == kind) texts.push_back(reports[i].text);
  }
  return texts;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += "[" + text + "] ";
  return out;
}

// A serial boot image: PSI and EBL injected, one code file with its load map.
std::string write_boot_image(const TempFolder& folder) {
  Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(3000, 1));
  file.injected(19, pattern(20000, 2));
  file.download_data(0, 0, pattern(0x100, 9));
  file.sec_pack(0, 4, {{0x1000, 0x100, 0x100, 0}});
  file.end();
  const std::string path = folder / "boot.fls";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  return path;
}

// The code region of the whole-job image: several packages long, not a
// multiple of one.
constexpr uint32_t kCodeStart = 0x20000;
constexpr uint32_t kCodeLength = 0x11234;

// A serial boot image whose code file fills kCodeLength bytes at kCodeStart.
std::string write_flash_image(const TempFolder& folder) {
  Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{kCodeStart, 0x20000, 4, 0, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(3000, 1));
  file.injected(19, pattern(20000, 2));
  file.download_data(0, 0, pattern(kCodeLength, 33));
  file.sec_pack(0, 4, {{kCodeStart, 0x20000, kCodeLength, 0}});
  file.end();
  const std::string path = folder / "flash.fls";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  return path;
}

class JobThroughExports : public testing::Test {
 protected:
  void SetUp() override {
    port_ = setting("K270_TEST_COM_PORT");
    if (port_.empty()) GTEST_SKIP() << "runs under the pty wrapper, which names the port";
    library_ = load_burnkit();
    ASSERT_NE(library_, nullptr);
    open_ = bound<OpenPort>(library_, "OBRN_DL_open_comm_port");
    close_ = bound<ClosePort>(library_, "OBRN_DL_close_comm_port");
    boot_ = bound<BootTarget>(library_, "OBRN_DL_boot_target");
    next_free_ = bound<NextFreeChannel>(library_, "OBRN_get_next_free_channel");
    auto init_callback = bound<InitCallback>(library_, "OBRN_DL_init_callback");
    ASSERT_TRUE(open_ && close_ && boot_ && next_free_ && init_callback);
    HostReports::instance().clear();
    ASSERT_EQ(init_callback(HostReports::callback), 0);
  }
  void TearDown() override {
    if (library_ != nullptr) unload_burnkit(library_);
  }
  size_t reported() { return HostReports::instance().all().size(); }

  std::string port_;
  LibraryHandle library_ = nullptr;
  OpenPort open_ = nullptr;
  ClosePort close_ = nullptr;
  BootTarget boot_ = nullptr;
  NextFreeChannel next_free_ = nullptr;
};

TEST_F(JobThroughExports, OpensBootsAndClosesAgainstTheModule) {
  TempFolder folder;
  const std::string image = write_boot_image(folder);
  char status[OBRN_STATUS_TEXT_SIZE] = "stale";

  const size_t before_open = reported();
  ASSERT_EQ(open_(kChannel, port_.c_str(), port_.c_str(), 921600, status), 0) << status;
  EXPECT_STREQ(status, "Channel 1 is succesfully opened.");
  const size_t after_open = reported();
  EXPECT_EQ(next_free_(), 2);

  uint8_t chip_response[256] = {};
  std::snprintf(status, sizeof status, "stale");
  ASSERT_EQ(boot_(kChannel, image.c_str(), chip_response, status), 0) << status;
  EXPECT_STREQ(status, "");
  const size_t after_boot = reported();

  std::snprintf(status, sizeof status, "stale");
  EXPECT_EQ(close_(kChannel, status), 0) << status;
  EXPECT_EQ(next_free_(), 1);

  const std::vector<HostReport> reports = HostReports::instance().all();
  // A host fails its run on an error report during open: a working open
  // sends none, and neither does the rest of a working job.
  EXPECT_EQ(texts_of(reports, before_open, after_open, 1), std::vector<std::string>()) << "during open";
  EXPECT_EQ(texts_of(reports, 0, reports.size(), 1), std::vector<std::string>());
  const std::vector<std::string> boot_lines = texts_of(reports, after_open, after_boot, 4);
  for (const char* line : {"Boot-loader is active", "Baud rate set to 921600", "Flash ID is: 227E0089",
                           "Boot process finished\n"}) {
    EXPECT_NE(std::find(boot_lines.begin(), boot_lines.end(), line), boot_lines.end())
        << line << " missing from " << joined(boot_lines);
  }
  for (const HostReport& report : reports) EXPECT_LE(report.channel, kChannel) << report.text;

  ModuleState module;
  ASSERT_TRUE(module_state(module)) << "the module did not write its state";
  EXPECT_EQ(record_line(module.record, "synchronised"), "1");
  EXPECT_EQ(record_line(module.record, "psi_checksum_ok"), "1");
  EXPECT_EQ(record_line(module.record, "ebl_length"), "20000");
  EXPECT_EQ(record_line(module.record, "bauds"), "921600");
  // Set-up as the engine negotiates it: configuration, rate, flash identity.
  EXPECT_EQ(record_line(module.record, "requests").rfind("0086 0082 0801", 0), 0u) << module.record;
}

// Run by a wrapper of its own, so the module starts in its boot ROM.
TEST_F(JobThroughExports, WholeJobDownloadsReadsBackAndResets) {
  auto download = bound<Download>(library_, "OBRN_DL_download_fls_file");
  auto upload = bound<Upload>(library_, "OBRN_DL_upload_bin_image");
  auto reset = bound<Reset>(library_, "OBRN_DL_force_target_reset");
  ASSERT_TRUE(download && upload && reset);
  TempFolder folder;
  const std::string image = write_flash_image(folder);
  const std::string download_spec = "|0|" + image;
  const std::string read_back = folder / "read_back.bin";
  char status[OBRN_STATUS_TEXT_SIZE] = "";
  uint8_t chip_response[256] = {};
  ASSERT_EQ(open_(kChannel, port_.c_str(), port_.c_str(), 921600, status), 0) << status;
  ASSERT_EQ(boot_(kChannel, image.c_str(), chip_response, status), 0) << status;
  const size_t before_download = reported();
  ASSERT_EQ(download(kChannel, download_spec.c_str(), status), 0) << status;
  ASSERT_EQ(upload(kChannel, kCodeStart, kCodeLength, read_back.c_str(), image.c_str(), status), 0) << status;
  const size_t before_reset = reported();
  ASSERT_EQ(reset(kChannel, 1, 16, 17, 0, status), 0) << status;
  const size_t after_reset = reported();
  EXPECT_EQ(close_(kChannel, status), 0) << status;

  const Bytes expected = pattern(kCodeLength, 33);
  const std::string uploaded = read_text(read_back);
  EXPECT_TRUE(Bytes(uploaded.begin(), uploaded.end()) == expected) << "the read-back file differs from the image";
  ModuleState module;
  ASSERT_TRUE(module_state(module)) << "the module did not write its state";
  ASSERT_GE(module.flash.size(), kCodeStart + kCodeLength);
  EXPECT_TRUE(Bytes(module.flash.begin() + kCodeStart, module.flash.begin() + kCodeStart + kCodeLength) == expected)
      << "the module's flash differs from the image";
  EXPECT_EQ(record_line(module.record, "resets"), "1");
  const std::vector<HostReport> reports = HostReports::instance().all();
  EXPECT_EQ(texts_of(reports, before_reset, after_reset, 1), std::vector<std::string>()) << "during reset";
  EXPECT_EQ(texts_of(reports, before_download, reports.size(), 1), std::vector<std::string>());
}

TEST_F(JobThroughExports, APortThatIsNotThereFailsTheOpenWithItsText) {
  char status[OBRN_STATUS_TEXT_SIZE] = "stale";
  EXPECT_EQ(open_(kChannel, "COM97", "COM97", 115200, status), 1);
  EXPECT_NE(std::string(status).find("COM97"), std::string::npos) << status;
  // A failed open counts as an open until the channel is closed.
  EXPECT_EQ(next_free_(), 2);
  close_(kChannel, status);
  EXPECT_EQ(next_free_(), 1);
}

#ifdef _WIN32
void OBRN_API_CALL print_errors(uint8_t, uint32_t kind, const char* text) {
  if (kind == 1) std::printf("error: %s\n", text != nullptr ? text : "");
  std::fflush(stdout);
}

// Started by the test below: loads the library, prints every error report,
// and ends its process with the library still loaded.
TEST(ProcessExitChild, EndsWithTheLibraryLoaded) {
  if (std::getenv("K270_TEST_EXIT_CHILD") == nullptr) GTEST_SKIP() << "started by ProcessExit";
  LibraryHandle library = load_burnkit();
  ASSERT_NE(library, nullptr);
  auto init_callback = bound<InitCallback>(library, "OBRN_DL_init_callback");
  ASSERT_NE(init_callback, nullptr);
  init_callback(print_errors);
  std::printf("loaded\n");
  std::fflush(stdout);
  ExitProcess(7);
}

// A host that ends its process with the library loaded (as a flasher does
// after a failed step) ends with its own code, and hears of no error: the
// worker went with the process's other threads, nothing is stuck.
TEST(ProcessExit, WithTheLibraryLoadedEndsQuietlyWithTheHostsCode) {
  char self[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SetEnvironmentVariableA("K270_TEST_EXIT_CHILD", "1");
  const ProgramRun run = run_program(self, "--gtest_filter=ProcessExitChild.*", 60000);
  SetEnvironmentVariableA("K270_TEST_EXIT_CHILD", nullptr);
  EXPECT_EQ(run.exit_code, 7u) << run.output;
  EXPECT_NE(run.output.find("loaded"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
}
#endif

#ifndef _WIN32
// A host that ends its process with a channel still open (as a flasher does
// after a failed step) ends with its own exit code: the library shuts down
// before the exit handlers destroy the records it would close ports through.
TEST(ProcessExit, WithAChannelOpenEndsWithTheHostsCode) {
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LibraryHandle library = load_burnkit();
    auto open = library != nullptr ? bound<OpenPort>(library, "OBRN_DL_open_comm_port") : nullptr;
    char status[OBRN_STATUS_TEXT_SIZE] = {};
    if (open == nullptr || open(kChannel, name, name, 115200, status) != 0) _exit(90);
    std::exit(7);
  }
  int code = 0;
  ASSERT_EQ(waitpid(child, &code, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(code)) << "ended by signal " << (WIFSIGNALED(code) ? WTERMSIG(code) : 0);
  EXPECT_EQ(WEXITSTATUS(code), 7);
}
#endif

}  // namespace
}  // namespace k270test
