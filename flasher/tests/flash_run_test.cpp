// Whole flasher runs in-process against the recording fake Burnkit, with the
// run's long waits on the fake clock.
#include "flash_run.h"
#include "run_log.h"

#include "fake_clock.h"
#include "flasher_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using flashertest::FlasherRig;
using flashertest::Image;
using flashertest::lines_of;

using flashertest::RunResult;

// Shared ground for the in-process runs: a rig with the program folder and images, a fake clock
// for the long waits, and a counter for port errors. A test installs the library, images and port
// it wants before calling run; leaving one out is how the absence cases are made.
class FlashRunTest : public ::testing::Test {
 protected:
  // The last argument is the action the watchdog takes on a port error. Here it counts the call,
  // so the test process survives and can check the number afterwards.
  RunResult run(const std::vector<std::string>& words) {
    return flashertest::run_in_process(rig_, words, [this] { ++port_errors_; });
  }

  // Firmware: PSI, boot core, code, a binary and a class-3 file; one
  // customisation file.
  void two_images() {
    rig_.configure(firmware_, &customisation_);
  }

  std::string fw() const { return rig_.image_path(firmware_.name); }
  std::string cust() const { return rig_.image_path(customisation_.name); }

  // Declared before rig_, so it is constructed first and destroyed last. Tests compare slept_ms
  // before and after a run to learn how long the run would have waited.
  k270test::FakeClock clock_;
  FlasherRig rig_;
  int port_errors_ = 0;
  // The classes are deliberately not in download order: 1, 2, 4, 0, 3 at indexes 0 to 4. A run
  // that downloaded by index instead of by class would therefore produce a different record.
  const Image firmware_{"modem.fls", 7, {1, 2, 4, 0, 3}};
  const Image customisation_{"custout.fls", 7, {5}};
};

// The complete record of a successful run with both images. The mode changes a single entry,
// parameter 8. Index 0 of an image is asked for its class before the item count is known, and the
// remaining indexes follow the count. Downloads then go by class 1, 2, 0, 4, 5, 3, which gives
// firmware indexes 0, 1, 3, 2, then customisation index 0, then firmware index 4. The number
// between the bars is the file's index within its own image, so it starts at 0 again for the
// customisation image.
std::vector<std::string> expected_calls(int mode, const std::string& fw, const std::string& cust,
                                        const std::string& port) {
  // Channel 1, action 4, type 6, no length and no data. It follows each customisation-style
  // download, here classes 0, 5 and 3, and none of the downloads of classes 1, 2 and 4.
  const std::string oos = "out_of_session_comm 1 4 6 0 0 null";
  return {"init_callback set",
          "set_dll_parameter 1 20000",
          "set_dll_parameter 2 60000",
          "set_dll_parameter 12 0",
          "set_dll_parameter 8 " + std::to_string(mode),
          "set_dll_parameter 5 0",
          "set_dll_parameter 6 1",
          "set_dll_parameter 17 0",
          "set_dll_parameter 3 1",
          "set_dll_parameter 9 0",
          "set_dll_parameter 10 0",
          "set_dll_parameter 18 1",
          "set_dll_parameter 27 0",
          "set_dll_parameter 15 0",
          "set_dll_parameter 19 0",
          "set_dll_parameter 39 PCIE",
          "TOC_get_flash_technogy " + fw,
          "TOC_get_memory_class " + fw + " 0",
          "TOC_get_nof_items " + fw,
          "TOC_get_memory_class " + fw + " 1",
          "TOC_get_memory_class " + fw + " 2",
          "TOC_get_memory_class " + fw + " 3",
          "TOC_get_memory_class " + fw + " 4",
          "TOC_get_flash_technogy " + cust,
          "TOC_get_memory_class " + cust + " 0",
          "TOC_get_nof_items " + cust,
          "telephony isFlash=1",
          "open_comm_port 1 " + port + " " + port + " 115200",
          "boot_target 1 " + fw + " buffer",
          // Priority order: PSI, boot core, binary, code, customisation, then the unlisted class 3.
          "download_fls_file 1 |0|" + fw,
          "download_fls_file 1 |1|" + fw,
          "download_cust_file 1 |3|" + fw,
          oos,
          "download_fls_file 1 |2|" + fw,
          "download_cust_file 1 |0|" + cust,
          oos,
          "download_cust_file 1 |4|" + fw,
          oos,
          "force_target_reset 1 1 16 17 0",
          "close_comm_port 1",
          "set_dll_parameter 12 0"};
}

class EraseModes : public FlashRunTest, public ::testing::WithParamInterface<int> {};

