// The real flasher program in its own process: the fake Burnkit and the
// MbimShim stand-in beside it, the simulated module in the device listing,
// the real waits and the watchdog's real end of the process.
#include "flasher_rig.h"
#include "module_mbim.h"
#include "run_log.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using flashertest::Image;
using flashertest::lines_of;

// Each case starts from a rig folder with its own copy of the program, the fake Burnkit, a
// configuration of two images and the telephony config written with "0". The case itself supplies
// the port, device or shim it needs before it starts the program.
class FlasherProgram : public ::testing::Test {
 protected:
  FlasherProgram() {
    std::filesystem::copy_file(flashertest::FlasherRig::built(DIALFORGE_PROGRAM), rig_.program_path());
    rig_.install_burnkit(FAKE_BURNKIT);
    rig_.use_installed_telephony_path();
    rig_.configure(Image{"modem.fls", 7, {1, 4}}, &customisation_);
    rig_.write_telephony_config("0");
    std::filesystem::create_directories(elsewhere());
  }
  // The simulated devices are withdrawn here rather than at the end of a test body, so this also
  // happens when an ASSERT leaves the body early.
  ~FlasherProgram() override { sim::withdraw_module_devices(); }

  void install_mbim_shim() {
    // folder() ends in a separator, so the file name is appended directly, with the platform's own
    // library suffix.
    std::filesystem::copy_file(flashertest::FlasherRig::built(MBIM_SHIM),
                               rig_.folder() + "MbimShim" + platform::kSharedLibrarySuffix);
  }
  std::string elsewhere() const { return rig_.image_path("elsewhere"); }

  // Runs the program's own copy in the rig. Callers check ended before exit_code, because the code
  // says nothing about a process that was still running at limit_ms.
  flashertest::ProgramResult run(const std::string& current_folder, unsigned limit_ms = 60000) {
    return flashertest::run_program(rig_.program_path(), {"flash", "2"}, current_folder, limit_ms);
  }

  // Declared before rig_ and so destroyed after it: the pointer given to configure() stays valid
  // for as long as the rig lives.
  const Image customisation_{"custout.fls", 7, {5}};
  flashertest::FlasherRig rig_;
};

TEST_F(FlasherProgram, FlashesAndLogsTheRun) {
  ASSERT_TRUE(rig_.plant_flash_port());

  const flashertest::ProgramResult result = run(elsewhere());

  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(lines_of(result.output).back(), "SUCCESS: Flash modem successful.");
  const std::vector<std::string> log = lines_of(flashertest::read_file(rig_.log_path()));
  // front() and back() below need at least one line.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "START: version 7.5.22");
  EXPECT_EQ(log.back(), "SUCCESS: Flash modem successful.");
  const std::vector<std::string> calls = rig_.record();
  // The telephony config starts with "0" and ends with isFlash=0, so the file alone cannot show
  // that the flag was raised. The recorded call does.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "telephony isFlash=1"), calls.end());
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

// A port error reported by Burnkit ends the run, from the program's folder
// or from another one, while the download still hangs.
class PortErrors : public FlasherProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(PortErrors, EndTheRunThroughTheWatchdog) {
  ASSERT_TRUE(rig_.plant_flash_port());
  // Set before run(), since a process receives its environment when it starts.
  flashertest::set_env("K270_FAKE_BURNKIT_PORT_ERROR", "1");
  std::string folder = rig_.folder();
  // Drops the trailing separator, so the current folder is passed as "/tmp/x" rather than
  // "/tmp/x/".
  folder.pop_back();

  // The fake's download hangs, so only the watchdog can end this run in time. The limit is shorter
  // than the usual 60 s to report a hang sooner.
  const flashertest::ProgramResult result = run(GetParam() ? folder : elsewhere(), 15000);

  ASSERT_TRUE(result.ended) << "still hanging in the download: " << result.output;
  // The watchdog ends the process with -1, which a POSIX parent sees as 255, so the test asks only
  // for a non-zero code.
  EXPECT_NE(result.exit_code, 0);
  const std::vector<std::string> lines = lines_of(result.output);
  EXPECT_EQ(lines.back(), "ERROR: Comport error.");
  EXPECT_EQ(result.output.find("SUCCESS"), std::string::npos);
  // The watchdog prints this when it cannot open the log. It must be absent for both current
  // folders, which shows the log is found by its full path.
  EXPECT_EQ(result.output.find("Cannot open log file"), std::string::npos);
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

INSTANTIATE_TEST_SUITE_P(CurrentFolder, PortErrors, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "program_folder" : "other_folder";
                         });

TEST_F(FlasherProgram, FlashModeCommandThroughTheStandIn) {
  install_mbim_shim();
  ASSERT_TRUE(sim::publish_mbim_device());
  // No port is planted in this case. The simulated module brings it up after the command, here
  // with a delay of 1000 ms.
  flashertest::set_env("K270_SIM_FLASH_PORT_DELAY_MS", "1000");

  const flashertest::ProgramResult result = run(elsewhere());

  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("PROGRESS: MBIM FW Update command sent successful\n"), std::string::npos);
  // The whole file is compared, so a second command would fail the test as well as a wrong one.
  EXPECT_EQ(flashertest::read_file(rig_.mbim_record_path()),
            std::string("SetCommand ") + sim::kModuleInterfaceGuid +
                " {0ED374CB-F835-4474-BC11-3B3FD76F5641} 1 01000000\n");
  // The test published the device and does not withdraw it before this point, so its absence comes
  // from the run.
  EXPECT_FALSE(sim::mbim_device_present());
  const std::vector<std::string> calls = rig_.record();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::string("open_comm_port 1 ") + sim::kFlashPortPath + " " + sim::kFlashPortPath + " 115200"),
            calls.end());
}

