// The flasher road natively: a scripted flasher program on a real pipe, the
// module reset and the verify road against the simulated module on a pty
// planted as its "PC UI" port, or through the Mobile Broadband stand-in.
// Waits of seconds pass on a clock that skips them; the short pauses before
// a reply is read run in real time, so the module on the pty can answer.
#include "pty_module.h"
#include "road_rig.h"

#include "DialogIds.h"
#include "platform/clock.h"
#include "sim/AtModule.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using road_test::ReadFile;
using road_test::PcUiPort;
using road_test::PtyModule;
using road_test::RoadRig;

// The number also stands written out as "COM17" in the expected log lines and arguments, and the
// version in the "Check result" lines, so a change here has to be made there too.
constexpr int kPort = 17;
constexpr const char* kVersion = "18500.5001.00.01.27.16";

// Calling this again replaces the replies on the same module, which lets one pty serve several
// versions. The version reply is set under its upper-case name, while the road sends
// "AT+gtpkgver".
void ModuleAnswers(sim::AtModule& module, const std::string& version) {
  module.set_reply("AT+GTPKGVER", "\r\n+GTPKGVER: \"" + version + "\"\r\n\r\nOK\r\n");
  module.set_reply("AT+GMM", "\r\n+GMM: \"K270\"\r\n\r\nOK\r\n");
  module.set_reply("AT+CGSN?", "\r\n+CGSN: \"356938035643809\"\r\n\r\nOK\r\n");
  module.set_reply("at@xl1:sw_reset()", "\r\nOK\r\n");
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class FlasherRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = rig_.root_.path() / "flasher-script.txt";
    record_ = rig_.root_.path() / "flasher-record.txt";
    setenv("K270_FLASHER_SCRIPT", script_.c_str(), 1);
    setenv("K270_FLASHER_RECORD", record_.c_str(), 1);
    rig_.road_.m_szFlasherPath = FLASHER_STANDIN;
  }
  // The environment belongs to the whole test process and would reach the next test. The server is
  // taken out because the module it points to is a local of the test body, already destroyed when
  // this runs.
  void TearDown() override {
    unsetenv("K270_FLASHER_SCRIPT");
    unsetenv("K270_FLASHER_RECORD");
    sim::install_mbn_server(nullptr);
  }
  // One step to a line, so line ends within the flasher's output are written as the characters
  // \r\n and not as real ones. The file is truncated on opening: a second call replaces the
  // script.
  void Script(const std::vector<std::string>& steps) {
    std::ofstream out(script_, std::ios::binary);
    for (const std::string& step : steps) out << step << "\n";
  }
  std::vector<std::string> Record() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Picks the view updates that set the text of control 1000. The prefix "text 1000 " is ten
  // characters long, so substr(10) leaves the bare status, in the order shown.
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const std::string& update : rig_.view_updates()) {
      if (update.rfind("text 1000 ", 0) == 0) out.push_back(update.substr(10));
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the clock is there before the rig
  // and outlives it.
  road_test::SkippingClock clock_;
  RoadRig rig_;
  std::filesystem::path script_, record_;
};