// Compares the whole record, the whole output and the whole log, so an added, dropped or reordered
// call or line fails the test, not just a wrong result.
TEST_P(EraseModes, CallsBurnkitInOrderAndSucceeds) {
  const int mode = GetParam();
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  // Starts at 0 so that the recorded "telephony isFlash=1" at the port opening can only come from
  // the run raising the flag.
  rig_.write_telephony_config("0");
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", std::to_string(mode)});

  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(rig_.record(), expected_calls(mode, fw(), cust(), flashertest::kFlashPortPath));
  // Windows lower-cases the program folder; posix keeps it.
  const std::string folder = flasher::program_folder(rig_.program_path());
  const std::string dll = folder + "Burnkit" + platform::kPathSeparator + "Burnkit" + platform::kSharedLibrarySuffix;
  const std::vector<std::string> golden = {
      folder,
      "START: version 7.5.22",
      "PROGRESS: Flash port available",
      "PROGRESS: download_dll path: " + dll,
      "PROGRESS: Erase mode " + std::to_string(mode),
      "PROGRESS: Technology(0): 7",
      "PROGRESS: Memory Class(0): 1",
      "PROGRESS: Memory Class(1): 2",
      "PROGRESS: Memory Class(2): 4",
      "PROGRESS: Memory Class(3): 0",
      "PROGRESS: Memory Class(4): 3",
      "PROGRESS: custout.fls exist",
      "PROGRESS: cust fls Technology(1): 7",
      "PROGRESS: cust fls Memory Class(0): 5",
      std::string("PROGRESS: Flash port: ") + flashertest::kFlashPortPath,
      "Channel: 1, Status: 3, StatusText: Channel 1 is succesfully opened.",
      "SUCCESS: Flash modem successful.",
  };
  // The callback line with status 3 is part of the expected output: what Burnkit reports is
  // printed between the run's own lines, at the moment the port opens.
  EXPECT_EQ(lines_of(result.output), golden);
  // The log holds the same lines after the folder line.
  EXPECT_EQ(lines_of(flashertest::read_file(rig_.log_path())),
            std::vector<std::string>(golden.begin() + 1, golden.end()));
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
  // A status 3 report must not count as a port error.
  EXPECT_EQ(port_errors_, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EraseModes, ::testing::Values(0, 1, 2, 3));

// One failure per step: its line, the failure line, exit -1, no call after it.
struct StepFailure {
  // Given to the fake as the step to fail, and also used as the test's name suffix, so it must be
  // unique and made of letters, digits and underscores.
  const char* step;
  // Takes the firmware path because some messages quote it. A plain function pointer is enough,
  // since the lambdas in the table capture nothing.
  std::string (*error_line)(const std::string& fw);
  const char* last_call;  // the start of the last recorded call
};

// The rows follow the order of the run. For nof_items the fake also hands back a count of 1000,
// and the expected last call shows that no class is asked for on the strength of it. For
// memory_class_n index 0 still succeeds, so the first failure is index 1, the "(1)" in the
// message. For download_cust the first such file is the class 0 binary at index 3, hence "|3|".
const StepFailure kStepFailures[] = {
    {"technology", [](const std::string&) { return std::string("ERROR: Get Flash Technology failed"); },
     "TOC_get_flash_technogy"},
    {"memory_class_0", [](const std::string&) { return std::string("ERROR: Get Memory Class failed"); },
     "TOC_get_memory_class"},
    {"nof_items", [](const std::string&) { return std::string("ERROR: Get Number Of Items failed"); },
     "TOC_get_nof_items"},
    {"memory_class_n",
     [](const std::string& fw) { return "ERROR: Could not obtain memory class for " + fw + "(1)"; },
     "TOC_get_memory_class"},
    {"open", [](const std::string&) { return std::string("ERROR: Open Comm Port failed due to fake open refused"); },
     "open_comm_port"},
    {"open_job",
     [](const std::string&) {
       // The open returns 0 with a success text in its status, so the reason has to come from the
       // callback. The callback text ends in a line break, which must not reach the message as an
       // extra empty line.
       return std::string("ERROR: Open Comm Port failed due to COMPORT_open_I : Invalid handle value");
     },
     "open_comm_port"},
    {"boot", [](const std::string&) { return std::string("ERROR: Boot Target failed due to fake boot refused"); },
     "boot_target"},
    {"download_fls", [](const std::string& fw) { return "ERROR: Could not download file(|0|" + fw + ")"; },
     "download_fls_file"},
    // The out-of-session exchange follows the customisation download at once,
    // before its answer is looked at.
    {"download_cust", [](const std::string& fw) { return "ERROR: Could not download file(|3|" + fw + ")"; },
     "out_of_session_comm"},
    {"reset",
     [](const std::string&) { return std::string("ERROR: Force Target Reset failed due to fake reset refused"); },
     "force_target_reset"},
    {"reset_job",
     [](const std::string&) { return std::string("ERROR: Force Target Reset failed due to Target reset failed"); },
     "force_target_reset"},
    {"close",
     [](const std::string&) { return std::string("ERROR: Close CommPort failed due to fake close refused"); },
     "close_comm_port"},
};

class StepFailures : public FlashRunTest, public ::testing::WithParamInterface<StepFailure> {};

// Runs both images with one step failing and checks the end of the output and of the record.
// Earlier steps are left to the success test.
TEST_P(StepFailures, EndTheRunWithTheStepsLine) {
  const StepFailure& failure = GetParam();
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  rig_.write_telephony_config("0");
  ASSERT_TRUE(rig_.plant_flash_port());
  flashertest::set_env("K270_FAKE_BURNKIT_FAIL", failure.step);

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, -1);
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_GE(lines.size(), 2u) << result.output;
  // The step's own line comes directly before the general failure line, so nothing else may be
  // printed between them.
  EXPECT_EQ(lines[lines.size() - 2], failure.error_line(fw())) << result.output;
  EXPECT_EQ(lines.back(), "ERROR: Flash modem failed.");
  EXPECT_EQ(result.output.find("SUCCESS"), std::string::npos);
  const std::vector<std::string> calls = rig_.record();
  ASSERT_FALSE(calls.empty());
  // rfind with position 0 matches only at the start, so this is a prefix test: the arguments of
  // the last call are left open.
  EXPECT_EQ(calls.back().rfind(failure.last_call, 0), 0u) << calls.back();
  // A failed run must lower the flag too, or the telephony tool would go on keeping away from the
  // module.
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Steps, StepFailures, ::testing::ValuesIn(kStepFailures),
                         [](const ::testing::TestParamInfo<StepFailure>& info) { return info.param.step; });

