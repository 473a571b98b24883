// The process frame: one instance, the leftover flasher, the switch that ends
// at once, the log marker, the module logs and the watchdog.
#include "AppSettings.h"
#include "CFlintpressMFCApp.h"
#include "ProcessFrame.h"

#include "fake_clock.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProcessFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_stand_in_root(root_.path().string());
    // An ofstream does not create missing folders, so without this plant_process would fail
    // silently.
    std::filesystem::create_directories(root_.path() / "processes");
    ResetAppSettings();
  }
  void TearDown() override {
    platform::set_stand_in_root("");
    ResetAppSettings();
  }
  // The file name is the id and its content the image path, so plant_process(4, ...) writes
  // processes/4. A process counts as running while that file exists.
  void plant_process(int id, const std::string& image) {
    std::ofstream(root_ / ("processes/" + std::to_string(id))) << image << "\n";
  }
  bool running(int id) const { return std::filesystem::exists(root_ / ("processes/" + std::to_string(id))); }

  // The callback replaces the dialog and only ever sets the flag to true, so callers must start it
  // at false.
  int init(const std::vector<std::string>& arguments, bool& dialog_ran) {
    AppFrame frame{log_, arguments, root_.path().string(), root_.path().string(), [&dialog_ran] { dialog_ran = true; },
                   instance_name()};
    return app_.InitInstance(frame);
  }

  // Test programs run side by side: each test has a name of its own.
  static std::string instance_name() {
    return std::string(kInstanceMutexName) + "-" + std::to_string(platform::process_id()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Declared first and so destroyed last, after app_ and log_, which may still use paths inside
  // it.
  k270test::TempFolder root_;
  CAppLog log_;
  CFlintpressMFCApp app_;
};

TEST_F(ProcessFrameTest, TheFirstMatchingFlasherIsEndedWhateverItsCaseOrPlace) {
  plant_process(4, "C:\\Tools\\dialforgecmd.EXE");
  plant_process(9, "C:\\Other\\DialforgeCMD.exe");
  plant_process(12, "C:\\Tools\\notepad.exe");
  EXPECT_TRUE(TerminateFirstProcess("DialforgeCMD.exe"));
  EXPECT_NE(running(4), running(9));  // exactly one of the two, the first listed
  EXPECT_TRUE(running(12));
  EXPECT_NE(read_file(root_ / "processes/ended.log").find(" 0"), std::string::npos);
}

TEST_F(ProcessFrameTest, TheOnlyProcessListedFirstIsEndedToo) {
  plant_process(7, "C:\\Flash\\DialforgeCMD.exe");
  EXPECT_TRUE(TerminateFirstProcess("DialforgeCMD.exe"));
  EXPECT_FALSE(running(7));
  // The only match is gone, so a second call finds nothing and reports false.
  EXPECT_FALSE(TerminateFirstProcess("DialforgeCMD.exe"));
}

TEST_F(ProcessFrameTest, ASecondInstanceEndsAtOnceWithoutLog) {
  // With the marker present, the missing log below is due to the early exit and not to logging
  // being off.
  std::ofstream(root_ / "Enable-Log.ini") << "";
  platform::NamedMutex first;
  bool existed = true;
  ASSERT_TRUE(first.create(instance_name(), existed));
  plant_process(5, "C:\\Flash\\DialforgeCMD.exe");
  bool dialog_ran = false;
  EXPECT_EQ(init({}, dialog_ran), 0);
  EXPECT_FALSE(dialog_ran);
  // The flasher survives, so the instance check must come before the step that ends leftover
  // flashers.
  EXPECT_TRUE(running(5));
  EXPECT_FALSE(std::filesystem::exists(root_ / "K270_Firmhand.log"));
}

TEST_F(ProcessFrameTest, UpdateModeNoEndsWithZeroBeforeTheDialog) {
  std::ofstream(root_ / "Enable-Log.ini") << "";
  plant_process(5, "C:\\Flash\\DialforgeCMD.exe");
  bool dialog_ran = false;
  EXPECT_EQ(init({"-updatemode=no"}, dialog_ran), 0);
  EXPECT_FALSE(dialog_ran);
  // Unlike in the second-instance case, start-up got far enough to end the flasher before it
  // stopped.
  EXPECT_FALSE(running(5));
  const std::string log = read_file(root_ / "K270_Firmhand.log");
  EXPECT_NE(log.find("g_b_disableDevice=false , g_b_disConnect=false , g_gw_updateMode=1,"), std::string::npos);
  EXPECT_NE(log.find("User choose option NO, do nothing and exit with 0."), std::string::npos);
}

TEST_F(ProcessFrameTest, WithTheUpdateSwitchModeNoStillRunsTheDialog) {
  bool dialog_ran = false;
  g_n_exitCode = 0;
  EXPECT_EQ(init({"-disableflzonly", "-updatemode=no"}, dialog_ran), 0);
  EXPECT_TRUE(dialog_ran);
  EXPECT_FALSE(g_b_flzOnly);
  // Mode "no" gives 1 here as in the test above; only the extra switch lets the dialog run.
  EXPECT_EQ(g_gw_updateMode, 1);
  // No marker file: no log.
  EXPECT_FALSE(std::filesystem::exists(root_ / "K270_Firmhand.log"));
}

TEST_F(ProcessFrameTest, ModuleLogsMoveIntoTheTempFolderReplacingOldOnes) {
  k270test::TempFolder temp;
  const char* previous = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards previous serves only
  // as a null check.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  std::filesystem::create_directories(temp.path() / "zoltarylog");
  // The old text differs from the new, so a move that kept the existing file would be noticed.
  std::ofstream(temp / "zoltarylog/modemtrace.log") << "old";
  std::ofstream(root_ / "modemtrace.log") << "new trace";
  std::ofstream(root_ / "DialforgeCMDlog.txt") << "flasher";
  MoveModuleLogs(root_.path().string());
  // Restored before the checks, and removed again if it was not set, so later tests see the
  // original environment.
  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(read_file(temp / "zoltarylog/modemtrace.log"), "new trace");
  EXPECT_EQ(read_file(temp / "zoltarylog/DialforgeCMDlog.txt"), "flasher");
  EXPECT_FALSE(std::filesystem::exists(temp / "zoltarylog/MbimShim.log"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "modemtrace.log"));
}

TEST_F(ProcessFrameTest, TheWatchdogLogsAfterThirtySecondsAndEndsOnlyItself) {
  std::ofstream(root_ / "Enable-Log.ini") << "";
  // InitInstance is not used here, so the test must set the path and open the log itself before
  // the watchdog writes.
  log_.SetPath(root_ / "K270_Firmhand.log");
  log_.Open(true);
  // Must exist before the watchdog is called, so that its sleeps are counted and not really waited
  // for.
  k270test::FakeClock clock;
  EXPECT_EQ(MonitorAppExitTimeout(log_), 99);
  // The total is 31 seconds, one more than the 30 named in the log message.
  EXPECT_EQ(clock.slept_ms(), 31000u);
  const std::string log = read_file(root_ / "K270_Firmhand.log");
  EXPECT_NE(log.find("MonitorAppExitTimeout Enter "), std::string::npos);
  EXPECT_NE(log.find("App blocked Timeout(30s),will exit with 99 "), std::string::npos);
  EXPECT_NE(log.find("MonitorAppExitTimeout Done "), std::string::npos);
}

}  // namespace
