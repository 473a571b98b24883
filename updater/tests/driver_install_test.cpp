// The driver's installation and the clean-up, called directly (nothing in
// the product posts the message that starts them): the installer's results,
// the search of the system's INF folder on the fake clock, the uninstall and
// the work folder's removal.
#include "road_rig.h"

#include "DialogIds.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using road_test::DriverInf;
using road_test::InstallerCall;
using road_test::RoadRig;

// Runs the installation, driver search, clean-up and folder removal on a RoadRig, which keeps the
// installer calls, log, posted messages and requested exit codes for checking. A test replaces
// rig.installer_ to choose how the installer ends, and Ended builds the result of one that
// started. Most tests call the road's methods directly, while the last posts a window message and
// waits for the outcome. Where pauses matter, a FakeClock is created before the rig, so long waits
// pass without real time.
platform::ShellRun Ended(uint32_t code) {
  platform::ShellRun run;
  run.started = true;
  run.exit_code = code;
  return run;
}

// One row of the installer table: what the fake installer does, and how the road must answer.
struct InstallCase {
  const char* name;
  bool starts;
  uint32_t exit_code;
  bool drops_driver;
  int result;              // the thread's return: the process exit code asked for, or 0
  const char* last_line;   // the log line the road ends on
};

// The exit code alone does not decide: code 1 with the driver present counts as installed, while a
// success code without the driver ends in the search's timeout.
TEST(DriverInstall, InstallerResults) {
  const InstallCase cases[] = {
      {"installed", true, kInstallerSuccess, true, 0, "To start download process "},
      {"refused at the prompt", true, kInstallerCancelled, true, kExitInstallRefused, "User abort driver install. exit =21"},
      {"installer missing", false, 0, false, kExitInstallerNotStarted,
       "ShellExecuteEx invoke error,errorCode=2 ! exit = 19 !"},
      {"other result, driver there", true, 1, true, 0, "Driver Is Installed success."},
      {"driver never appears", true, kInstallerSuccess, false, kExitDriverNotFound,
       "check install driver timeout (50s), eixt = 20!"},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    k270test::FakeClock clock;
    RoadRig rig;
    rig.installer_ = [&](const InstallerCall&) {
      if (!c.starts) {
        // error 2 is the Windows code for a file not found; it must reappear in the log line as
        // errorCode=2.
        platform::ShellRun run;
        run.error = 2;
        return run;
      }
      // The INF is written before the installer returns, so the search that follows finds it at
      // its first look.
      if (c.drops_driver) std::ofstream(rig.inf_folder() / "oem7.inf", std::ios::binary) << DriverInf();
      return Ended(c.exit_code);
    };
    const uint64_t before = clock.now_ms();
    EXPECT_EQ(rig.road_.InstallDriverThread(), c.result);
    const std::vector<InstallerCall> calls = rig.installer_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Started by its full path from the administrators' folder, never the temp folder.
    EXPECT_EQ(calls[0].program, rig.package_folder() / "dpinst.exe");
    EXPECT_EQ(calls[0].parameters, L"/F /sw /se");
    EXPECT_EQ(calls[0].folder, rig.package_folder());
    EXPECT_TRUE(rig.logged("Load driver to begin"));
    EXPECT_TRUE(rig.logged(c.last_line)) << rig.log_text();
    // An exit is requested only for a non-zero result; success leaves the list empty and posts the
    // message checked below instead.
    EXPECT_EQ(rig.ends(), c.result == 0 ? std::vector<int>{} : std::vector<int>{c.result});
    std::vector<std::string> posts;
    for (const std::string& update : rig.window_updates()) {
      if (update.rfind("post ", 0) == 0) posts.push_back(update);
    }
    EXPECT_EQ(posts, c.result == 0 ? std::vector<std::string>{"post 0x505 0"} : std::vector<std::string>{});
    if (c.result == 0) {
      EXPECT_TRUE(rig.logged("Find driver:" + (rig.inf_folder() / "oem7.inf").string() + ", Version:06/21/2024,2.1.0.7"))
          << rig.log_text();
    }
    if (c.result == kExitDriverNotFound) {
      // More than 50 s of looking every 50 ms, then the 3 s pause.
      EXPECT_GT(clock.now_ms() - before, 50000u + 3000u);
      // The 200 ms margin allows a few extra 50 ms steps, but not a second pause.
      EXPECT_LT(clock.now_ms() - before, 50000u + 3000u + 200u);
      // 50000 ms at 50 ms a look is 1000 looks, and each one that finds nothing logs this line
      // once more.
      EXPECT_GT(rig.log_count("No Sparkport driver installed!"), 1000u);
    }
  }
}

