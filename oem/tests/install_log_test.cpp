// The install log: where it lies, its line format, the level rule of
// ztconfig.ini and the cut of long messages.
#include "install_log_fixture.h"

#include "platform/process.h"

#include <thread>

namespace {

using oem_test::InstallLogFixture;

// Each test logs through a CInstallLog made for the fixture's program path and then compares what
// lies on disk, either as raw text or as the messages cut out of it. The fixture removes the old
// log first, so an expected list is the whole content of the file and not just its tail. A line
// reaches the file only if ztconfig.ini lets its level through and the log folder can be made.
TEST_F(InstallLogFixture, LineHasTheProcessTimeAndWriterPrefix) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  CInstallLog log(program_path());
  EXPECT_EQ(log.LogPath(), expected_log_path());
  log.WriteToLog(2, "[ok]Open() %s %d%%", "success", 100);
  const std::string text = log_text();
  // The match covers the whole text, read in binary, so one call must give exactly one line ended
  // by a bare line feed.
  const std::regex line("^([0-9]+) ([0-9]{2})-([0-9]{2}) [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} "
                        "CInstallLog::WriteToLog: \\[ok\\]Open\\(\\) success 100%\n$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, line)) << text;
  EXPECT_EQ(std::stoul(match[1].str()), platform::process_id());
  const platform::LocalTime now = platform::local_time_now();
  EXPECT_EQ(std::stoi(match[2].str()), now.month);
}

// A line passes when its level is not above LOG_LV: with 1, levels 0 and 1 are written and 2 is
// dropped. A missing file, section or key drops even level 0.
struct LevelCase {
  const char* name;
  const char* settings;  // null: no ztconfig.ini
  std::vector<std::string> written;
};
class InstallLogLevels : public InstallLogFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(InstallLogLevels, WritesLinesUpToLogLv) {
  if (GetParam().settings != nullptr) settings(GetParam().settings);
  CInstallLog log(program_path());
  log.WriteToLog(0, "level zero");
  log.WriteToLog(1, "level one");
  log.WriteToLog(2, "level two");
  EXPECT_EQ(messages(), GetParam().written);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, InstallLogLevels,
    ::testing::Values(LevelCase{"NoSettingsFile", nullptr, {}},
                      LevelCase{"NoKey", "[BASE_CONFIG]\nLOG_PATH=x\n", {}},
                      LevelCase{"OtherSection", "[OTHER]\nLOG_LV=2\n", {}},
                      LevelCase{"Negative", "[BASE_CONFIG]\nLOG_LV=-1\n", {}},
                      LevelCase{"Errors", "[BASE_CONFIG]\nLOG_LV=0\n", {"level zero"}},
                      LevelCase{"One", "[BASE_CONFIG]\nLOG_LV=1\n", {"level zero", "level one"}},
                      LevelCase{"All", "[BASE_CONFIG]\nLOG_LV=2\n", {"level zero", "level one", "level two"}},
                      LevelCase{"AboveAll", "[BASE_CONFIG]\nLOG_LV=9\n", {"level zero", "level one", "level two"}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The level is read for every line: a changed file takes effect at once.
TEST_F(InstallLogFixture, LevelIsReadAgainForEveryLine) {
  CInstallLog log(program_path());
  log.WriteToLog(0, "before");
  settings("[BASE_CONFIG]\nLOG_LV=0\n");
  log.WriteToLog(0, "after");
  EXPECT_EQ(messages(), (std::vector<std::string>{"after"}));
}

// The cut must spare the line end: without it "next" would run on in the first line and the list
// would hold one message.
TEST_F(InstallLogFixture, MessageIsCutAt511Characters) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  CInstallLog log(program_path());
  const std::string long_text(600, 'x');
  log.WriteToLog(2, "%s", long_text.c_str());
  log.WriteToLog(2, "next");
  EXPECT_EQ(messages(), (std::vector<std::string>{std::string(511, 'x'), "next"}));
}

// Lines are appended whole, by any number of threads.
TEST_F(InstallLogFixture, ThreadsNeverSplitALine) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  CInstallLog log(program_path());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      // The letter follows from the writer number, so writer 2 sends forty times 'c' and a mix of
      // two writers shows up.
      for (int i = 0; i < 50; ++i) log.WriteToLog(2, "writer %d line %02d %s", t, i, std::string(40, 'a' + t).c_str());
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> written = messages();
  ASSERT_EQ(written.size(), 200u);
  const std::regex whole("writer ([0-3]) line [0-9]{2} ([a-d]{40})");
  for (const std::string& message : written) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(message, match, whole)) << message;
    EXPECT_EQ(match[2].str(), std::string(40, static_cast<char>('a' + std::stoi(match[1].str()))));
  }
}

#ifndef _WIN32
// The data folder's own folder cannot be made: no path, no line, no failure.
TEST_F(InstallLogFixture, UnmakeableFolderDropsEveryLine) {
  // Level 2 would let the line through, so its loss can only come from the folder.
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  platform::set_stand_in_root(folder_ / "missing-root");
  CInstallLog log(program_path());
  EXPECT_EQ(log.LogPath(), "");
  log.WriteToLog(0, "dropped");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing-root"));
}
#endif

}  // namespace
