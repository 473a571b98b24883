// The flasher road under 64-bit Wine, called directly, on the Windows pieces
// it uses: the installer started through the shell (a recording stand-in that
// drops the driver's INF into the system's INF folder) with its real exit
// codes, the INF read by the setup functions, the flasher on a real pipe with
// its arguments split by the run time, its end by its handle, and the verify
// road through the stand-in Mobile Broadband server.
#include "road_rig.h"

#include "DialogIds.h"
#include "WindowsCommandLine.h"
#include "fake_clock.h"
#include "platform/os_info.h"
#include "platform/registry.h"
#include "program_run.h"
#include "sim/AtModule.h"
#include "temp_folder.h"
#include "tools/mbn/MbnApi.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using road_test::ReadFile;
using k270test::windows_path;
using road_test::RoadRig;

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The real shell, the real setup functions and the system's INF folder.
class RoadUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.real_installer_ = true;
    inf_ = std::filesystem::path(platform::windows_folder()) / "inf" / "oem250.inf";
    std::filesystem::remove(inf_);
    std::filesystem::create_directories(rig_.package_folder());
    record_ = rig_.root_.path() / "installer-record.txt";
    SetEnvironmentVariableA("K270_INSTALLER_RECORD", record_.string().c_str());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(inf_, ignored);
    SetEnvironmentVariableA("K270_INSTALLER_RECORD", nullptr);
    SetEnvironmentVariableA("K270_INSTALLER_PLAN", nullptr);
  }
  void PlaceInstaller() {
    std::filesystem::copy_file(windows_path(INSTALLER_STANDIN), rig_.package_folder() / "dpinst.exe",
                               std::filesystem::copy_options::overwrite_existing);
  }

  RoadRig rig_;
  std::filesystem::path inf_, record_;
};

TEST_F(RoadUnderWine, TheInstallerThroughTheShell) {
  PlaceInstaller();
  SetEnvironmentVariableA("K270_INSTALLER_PLAN", ("256 " + inf_.string()).c_str());
  rig_.window_.SetHandler(nullptr);
  EXPECT_EQ(rig_.road_.InstallDriverThread(), 0) << rig_.log_text();
  EXPECT_TRUE(rig_.ends().empty());
  EXPECT_TRUE(rig_.logged("Install Driver exit , exitCode=256."));
  EXPECT_TRUE(rig_.logged("Install Driver success!"));
  EXPECT_TRUE(rig_.logged("Find driver:" + inf_.string() + ", Version:06/21/2024,2.1.0.7")) << rig_.log_text();
  EXPECT_TRUE(Contains(rig_.window_updates(), "post 0x505 0"));
  const std::vector<std::string> record = Lines(record_);
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0], "args /F|/sw|/se");
  // Run in the driver's own folder.
  EXPECT_EQ(std::filesystem::path(record[1].substr(7)), rig_.package_folder());

  // The uninstall: the INF's path, with its spaces, arrives as one argument.
  rig_.road_.m_bVerified = false;
  EXPECT_EQ(rig_.road_.ClearTempFilesThread(), kCleanThreadExitCode);
  const std::vector<std::string> after = Lines(record_);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2], "args /U|" + (rig_.package_folder() / "Sparkport.inf").string() + "|/d|/sw|/se");
}

TEST_F(RoadUnderWine, ARefusalAndAMissingInstaller) {
  PlaceInstaller();
  SetEnvironmentVariableA("K270_INSTALLER_PLAN", "1223");
  EXPECT_EQ(rig_.road_.InstallDriverThread(), kExitInstallRefused);
  EXPECT_TRUE(rig_.logged("Install Driver exit , exitCode=1223."));
  EXPECT_TRUE(rig_.logged("User abort driver install. exit =21"));

  std::filesystem::remove(rig_.package_folder() / "dpinst.exe");
  EXPECT_EQ(rig_.road_.InstallDriverThread(), kExitInstallerNotStarted);
  EXPECT_TRUE(rig_.logged("ShellExecuteEx invoke error,errorCode=2 ! exit = 19 !")) << rig_.log_text();
  EXPECT_EQ(rig_.road_.ClearTempFilesThread(), kExitUninstallerNotStarted);
  EXPECT_TRUE(rig_.logged("ShellExecuteEx error, errorCode=2. exit=22"));
  EXPECT_EQ(rig_.ends(), (std::vector<int>{kExitInstallRefused, kExitInstallerNotStarted, kExitUninstallerNotStarted}));
}