// The whole road from the install message: driver, flasher, reset over the
// module's COM port, verify over it, clean-up and close.
TEST_F(FlasherRoad, TheWholeRoadOverTheModulesComPort) {
  sim::AtModule module;
  ModuleAnswers(module, kVersion);
  k270test::DevicePlant plant;
  ASSERT_TRUE(plant.plant_device(PcUiPort(kPort)));
  PtyModule pty(module, rig_.root_.path(), kPort);
  ASSERT_TRUE(pty.ready());
  // Called for the install and again for the uninstall. The INF it drops is what lets the road
  // find the driver afterwards; the exit code alone would not put one in the folder.
  rig_.installer_ = [this](const road_test::InstallerCall&) {
    std::ofstream(rig_.inf_folder() / "oem3.inf", std::ios::binary) << road_test::DriverInf();
    platform::ShellRun run;
    run.started = true;
    run.exit_code = kInstallerSuccess;
    return run;
  };
  // Made beforehand so that its absence at the end shows a removal.
  std::filesystem::create_directories(rig_.work_folder());
  // The reset comes before the verify road has looked for a port, so port and mode are given here
  // as if already found.
  rig_.road_.m_szComPort = "COM" + std::to_string(kPort);
  rig_.road_.m_nModuleMode = kModeCom;
  Script({"0 Boot loader 1.2\\r\\n", "30 Please reboot your ph", "30 one device\\r\\n", "30 Device synch",
          "10 ronized\\r\\n", "10 Downloading files (1)\\r\\n", "10 Succ", "10 ess\\r\\n", "10 Total time was 3",
          "10 2s\\r\\n"});

  // Only this first message is posted by the test; the later stages are started by the road
  // itself. The close is its last act, so waiting for it makes the results below complete.
  rig_.window_.Post(kMsgStartInstall, 0, 0);
  rig_.view_.WaitForClose();

  EXPECT_TRUE(rig_.ends().empty());
  // The flasher got the port, and the module the reset with its zero byte.
  EXPECT_TRUE(Contains(Record(), "arg --boot-timeout 30000 -c USB1 COM17")) << ReadFile(record_);
  const std::string heard = pty.heard();
  // The zero byte is added to a std::string because one written inside the literal would end the
  // string there and go unchecked.
  EXPECT_NE(heard.find(std::string("at@xl1:sw_reset()\r\n") + '\0'), std::string::npos);
  EXPECT_EQ(heard.find("AT+CFUN=15"), std::string::npos);
  EXPECT_NE(heard.find(std::string("AT\r\n") + '\0'), std::string::npos);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Install Sparkport driver...", "Restarting moudel...",
                                                  "Burnkit Finished!", "Verify Device ...",
                                                  "Verify OK ! Firmware Updated Successfully !"}));
  const std::vector<std::string> view = rig_.view_updates();
  EXPECT_TRUE(Contains(view, "progress 90"));
  EXPECT_TRUE(Contains(view, "progress 100"));
  EXPECT_TRUE(Contains(view, "text 1014 K270"));
  EXPECT_TRUE(Contains(view, std::string("text 1015 ") + kVersion));
  EXPECT_TRUE(Contains(view, "text 1016 356938035643809"));
  EXPECT_EQ(view.back(), "close");
  const std::vector<std::string> window = rig_.window_updates();
  EXPECT_TRUE(Contains(window, "show 1013"));
  EXPECT_TRUE(Contains(window, "show 1002"));
  EXPECT_TRUE(Contains(window, "enable 1012"));
  // 0x505 is posted once the driver is installed and leads to the download; 0x504 follows a
  // verified result and leads to the clean-up.
  EXPECT_TRUE(Contains(window, "post 0x505 0"));
  EXPECT_TRUE(Contains(window, "post 0x504 0"));
  for (const char* line : {"Driver Is Installed success.", "MsgFuc to start download thread",
                           "Please reboot your phone device", "Device synchronized", "Downloading files (1)",
                           "COM17 is open!", "Module connected with 1 ,(COM==1,MBIM==2,NONE==0)!",
                           "Check result, DevVer:18500.5001.00.01.27.16, FlsVer:18500.5001.00.01.27.16",
                           "Start clear temp files process", "DeleteDirectory Done"}) {
    EXPECT_TRUE(rig_.logged(line)) << line << "\n" << rig_.log_text();
  }
  EXPECT_FALSE(std::filesystem::exists(rig_.work_folder()));
  EXPECT_EQ(rig_.installer_calls().size(), 2u);  // the install and the uninstall
}

TEST_F(FlasherRoad, AFailedFlasherIsEndedByItsHandle) {
  Script({"0 Please wait\\r\\n", "10 Flash ", "10 failed: no device\\r\\n", "hang"});
  // Measured on the real steady clock, since clock_ skips its waits. The script ends in "hang", so
  // returning within 20 seconds shows that the road did not wait for the flasher to finish by
  // itself.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const std::vector<std::string> record = Record();
  ASSERT_FALSE(record.empty());
  ASSERT_EQ(record[0].rfind("pid ", 0), 0u);
  // The flasher writes its own id as the first line, "pid " and the number, hence the offset of 4.
  // Signal 0 below sends nothing and only asks whether the id exists; a process ended but not
  // reaped would still answer.
  const pid_t pid = static_cast<pid_t>(std::atol(record[0].c_str() + 4));
  // Ended and reaped: the id is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Download fail,Restart module timeout(30s)!"});
  EXPECT_TRUE(rig_.logged("Download fail,Restart module timeout(30s)!"));
}