// The fake stores the callback before refusing, and the function has no status buffer to explain
// itself. The message therefore ends right after "due to ", and the run still succeeds.
TEST_F(FlashRunTest, RefusedCallbackIsReportedAndTheRunGoesOn) {
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());
  flashertest::set_env("K270_FAKE_BURNKIT_FAIL", "init_callback");

  const RunResult result = run({"flash", "2"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.output.find("PROGRESS: InitCallback failed due to \n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("SUCCESS: Flash modem successful.\n"), std::string::npos);
}

// The single file has class 4 and no boot file stands beside it, yet the image is still passed to
// boot_target and its index 0 is downloaded.
TEST_F(FlashRunTest, ImageOfOneFileWithoutCustomisationBootsAndDownloadsIt) {
  rig_.install_burnkit(FAKE_BURNKIT);
  rig_.configure(Image{"single.fls", 3, {4}});
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.find("Memory Class(1)"), std::string::npos);
  EXPECT_EQ(result.output.find("custout.fls exist"), std::string::npos);
  const std::string file = rig_.image_path("single.fls");
  const std::vector<std::string> calls = rig_.record();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "boot_target 1 " + file + " buffer"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "download_fls_file 1 |0|" + file), calls.end());
  // The prefix covers both download functions, so the count also rules out a stray customisation
  // download.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("download_", 0) == 0; }),
            1);
}

// No library is installed in the rig. The port is planted all the same, because the port search
// comes before the load and would otherwise end the run first.
TEST_F(FlashRunTest, MissingBurnkitFailsTheLoad) {
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, -1);
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_GE(lines.size(), 3u);
  // 126 is the Windows code for a module that cannot be found; the same number is expected on
  // posix, where only the library suffix differs.
  EXPECT_EQ(lines[lines.size() - 3], std::string("ERROR: LoadLibrary of Burnkit") + platform::kSharedLibrarySuffix +
                                         " failed with: 126");
  EXPECT_EQ(lines[lines.size() - 2], "ERROR: Failed to load DL lib");
  EXPECT_EQ(lines.back(), "ERROR: Flash modem failed.");
}

// Both absent exports must be named, so binding has to go on after the first one it cannot find.
// 127 is the Windows code for a missing procedure.
TEST_F(FlashRunTest, MissingExportsAreNamedAndFailTheLoad) {
  rig_.install_burnkit(PARTIAL_BURNKIT);
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, -1);
  EXPECT_NE(result.output.find("ERROR: GetProcAddress(OBRN_DL_get_sys_version) failed with: 127\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("ERROR: GetProcAddress(OBRN_get_next_free_channel) failed with: 127\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("ERROR: Failed to load DL lib\n"), std::string::npos);
  // Not even init_callback is recorded: with an incomplete set of functions none of them may be
  // called.
  EXPECT_TRUE(rig_.record().empty());
}

TEST_F(FlashRunTest, ExportUnderItsUnderscoreNameIsPreferred) {
  rig_.install_burnkit(UNDERSCORE_BURNKIT);
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> calls = rig_.record();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "underscored init_callback set");
  // The library offers both names and their records differ, so a count of zero shows that the
  // plain export was passed over, not called as well.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "init_callback set"), 0);
}