// The work folder's removal on wide paths: a name outside the code page, a
// read-only file inside, the trailing separator the dialog keeps.
TEST_F(RoadUnderWine, TheWorkFolderGoesWhateverItsName) {
  const std::filesystem::path folder = rig_.root_.path() / L"Temp \u00FC \u03A9" / L"ghtDrivertemp";
  std::filesystem::create_directories(folder / L"sub \u0416");
  const std::wstring file = (folder / L"sub \u0416" / L"driver.sys").wstring();
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  EXPECT_TRUE(rig_.road_.DeleteDirectory(folder / ""));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(rig_.logged("Cannot delete folder"));
}

class FlasherUnderWine : public RoadUnderWine {
 protected:
  void SetUp() override {
    RoadUnderWine::SetUp();
    // A folder with a space, as an installed flasher has.
    const std::filesystem::path folder = rig_.root_.path() / "flasher tools";
    std::filesystem::create_directories(folder);
    flasher_ = folder / "Burnkit.exe";
    std::filesystem::copy_file(windows_path(FLASHER_STANDIN), flasher_);
    script_ = rig_.root_.path() / "flasher-script.txt";
    flasher_record_ = rig_.root_.path() / "flasher-record.txt";
    SetEnvironmentVariableA("K270_FLASHER_SCRIPT", script_.string().c_str());
    SetEnvironmentVariableA("K270_FLASHER_RECORD", flasher_record_.string().c_str());
    rig_.road_.m_szFlasherPath = flasher_;
    // The verify road it starts is not followed here.
    rig_.window_.SetHandler([this](unsigned message, uintptr_t wparam, intptr_t lparam) {
      if (message == kMsgRoadInfo) rig_.road_.OnMessage(message, wparam, lparam);
    });
  }
  void TearDown() override {
    SetEnvironmentVariableA("K270_FLASHER_SCRIPT", nullptr);
    SetEnvironmentVariableA("K270_FLASHER_RECORD", nullptr);
    RoadUnderWine::TearDown();
  }
  void Script(const std::vector<std::string>& steps) {
    std::ofstream out(script_, std::ios::binary);
    for (const std::string& step : steps) out << step << "\n";
  }
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const std::string& update : rig_.view_updates()) {
      if (update.rfind("text 1000 ", 0) == 0) out.push_back(update.substr(10));
    }
    return out;
  }

  k270test::FakeClock clock_;
  std::filesystem::path flasher_, script_, flasher_record_;
};

TEST_F(FlasherUnderWine, TheFlashersOutputThroughThePipe) {
  rig_.road_.m_szComPort = "COM17";
  Script({"0 Boot loader 1.2\\r\\n", "30 Please reboot your ph", "30 one device\\r\\n", "30 Device synch",
          "10 ronized\\r\\n", "10 Downloading files (1)\\r\\n", "10 Succ", "10 ess\\r\\n", "10 Total time was 3",
          "10 2s\\r\\n"});
  EXPECT_TRUE(rig_.road_.StartDownLoadProcess());
  const std::vector<std::string> record = Lines(flasher_record_);
  EXPECT_EQ(std::vector<std::string>(record.begin() + 1, record.end()),
            (std::vector<std::string>{"arg --boot-timeout", "arg 30000", "arg -c", "arg USB1", "arg COM17"}));
  // The verify road started at the end runs on its own and may already have
  // shown its outcome: only what the flasher's output led to is compared.
  std::vector<std::string> statuses = Statuses();
  ASSERT_GE(statuses.size(), 3u);
  statuses.resize(3);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Restarting moudel...", "Burnkit Finished!", "Verify Device ..."}));
  const std::vector<std::string> view = rig_.view_updates();
  EXPECT_TRUE(Contains(view, "progress 90"));
  EXPECT_TRUE(Contains(view, "progress 100"));
  for (const char* line : {"Please reboot your phone device", "Device synchronized", "Downloading files (1)", "Success",
                           "Total time was"}) {
    EXPECT_TRUE(rig_.logged(line)) << line;
  }
}