TEST_F(FlasherProgram, MissingMbimShimMeansNoCommandButTheRunGoesOn) {
  ASSERT_TRUE(sim::publish_mbim_device());
  // Without the shim no command reaches the module, so the port has to be there from the start.
  ASSERT_TRUE(rig_.plant_flash_port());

  const flashertest::ProgramResult result = run(elsewhere());

  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> lines = lines_of(result.output);
  // Takes indexes 2 to 5, the third to sixth lines, to match the four expected ones. The two lines
  // before them are not compared.
  const std::vector<std::string> head(lines.begin() + 2, lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"PROGRESS: MBIM device available", "ERROR: MBIM device unavailable",
                                            "PROGRESS: Wait 5s for flash port enumation",
                                            "PROGRESS: Flash port available"}));
  EXPECT_FALSE(std::filesystem::exists(rig_.mbim_record_path()));
}

#ifdef _WIN32
TEST_F(FlasherProgram, RenamedProgramCannotCreateItsLog) {
  ASSERT_TRUE(rig_.plant_flash_port());
  const std::string renamed = rig_.folder() + "Flasher.exe";
  std::filesystem::rename(rig_.program_path(), renamed);

  // run() would start program_path(), which no longer exists after the rename.
  const flashertest::ProgramResult result = flashertest::run_program(renamed, {"flash", "0"}, elsewhere(), 60000);

  ASSERT_TRUE(result.ended);
  // The expected folder comes from the program's own function, so the test follows the rule by
  // which the program cuts its path.
  const std::string folder = flasher::program_folder(renamed);
  EXPECT_NE(result.output.find("NOTICE: Error opening log file " + folder + "DialforgeCMDlog.txt\n"),
            std::string::npos)
      << result.output;
  // Burnkit is looked for below the program file's path too, so the run fails.
  EXPECT_NE(result.output.find("ERROR: Failed to load DL lib\n"), std::string::npos);
  EXPECT_NE(result.exit_code, 0);
}
#else
// Natively the program's folder is the one its file is in, whatever the file
// and the folders on the way are called: the log, config.txt and Burnkit are
// found there.
TEST_F(FlasherProgram, ProgramFindsItsOwnFolderWhateverTheNames) {
  const struct {
    const char* name;
    const char* sub_folder;  // below the rig's folder, holding the program's copy
    const char* file;
  } cases[] = {
      {"renamed program", "", "Flasher"},
      {"copy in a folder named after the program", "copy/DialforgeCMD/", "DialforgeCMD"},
      {"copy in a folder whose name holds the program's", "copy/dialforgecmd-tools/", "DialforgeCMD"},
  };
  ASSERT_TRUE(rig_.plant_flash_port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = rig_.folder() + c.sub_folder;
    // The first case runs in the rig's folder, where config.txt and Burnkit already are. The
    // others need their own copies beside the program.
    if (folder != rig_.folder()) {
      std::filesystem::create_directories(folder);
      std::filesystem::copy(rig_.folder() + "config.txt", folder + "config.txt");
      std::filesystem::copy(rig_.folder() + "Burnkit", folder + "Burnkit");
    }
    const std::string program = folder + c.file;
    std::filesystem::copy_file(rig_.program_path(), program);
    // Clears the log of an earlier case, so that one found in the rig's folder afterwards must
    // come from this run. Removing a missing file is no error.
    std::filesystem::remove(rig_.log_path());

    const flashertest::ProgramResult result = flashertest::run_program(program, {"flash", "0"}, elsewhere(), 60000);

    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(lines_of(result.output).front(), folder);
    const std::vector<std::string> log = lines_of(flashertest::read_file(folder + "DialforgeCMDlog.txt"));
    // An empty log is reported as "(no log)" instead of calling back() on an empty vector.
    EXPECT_EQ(log.empty() ? "(no log)" : log.back(), "SUCCESS: Flash modem successful.");
    if (folder != rig_.folder()) {
      EXPECT_FALSE(std::filesystem::exists(rig_.log_path()));
    }
    std::filesystem::remove(program);
  }
}
#endif

}  // namespace