// No "failed" appears here: the output just stops after the download began. The end of the pipe
// without "Total time was" must count as failure, with the same status as a reported one.
TEST_F(FlasherRoad, AFlasherThatEndsWithoutItsTotalTimeIsAFailure) {
  Script({"0 Please wait\\r\\n", "10 Downloading files (1)\\r\\n"});
  EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Download fail,Restart module timeout(30s)!"});
  EXPECT_FALSE(Contains(rig_.window_updates(), "post 0x504 0"));
}

// The script would report success at once, so a false result together with no record file shows
// that the flasher was never started. The names cover shell characters, a device path, lower case,
// a missing number, another kind of port, a stray quote and a trailing space.
TEST_F(FlasherRoad, OnlyAPortNameReachesTheFlasher) {
  Script({"0 Total time was 1s\\r\\n"});
  for (const char* port : {"COM1 & calc", "\\\\.\\COM3", "com3", "COM", "LPT1", "COM1\"", "COM12 "}) {
    SCOPED_TRACE(port);
    rig_.road_.m_szComPort = port;
    EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
    EXPECT_FALSE(std::filesystem::exists(record_));
  }
  // With the port cleared, the flasher's path is what is tried: a bare file name without a folder
  // is refused too.
  rig_.road_.m_szComPort = "";
  rig_.road_.m_szFlasherPath = "Burnkit.exe";
  EXPECT_FALSE(rig_.road_.StartDownLoadProcess());
  EXPECT_FALSE(std::filesystem::exists(record_));
}

struct VerifyCase {
  const char* name;
  std::string module_version;
  std::string package_version;
  bool verified;
};

// Only equal versions pass; a module newer than the package fails just as an older one does. Two
// empty versions are equal but still fail, since nothing was read from the module.
TEST_F(FlasherRoad, VerifyOverThePcUiPortComparesBothWays) {
  const VerifyCase cases[] = {
      {"same", kVersion, kVersion, true},
      {"module older", "18500.5001.00.01.27.15", kVersion, false},
      {"package older", kVersion, "18500.5001.00.01.27.15", false},
      {"nothing read, nothing expected", "", "", false},
  };
  sim::AtModule module;
  k270test::DevicePlant plant;
  ASSERT_TRUE(plant.plant_device(PcUiPort(kPort)));
  PtyModule pty(module, rig_.root_.path(), kPort);
  ASSERT_TRUE(pty.ready());
  // No clean-up thread between the cases.
  rig_.window_.SetHandler([this](unsigned message, uintptr_t wparam, intptr_t lparam) {
    // Other messages must still reach the road, because the statuses checked below are shown
    // through them.
    if (message != kMsgStartClean) rig_.road_.OnMessage(message, wparam, lparam);
  });
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleAnswers(module, c.module_version);
    rig_.package_version_ = c.package_version;
    // The rig's updates pile up over all cases. Without this mark the "post 0x504 0" of the first,
    // verified case would be found again in the three that must not post it.
    const size_t posts_before = rig_.window_updates().size();
    EXPECT_EQ(rig_.road_.VerifyThread(), c.verified ? 0 : 1);
    EXPECT_EQ(rig_.road_.m_nModuleMode, kModeCom);
    EXPECT_EQ(rig_.road_.m_szComPort, "COM17");
    EXPECT_EQ(Statuses().back(), c.verified ? "Verify OK ! Firmware Updated Successfully !" : "Verify Fail, please try again !");
    const std::vector<std::string> window = rig_.window_updates();
    const std::vector<std::string> posts(window.begin() + static_cast<long>(posts_before), window.end());
    EXPECT_EQ(Contains(posts, "post 0x504 0"), c.verified);
  }
}

