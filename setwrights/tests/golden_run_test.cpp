// The golden runs natively: the whole run in-process against the simulated
// module, its waits on the suite clock.
#include "SetwrightsRun.h"

#include "clock_ticker.h"
#include "planted_module.h"
#include "fake_clock.h"
#include "golden_runs.h"
#include "platform/stand_in_root.h"
#include "sim/AtModule.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Counts lines that begin with the given text. rfind with position 0 can match at the start alone,
// so the same words later in a line do not count.
size_t count_lines_starting(const std::string& text, const std::string& start) {
  size_t count = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

class GoldenRuns : public ::testing::TestWithParam<golden::Run> {
 protected:
  void SetUp() override {
    platform::set_stand_in_root(folder_.path().string());
    sim::install_families(module_);
  }
  void TearDown() override {
    // The server was given a pointer to module_, so it is taken out before the fixture destroys
    // the module.
    sim::install_mbn_server(nullptr);
    platform::set_stand_in_root("");
  }
  std::string dir() const { return (folder_.path() / "").string(); }
  // Writes the run's files and script; the module answers from the script.
  void prepare(const golden::Run& run) {
    // Written in binary so the "\r\n" line ends of the table reach the program unchanged on any
    // platform.
    for (const golden::File& file : run.files) std::ofstream(folder_ / file.name, std::ios::binary) << file.text;
    const std::string script = folder_ / "module-script.txt";
    std::ofstream out(script, std::ios::binary);
    for (const std::string& line : run.script) out << line << "\n";
    // Closed before loading, since lines still in the stream's buffer would be missing from what
    // load_script reads.
    out.close();
    std::string error;
    ASSERT_TRUE(sim::load_script(module_, script, error)) << error;
    sim::install_mbn_server(&module_);
  }
  int run(const golden::Run& run, std::string& messages,
          const setwrights::ChannelSource& channels = setwrights::tool_channel) {
    std::vector<std::string> arguments;
    // The placeholder is filled in here because the folder is known only at run time.
    for (const std::string& argument : run.arguments) arguments.push_back(golden::with_folder(argument, dir()));
    std::ostringstream out;
    // The second argument plays the program's own path, which makes the temporary folder the
    // program's folder, where a configuration file named without a path is found.
    const int code = setwrights::RunSetwrights(arguments, dir() + "setwrights", out, channels);
    messages = out.str();
    return code;
  }

  k270test::TempFolder folder_;
  k270test::FakeClock clock_;
  sim::AtModule module_;
};

TEST_P(GoldenRuns, CommandBytesAndExitCode) {
  const golden::Run& golden_run = GetParam();
  prepare(golden_run);
  // A silent module is waited for until the time-out.
  std::unique_ptr<k270test::ClockTicker> ticker;
  for (const std::string& line : golden_run.script) {
    // Just the scripts with a silent command need the ticker, which moves the suite clock on while
    // the run waits for an answer that never comes.
    if (line.find("config.silent.") != std::string::npos) ticker = std::make_unique<k270test::ClockTicker>(clock_);
  }
  std::string messages;
  EXPECT_EQ(run(golden_run, messages), golden_run.exit_code);
  // Stopped before the results are compared, so the clock no longer moves behind the checks.
  ticker.reset();
  EXPECT_EQ(module_.commands(), golden_run.commands);
  EXPECT_EQ(count_lines_starting(messages, "Not sent: "), golden_run.refused) << messages;
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenRuns, ::testing::ValuesIn(golden::runs()),
                         [](const ::testing::TestParamInfo<golden::Run>& info) { return info.param.name; });

TEST_F(GoldenRuns, WithoutTheModuleTheRunEndsWithOneAndSendsNothing) {
  std::string messages;
  // Run 1 has seven keys with commands to send, so an empty command list shows that the missing
  // module stopped them.
  const golden::Run& keys = golden::runs()[1];
  for (const golden::File& file : keys.files) std::ofstream(folder_ / file.name, std::ios::binary) << file.text;
  EXPECT_EQ(run(keys, messages), setwrights::kExitNoChannel);
  EXPECT_TRUE(module_.commands().empty());
  // Eleven waits of three seconds, 33,000 ms on the suite clock, pass before the run gives up.
  EXPECT_EQ(clock_.slept_ms(), 11u * 3000u);
}

TEST_F(GoldenRuns, ListsAreOneSecondApartEachOnAChannelOfItsOwn) {
  const golden::Run& keys = golden::runs()[1];
  prepare(keys);
  int channels = 0;
  std::string messages;
  ASSERT_EQ(run(keys, messages,
                [&] {
                  // Wraps the usual channel source to count how often the run asks for one,
                  // without changing what it gets.
                  ++channels;
                  return setwrights::tool_channel();
                }),
            0);
  // Seven keys, seven lists, a second after each; the check had a channel too.
  EXPECT_EQ(clock_.slept_ms(), 7u * 1000u);
  // One channel for the opening "at" check and one for each of the seven lists.
  EXPECT_EQ(channels, 1 + 7);
}

TEST_F(GoldenRuns, ArgumentsAreReadInAnyLetterCase) {
  // Run 0 has no files and no script; it serves here just to connect a module with its default
  // answers.
  prepare(golden::runs()[0]);
  std::ostringstream out;
  EXPECT_EQ(setwrights::RunSetwrights({"SARMODE=3", "sarmode=1", "NMEACOM=On"}, dir() + "setwrights", out), 0);
  // Both spellings are one key and the later value 1 wins. Nmeacom goes first because keys are
  // sent in byte order, not in argument order.
  EXPECT_EQ(module_.commands(),
            (std::vector<std::string>{"at\r\n", "AT+GTCFGNMEA=1\r\n", "AT+BODYSAREN=1\r\n"}));
}

TEST_F(GoldenRuns, GnssSwitchFailureOnlyReachesTheLog) {
  prepare(golden::runs()[0]);
  std::ostringstream out;
  // No module device in the registry: the switch fails, the commands go.
  EXPECT_EQ(setwrights::RunSetwrights({"gnns=on"}, dir() + "setwrights", out), 0);
  EXPECT_EQ(out.str(), "");
  // The module keeps the setting of the second command; the first had set it to 0.
  EXPECT_EQ(module_.setting("config.lcs"), "1,1");
}

TEST_F(GoldenRuns, GnssKeySwitchesThePlantedPortOn) {
  k270test::DevicePlant plant;
  const k270test::PlantedDevice device = setwrights_test::module_device();
  ASSERT_TRUE(plant.plant_class(device.class_guid, "Net"));
  ASSERT_TRUE(plant.plant_device(device));
  // The handle stays open across the run and reads the value again afterwards, so it must see what
  // the switch wrote through a handle of its own.
  const platform::RegistryKey key = setwrights_test::plant_enabled(device, "GNSS\\function0", 0);
  ASSERT_TRUE(key.is_open());

  prepare(golden::runs()[0]);
  std::ostringstream out;
  EXPECT_EQ(setwrights::RunSetwrights({"gnns=on"}, dir() + "setwrights", out), 0);
  uint32_t enabled = 99;
  ASSERT_EQ(platform::registry_get_dword(key, "Enabled", enabled), 0);
  EXPECT_EQ(enabled, 1u);
}

}  // namespace
