// The MBIM road in-process: the flasher finds the module as an MBIM device,
// sends the flash-mode command through the MbimShim stand-in, waits and
// finds the flash port the module then shows.
#include "fake_clock.h"
#include "flasher_rig.h"
#include "module_mbim.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using flashertest::Image;
using flashertest::lines_of;

// Each test gets a fresh rig with the fake Burnkit, one firmware image of classes 1 and 4, and
// isFlash set to 0. No flash port is planted, so a run has to get one through the MBIM device that
// the test publishes first.
class MbimRoad : public ::testing::Test {
 protected:
  MbimRoad() {
    rig_.install_burnkit(FAKE_BURNKIT);
    rig_.configure(Image{"modem.fls", 7, {1, 4}});
    rig_.write_telephony_config("0");
  }
  ~MbimRoad() override { sim::withdraw_module_devices(); }

  flashertest::RunResult run() {
    return flashertest::run_in_process(rig_, {"flash", "0"}, [] {});
  }

  // Declared before the rig, so the clock is in place first and outlives it.
  k270test::FakeClock clock_;
  flashertest::FlasherRig rig_;
};

TEST_F(MbimRoad, FlashModeCommandBringsUpTheFlashPort) {
  ASSERT_TRUE(sim::publish_mbim_device());
  const uint64_t before = clock_.slept_ms();

  const flashertest::RunResult result = run();

  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> lines = lines_of(result.output);
  // Skips the first two lines of output and compares the next five, in order.
  const std::vector<std::string> head(lines.begin() + 2, lines.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"PROGRESS: MBIM device available",
                                            "PROGRESS: Sending MBIM FW Update command...",
                                            "PROGRESS: MBIM FW Update command sent successful",
                                            "PROGRESS: Wait 5s for flash port enumation",
                                            "PROGRESS: Flash port available"}));
  EXPECT_EQ(lines.back(), "SUCCESS: Flash modem successful.");
  // The whole record is compared, so a second or repeated command would fail the test too.
  EXPECT_EQ(flashertest::read_file(rig_.mbim_record_path()),
            std::string("SetCommand ") + sim::kModuleInterfaceGuid + " {0ED374CB-F835-4474-BC11-3B3FD76F5641} 1 01000000\n");
  // The 5 s wait plus two 10 ms sleeps, 5020 ms in all, counted by the fake clock.
  EXPECT_EQ(clock_.slept_ms() - before, 5000u + 2 * 10u);
  const std::vector<std::string> calls = rig_.record();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::string("open_comm_port 1 ") + sim::kFlashPortPath + " " + sim::kFlashPortPath + " 115200"),
            calls.end());
}

struct MbimFault {
  const char* fault;
  bool command_sent;
};

// WithParamInterface adds the parameter without a second Test base, which TestWithParam would
// bring in beside MbimRoad.
class MbimFaults : public MbimRoad, public ::testing::WithParamInterface<MbimFault> {};

TEST_P(MbimFaults, EndInThePortSearchTimeoutAfterTheWait) {
  ASSERT_TRUE(sim::publish_mbim_device());
  // Set after the fixture is built, because the rig's constructor clears the fault.
  flashertest::set_env("K270_SIM_MBIM_FAULT", GetParam().fault);
  const uint64_t before = clock_.slept_ms();

  const flashertest::RunResult result = run();

  EXPECT_EQ(result.exit_code, -1);
  // The error must appear exactly when the command did not go out, hence the comparison with npos.
  EXPECT_EQ(result.output.find("ERROR: MBIM device unavailable\n") == std::string::npos, GetParam().command_sent)
      << result.output;
  EXPECT_EQ(result.output.find("PROGRESS: MBIM FW Update command sent successful\n") != std::string::npos,
            GetParam().command_sent);
  // The pause follows finding the device, whether or not the command went out.
  EXPECT_NE(result.output.find("PROGRESS: Wait 5s for flash port enumation\n"), std::string::npos);
  // The 5 s pause and then ten seconds of searching, 15000 ms in all.
  EXPECT_EQ(clock_.slept_ms() - before, 5000u + 10 * 1000u);
  EXPECT_EQ(lines_of(result.output).back(), "ERROR: Detect Flash port timeout");
  // With no port found, the fake Burnkit is never called and the telephony setting stays at 0.
  EXPECT_TRUE(rig_.record().empty());
  EXPECT_EQ(flashertest::read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

// The fault string becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MbimFaults,
                         ::testing::Values(MbimFault{"enum_fails", false}, MbimFault{"no_switch", true}),
                         [](const ::testing::TestParamInfo<MbimFault>& info) { return info.param.fault; });

}  // namespace