// The names looked at run from oem1.inf to oem299.inf, so the rows for 0, 299 and 300 pin both
// ends. The class is compared without regard to case, and with two matches the lower number wins.
TEST(DriverInstall, TheFlashDriverIsTheFirstUsbInfNamingZmtFlash) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> infs;
    const char* found;  // file name, or null
  };
  const Case cases[] = {
      {"none", {}, nullptr},
      {"another class", {{3, DriverInf("Ports")}}, nullptr},
      {"another maker", {{3, DriverInf("USB", "ZMT_MODEM")}}, nullptr},
      {"class in lower case", {{5, DriverInf("usb")}}, "oem5.inf"},
      {"first of two", {{12, DriverInf()}, {40, DriverInf()}}, "oem12.inf"},
      {"the last name looked at", {{299, DriverInf()}}, "oem299.inf"},
      {"past the last", {{300, DriverInf()}}, nullptr},
      {"oem0 is not looked at", {{0, DriverInf()}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRig rig;
    for (const auto& inf : c.infs) {
      // The number has no leading zeros: 5 gives oem5.inf.
      std::ofstream(rig.inf_folder() / ("oem" + std::to_string(inf.first) + ".inf"), std::ios::binary) << inf.second;
    }
    EXPECT_EQ(rig.road_.FindFlashDriver(), c.found != nullptr);
    if (c.found != nullptr) {
      EXPECT_TRUE(rig.logged("Find driver:" + (rig.inf_folder() / c.found).string() + ", Version:")) << rig.log_text();
    } else {
      EXPECT_TRUE(rig.logged("No Sparkport driver installed!"));
    }
  }
}

TEST(DriverInstall, CleanUpUninstallsRemovesTheWorkFolderAndCloses) {
  k270test::FakeClock clock;
  RoadRig rig;
  std::filesystem::create_directories(rig.work_folder() / "sub");
  // A file in a subfolder makes the removal work through a tree, not just an empty folder.
  std::ofstream(rig.work_folder() / "sub" / "driver.sys") << "driver";
  const uint64_t before = clock.now_ms();
  EXPECT_EQ(rig.road_.ClearTempFilesThread(), kCleanThreadExitCode);
  const std::vector<InstallerCall> calls = rig.installer_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, rig.package_folder() / "dpinst.exe");
  // The INF's path is quoted: the folder has spaces.
  EXPECT_EQ(calls[0].parameters,
            L"/U \"" + (rig.package_folder() / "Sparkport.inf").wstring() + L"\" /d /sw /se");
  EXPECT_FALSE(std::filesystem::exists(rig.work_folder()));
  EXPECT_TRUE(rig.logged("DeleteDirectory Enter"));
  EXPECT_TRUE(rig.logged("DeleteDirectory Done"));
  EXPECT_FALSE(rig.logged("Cannot delete folder"));
  // The pauses of the clean-up add up to exactly 2 s on the fake clock.
  EXPECT_EQ(clock.now_ms() - before, 2000u);
  // The window closes last, after the uninstall and the folder's removal.
  EXPECT_EQ(rig.view_updates().back(), "close");
}

TEST(DriverInstall, CleanUpAfterAVerifiedRunLeavesTheDriver) {
  k270test::FakeClock clock;
  RoadRig rig;
  // This message with value 1 marks the run as verified; the clean-up then starts no uninstaller
  // but returns the same code.
  rig.road_.OnMessage(kMsgRoadInfo, 1, 0);
  EXPECT_EQ(rig.road_.ClearTempFilesThread(), kCleanThreadExitCode);
  EXPECT_TRUE(rig.installer_calls().empty());
}

TEST(DriverInstall, AnUninstallerThatCannotStartEndsWithTwentyTwo) {
  k270test::FakeClock clock;
  RoadRig rig;
  std::filesystem::create_directories(rig.work_folder());
  rig.installer_ = [](const InstallerCall&) {
    platform::ShellRun run;
    run.error = 5;
    return run;
  };
  EXPECT_EQ(rig.road_.ClearTempFilesThread(), kExitUninstallerNotStarted);
  EXPECT_EQ(rig.ends(), std::vector<int>{kExitUninstallerNotStarted});
  EXPECT_TRUE(rig.logged("ShellExecuteEx error, errorCode=5. exit=22"));
  // The failed start ends the clean-up before the removal, so the work folder stays.
  EXPECT_TRUE(std::filesystem::exists(rig.work_folder()));
}

// The work folder's removal takes a link inside as a link: what it points to stays.
TEST(DriverInstall, RemovingTheWorkFolderNeverFollowsALink) {
  RoadRig rig;
  const std::filesystem::path outside = rig.root_.path() / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  std::filesystem::create_directories(rig.work_folder());
  std::filesystem::create_directory_symlink(outside, rig.work_folder() / "linked");
  // The folder and the link in it go, but the link's target must keep its file.
  EXPECT_TRUE(rig.road_.DeleteDirectory(rig.work_folder()));
  EXPECT_FALSE(std::filesystem::exists(rig.work_folder()));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));

  // The work folder itself a link, named with its trailing separator as the dialog keeps it.
  std::filesystem::create_directory_symlink(outside, rig.work_folder());
  // Appending an empty part adds the separator. A path ending so can resolve to the link's target,
  // which makes this form worth its own check.
  EXPECT_TRUE(rig.road_.DeleteDirectory(rig.work_folder() / ""));
  // symlink_status asks about the link itself; a link left behind would count even if its target
  // were gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(rig.work_folder())));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST(DriverInstall, TheDialogsMessagesStartTheRoad) {
  k270test::FakeClock clock;
  RoadRig rig;
  rig.installer_ = [](const InstallerCall&) {
    platform::ShellRun run;
    run.error = 2;
    return run;
  };
  rig.window_.Post(kMsgStartInstall, 0, 0);
  // The road runs on after Post returns, so the results are read once the first exit request has
  // arrived.
  ASSERT_TRUE(rig.wait_for_ends(1));
  EXPECT_EQ(rig.ends(), std::vector<int>{kExitInstallerNotStarted});
  EXPECT_TRUE(rig.logged("Start install driver"));
  EXPECT_EQ(rig.view_updates().front(), "text 1000 Install Sparkport driver...");
}

}  // namespace