// A flasher that has failed and hangs is ended by its handle; one that ends
// by itself closes the pipe, which only happens when the parent kept no
// write end of it.
TEST_F(FlasherUnderWine, TheRoadEndsTheFlasherItStarted) {
  Script({"0 Please wait\\r\\n", "10 Flash ", "10 failed: no device\\r\\n", "hang"});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const std::vector<std::string> record = Lines(flasher_record_);
  ASSERT_FALSE(record.empty());
  const DWORD pid = static_cast<DWORD>(std::stoul(record[0].substr(4)));
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process != nullptr) {
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Download fail,Restart module timeout(30s)!"});

  Script({"0 Downloading files (1)\\r\\n"});
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(30));
}

TEST(WindowsCommandLineUnderWine, TheSystemSplitsWhatWasQuoted) {
  const std::vector<std::wstring> arguments = {L"plain", L"two words", L"", L"say \"hi\"", L"C:\\a b\\",
                                               L"a\\\\b", L"a\\\"b", L"tab\there", L"\\\\server\\share\\"};
  const std::wstring line = L"prog.exe " + JoinWindowsArguments(arguments);
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::wstring> read(split + 1, split + count);
  LocalFree(split);
  EXPECT_EQ(read, arguments);
}

bool RegisterServer() {
  HMODULE server = LoadLibraryA(windows_path(SIM_SERVER_DLL).c_str());
  if (server == nullptr) return false;
  auto register_classes = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
  return register_classes != nullptr && register_classes() == S_OK;
}

TEST_F(RoadUnderWine, VerifyThroughTheMobileBroadbandStandIn) {
  const std::filesystem::path script = rig_.root_.path() / "module-script.txt";
  const std::filesystem::path transcript = rig_.root_.path() / "module-transcript.txt";
  {
    std::ofstream out(script, std::ios::binary);
    out << "reply AT+GTPKGVER\t" << sim::escape_bytes("\r\n+GTPKGVER: \"18500.5001.00.01.27.16\"\r\n\r\nOK\r\n")
        << "\n";
    out << "reply AT+GMM\t" << sim::escape_bytes("\r\n+GMM: \"K270\"\r\n\r\nOK\r\n") << "\n";
    out << "reply AT+CGSN?\t" << sim::escape_bytes("\r\n+CGSN: \"356938035643809\"\r\n\r\nOK\r\n") << "\n";
  }
  // The server in this process reads them through the run time's copy.
  _putenv_s("K270_SIM_AT_SCRIPT", script.string().c_str());
  _putenv_s("K270_SIM_AT_TRANSCRIPT", transcript.string().c_str());
  ASSERT_TRUE(RegisterServer());
  road_test::SkippingClock clock;
  rig_.window_.SetHandler([this](unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message != kMsgStartClean) rig_.road_.OnMessage(message, wparam, lparam);
  });
  EXPECT_EQ(rig_.road_.VerifyThread(), 0) << rig_.log_text();
  EXPECT_EQ(rig_.road_.m_nModuleMode, kModeMbim);
  EXPECT_TRUE(rig_.logged("Check result, DevVer:18500.5001.00.01.27.16, FlsVer:18500.5001.00.01.27.16"));
  EXPECT_TRUE(Contains(rig_.window_updates(), "post 0x504 0"));
  EXPECT_TRUE(Contains(rig_.view_updates(), "text 1014 K270"));

  rig_.package_version_ = "18500.5001.00.01.27.17";
  EXPECT_EQ(rig_.road_.VerifyThread(), 1);
  EXPECT_TRUE(rig_.logged("Verify Fail, please try again !"));

  rig_.road_.ResetModuleByMbim();
  EXPECT_NE(ReadFile(transcript).find("at@xl1:sw_reset()"), std::string::npos);
  _putenv_s("K270_SIM_AT_SCRIPT", "");
  _putenv_s("K270_SIM_AT_TRANSCRIPT", "");
}

}  // namespace