// No port is planted, so the search runs out: ten rechecks of 1000 ms make the 10000 ms on the
// fake clock. The run then ends on its own time-out line, without the general failure line and
// before any Burnkit call.
TEST_F(FlashRunTest, AbsentPortIsSearchedTenTimesASecondApart) {
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  rig_.write_telephony_config("0");
  const uint64_t before = clock_.slept_ms();

  const RunResult result = run({"flash", "1"});

  EXPECT_EQ(result.exit_code, -1);
  const std::vector<std::string> lines = lines_of(result.output);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PROGRESS: Flash port unavaiable, recheck..."), 10);
  EXPECT_EQ(lines.back(), "ERROR: Detect Flash port timeout");
  EXPECT_EQ(clock_.slept_ms() - before, 10000u);
  EXPECT_TRUE(rig_.record().empty());
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

// With the port there at once and one file to download, the 10 ms after that item is all the clock
// may show. Any wait for the switch to flash mode would add to it.
TEST_F(FlashRunTest, WithoutMbimDeviceThereIsNoFlashModeWait) {
  rig_.install_burnkit(FAKE_BURNKIT);
  rig_.configure(Image{"single.fls", 3, {1}});
  ASSERT_TRUE(rig_.plant_flash_port());
  const uint64_t before = clock_.slept_ms();

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.find("MBIM"), std::string::npos);
  // Only the pause after the one item.
  EXPECT_EQ(clock_.slept_ms() - before, 10u);
}

// No settings file is written beforehand. The run must not create one, and the fake then finds no
// value at the port opening and records "missing".
TEST_F(FlashRunTest, WithoutTelephonyConfigNoFlagIsWritten) {
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());

  const RunResult result = run({"flash", "0"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(rig_.telephony_path()));
  const std::vector<std::string> calls = rig_.record();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "telephony isFlash=missing"), calls.end());
}

// The fake's first download reports a comport error through the callback and then blocks. The
// watchdog has to notice the error while that call is still hanging, and act on it once.
TEST_F(FlashRunTest, PortErrorInTheLogCallsTheWatchdogAction) {
  rig_.install_burnkit(FAKE_BURNKIT);
  two_images();
  ASSERT_TRUE(rig_.plant_flash_port());
  flashertest::set_env("K270_FAKE_BURNKIT_PORT_ERROR", "1");
  // The fake sleeps in real time, not on the fake clock. This replaces its default of 20 s with a
  // pause that still leaves the watchdog time to look at the log.
  flashertest::set_env("K270_FAKE_BURNKIT_HANG_MS", "1500");

  run({"flash", "0"});

  EXPECT_EQ(port_errors_, 1);
}

// The command line: exact words, usage and wrong parameters.
struct CommandCase {
  std::vector<std::string> words;
  int exit_code;
  // Whether the error line precedes the usage text. It is separate from the exit code because help
  // is not an error, yet exits with 1.
  bool wrong;
};

class CommandLines : public FlashRunTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, PrintUsageWithTheirExitCode) {
  const CommandCase& command = GetParam();
  const RunResult result = run(command.words);
  const std::string usage =
      "Usage:\n  Flash modem:\n    Erase before write:\n    -  DialforgeCMD.exe flash 0\n    Erase all:\n"
      "    -  DialforgeCMD.exe flash 1\n    Erase nothing:\n    -  DialforgeCMD.exe flash 2\n"
      "    Erase all include bad blocks:\n    -  DialforgeCMD.exe flash 3\n";
  EXPECT_EQ(result.exit_code, command.exit_code);
  EXPECT_EQ(result.output, (command.wrong ? "ERROR: Wrong parameters!\n" : "") + usage);
  // A refused or help command line must leave no log behind, so the arguments have to be judged
  // before log_open.
  EXPECT_FALSE(std::filesystem::exists(rig_.log_path()));
}

// Exactly two words are accepted. help needs a second word, but an empty one will do; flash takes
// a single digit from 0 to 3, so "00" and the letter "O" are refused. Case matters, and a third
// word is wrong even after a valid mode.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLines,
    ::testing::Values(CommandCase{{"help", "me"}, 1, false}, CommandCase{{"help", ""}, 1, false},
                      CommandCase{{"help"}, -1, true}, CommandCase{{}, -1, true}, CommandCase{{"flash"}, -1, true},
                      CommandCase{{"flash", "4"}, -1, true}, CommandCase{{"flash", ""}, -1, true},
                      CommandCase{{"flash", "O"}, -1, true}, CommandCase{{"flash", "00"}, -1, true},
                      CommandCase{{"Flash", "0"}, -1, true}, CommandCase{{"HELP", "x"}, -1, true},
                      CommandCase{{"flash", "0", "1"}, -1, true}));

}  // namespace