TEST_F(FlasherRoad, VerifyThroughTheMobileBroadbandStandIn) {
  sim::AtModule module;
  sim::install_families(module);
  ModuleAnswers(module, kVersion);
  sim::install_mbn_server(&module);
  // A "PC UI" port that does not answer OK is passed over for MBIM.
  module.set_reply("AT", "\r\nERROR\r\n");
  k270test::DevicePlant plant;
  ASSERT_TRUE(plant.plant_device(PcUiPort(kPort)));
  // The port has to open and answer, so that it is the ERROR reply and not a missing port that
  // sends the road on to MBIM.
  PtyModule pty(module, rig_.root_.path(), kPort);
  ASSERT_TRUE(pty.ready());
  // With no handler the posted messages lead to nothing, so no clean-up starts; the result is read
  // from the return value, the mode and the log.
  rig_.window_.SetHandler(nullptr);
  EXPECT_EQ(rig_.road_.VerifyThread(), 0);
  EXPECT_EQ(rig_.road_.m_nModuleMode, kModeMbim);
  EXPECT_TRUE(rig_.logged("Module connected with 2 ,(COM==1,MBIM==2,NONE==0)!"));
  EXPECT_TRUE(rig_.logged("Check result, DevVer:18500.5001.00.01.27.16, FlsVer:18500.5001.00.01.27.16"));
  const std::vector<std::string> commands = module.commands();
  EXPECT_TRUE(std::find(commands.begin(), commands.end(), "AT+gtpkgver\r\n") != commands.end());

  // The reset on the MBIM road goes through the same channel.
  rig_.road_.ResetModuleByMbim();
  const std::vector<std::string> after = module.commands();
  // The module sees the command without the zero byte that follows it on the serial road.
  EXPECT_EQ(after.back(), "at@xl1:sw_reset()\r\n");
}

// No device is planted, so the search runs its full time. The skipping clock must move on by at
// least 33000 ms, the 30 seconds of searching and 3 more before the close, and more than 25 logged
// tries mean roughly one a second.
TEST_F(FlasherRoad, NoModuleWithinThirtySecondsClosesTheDialog) {
  const uint64_t before = clock_.now_ms();
  EXPECT_EQ(rig_.road_.VerifyThread(), 1);
  EXPECT_TRUE(rig_.logged("No normal mode device found within 30s!"));
  EXPECT_GT(rig_.log_count("No device connected !"), 25u);
  EXPECT_GE(clock_.now_ms() - before, 30000u + 3000u);
  // The close is the view's own; the status went through the dialog's queue.
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Cannot connect device for verify."});
  EXPECT_TRUE(Contains(rig_.view_updates(), "close"));
}

// The wparam chooses what is shown: 2 takes its text from the lparam, 3 shows a fixed one. The
// module texts appear as stored, quotes included, and the fourth, left unset, still clears its
// control with an empty text.
TEST_F(FlasherRoad, TheInfoMessages) {
  rig_.road_.m_szModuleText[0] = "\"K270\"";
  rig_.road_.m_szModuleText[1] = "fw";
  rig_.road_.m_szModuleText[2] = "imei";
  rig_.road_.m_szFlsVersion = kVersion;
  rig_.window_.Post(kMsgRoadInfo, 0, 0);
  rig_.window_.Post(kMsgRoadInfo, 1, 0);
  static const char kText[] = "some status";
  rig_.window_.Post(kMsgRoadInfo, 2, reinterpret_cast<intptr_t>(kText));
  rig_.window_.Post(kMsgRoadInfo, 3, 0);
  EXPECT_EQ(rig_.view_updates(),
            (std::vector<std::string>{"text 1014 \"K270\"", "text 1015 fw", "text 1016 imei", "text 1017 ",
                                      std::string("text 1011 FlsVersion:   ") + kVersion, "text 1000 some status",
                                      "text 1000 Cannot connect device for verify."}));
  EXPECT_TRUE(rig_.road_.m_bVerified);
  // False tells the caller that the message or command was not handled; 1011 is a control the road
  // writes to, not one it takes commands from.
  EXPECT_FALSE(rig_.road_.OnMessage(0x502, 0, 0));
  EXPECT_FALSE(rig_.road_.OnCommand(1011));
}

}  // namespace
