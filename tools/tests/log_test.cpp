// The shared loggers: level gate, where lines go, their format, and whole
// lines when several writers append at once.
#include "CLog.h"
#include "CLogEx.h"

#include "platform/known_folders.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Must match the separator the library uses, since expected paths are built as strings.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A file that cannot be opened reads as empty text, so tests can check that nothing was logged
// without first testing for the file. Binary mode leaves line endings unchanged.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The newline that ends the last line does not add an empty entry, so the size equals the number
// of log lines.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A program folder with ztconfig.ini, and the data folder under a root.
class LogFixture : public ::testing::Test {
 protected:
  // Builds the folders and points K270_ROOT at them before a test creates its logger. The variable
  // outlives the test, but the next SetUp overwrites it.
  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "bin");
    std::filesystem::create_directories(folder_.path() / "root" / "ProgramData");
    // A name of its own per test: under Wine the data folder is shared.
    name_ = folder_.path().filename().string() + ".exe";
    program_ = folder_ / ("bin" + std::string(1, kSep) + name_);
#ifdef _WIN32
    _putenv_s("K270_ROOT", (folder_ / "root").c_str());
#else
    setenv("K270_ROOT", (folder_ / "root").c_str(), 1);
#endif
  }
  // Each call replaces the whole file. The temporary stream closes at the end of the statement, so
  // the text is on disk before the logger reads it.
  void settings(const std::string& text) {
    std::ofstream(folder_ / ("bin" + std::string(1, kSep) + "ztconfig.ini")) << text;
  }
  std::string data_folder() const;
  std::string log_path(const std::string& folder, const std::string& name) const {
    return data_folder() + kSep + folder + kSep + "logs" + kSep + name;
  }
  std::string default_log(const std::string& name) const {
    return log_path("Zoltary K270 Driver Package", name);
  }

  std::string own(const char* suffix) const { return name_ + suffix; }

  k270test::TempFolder folder_;
  std::string name_;
  std::string program_;
};

#ifdef _WIN32
// Asks the platform, as the logger does, because this folder need not lie under the test's root.
std::string LogFixture::data_folder() const {
  std::string folder;
  platform::common_app_data_folder(folder);
  return folder;
}
#else
// Spelled out instead of asking the platform, so the tests also check that K270_ROOT leads to this
// folder.
std::string LogFixture::data_folder() const { return folder_ / "root" + kSep + "ProgramData"; }
#endif

// Settings text, the level of the message and whether it should reach the file. Empty settings
// mean that no ztconfig.ini is written at all.
struct GateCase {
  const char* settings;
  int level;
  bool written;
};
class LogLevelGate : public LogFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LogLevelGate, WritesOnlyUpToTheLevel) {
  if (*GetParam().settings != '\0') settings(GetParam().settings);
  auto* log = new CLog(program_);
  log->Write(GetParam().level, "gate %d", GetParam().level);
  log->Release();
  // For a gated message the file is missing and reads as empty, so the search fails as expected.
  const std::string text = read_file(default_log(own(".log")));
  EXPECT_EQ(text.find("gate") != std::string::npos, GetParam().written) << text;
}

// Covers a missing file, -1, the level equal to, below and above LOG_LV, and a LOG_LV in the wrong
// section, which counts as missing.
INSTANTIATE_TEST_SUITE_P(Settings, LogLevelGate,
                         ::testing::Values(GateCase{"", 0, false}, GateCase{"[BASE_CONFIG]\nLOG_LV=-1\n", 0, false},
                                           GateCase{"[BASE_CONFIG]\nLOG_LV=0\n", 0, true},
                                           GateCase{"[BASE_CONFIG]\nLOG_LV=0\n", 2, false},
                                           GateCase{"[BASE_CONFIG]\nLOG_LV=1\n", 2, false},
                                           GateCase{"[BASE_CONFIG]\nLOG_LV=2\n", 2, true},
                                           GateCase{"[OTHER]\nLOG_LV=2\n", 0, false}));

// The level gate returns before any path is built, so a disabled log must leave neither file nor
// folder behind.
TEST_F(LogFixture, WithoutSettingsNothingIsCreated) {
  auto* log = new CLog(program_);
  log->Write(0, "nothing");
  log->Release();
  EXPECT_FALSE(std::filesystem::exists(default_log(own(".log"))));
#ifndef _WIN32
  // Checked only where the data folder belongs to this test; in a shared one, another test may
  // already have made the folder.
  EXPECT_FALSE(std::filesystem::exists(data_folder() + kSep + "Zoltary K270 Driver Package"));
#endif
}

TEST_F(LogFixture, LineHasPrefixAndUnchangedMessage) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  auto* log = new CLog(program_);
  // The argument itself contains percent signs. Had the finished message been used as a format
  // again, "%d" would be replaced.
  log->Write(2, "%s", "100% sure %d");
  log->Release();
  const std::vector<std::string> lines = lines_of(default_log(own(".log")));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch parts;
  // The whole line has to match. Groups 1 and 2 are the process and thread, 3 and 4 the month and
  // day, and 5 the message.
  ASSERT_TRUE(std::regex_match(lines[0], parts,
                               std::regex(R"(\[(\d+)\] \[(\d+)\] (\d\d)-(\d\d) \d\d:\d\d:\d\d:\d\d\d : (.*))")))
      << lines[0];
  EXPECT_EQ(parts[5].str(), "100% sure %d");
  const int month = std::stoi(parts[3].str());
  EXPECT_TRUE(month >= 1 && month <= 12);
}

TEST_F(LogFixture, LongMessagesAreCut) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  auto* log = new CLogEx(program_);
  // The temporary string lives until the end of this statement, so its c_str stays valid during
  // Write.
  log->Write(0, "%s", std::string(20000, 'x').c_str());
  log->Release();
  const std::vector<std::string> lines = lines_of(default_log(own("Ex.log")));
  ASSERT_EQ(lines.size(), 1u);
  // The first " : " ends the prefix, and adding 3 skips it. Of 20000 characters 16383 remain, and
  // the line still ends in a newline because that is added after the cut.
  EXPECT_EQ(lines[0].substr(lines[0].find(" : ") + 3), std::string(16383, 'x'));
}

struct FolderCase {
  const char* log_path;
  const char* folder;
};
class LogFolderName : public LogFixture, public ::testing::WithParamInterface<FolderCase> {};

// The line must turn up under the expected folder, so a refused LOG_PATH has to fall back to the
// default instead of losing the line.
TEST_P(LogFolderName, OnlyASingleFolderNameIsTaken) {
  settings(std::string("[BASE_CONFIG]\nLOG_LV=0\nLOG_PATH=") + GetParam().log_path + "\n");
  auto* log = new CLog(program_);
  log->Write(0, "here");
  log->Release();
  EXPECT_NE(read_file(log_path(GetParam().folder, own(".log"))).find("here"), std::string::npos);
}

// "C:x" has no slash but is refused for its colon. A space, as in "My Logs", is allowed.
INSTANTIATE_TEST_SUITE_P(Values, LogFolderName,
                         ::testing::Values(FolderCase{"My Logs", "My Logs"},
                                           FolderCase{"..", "Zoltary K270 Driver Package"},
                                           FolderCase{"../escape", "Zoltary K270 Driver Package"},
                                           FolderCase{"a\\b", "Zoltary K270 Driver Package"},
                                           FolderCase{"a/b", "Zoltary K270 Driver Package"},
                                           FolderCase{"C:x", "Zoltary K270 Driver Package"}));

TEST_F(LogFixture, LogExKeepsAGivenPath) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  const std::string chosen = folder_ / "chosen.log";
  auto* log = new CLogEx(program_);
  log->SetLogPath(chosen.c_str());
  log->Write(2, "one");
  // Changing LOG_PATH between the writes would move the second line if the default path were built
  // again; both must land in the chosen file.
  settings("[BASE_CONFIG]\nLOG_LV=2\nLOG_PATH=Elsewhere\n");
  log->Write(2, "two");
  log->Release();
  EXPECT_EQ(lines_of(chosen).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(log_path("Elsewhere", own("Ex.log"))));
}

#ifndef _WIN32
// CLog works out the default path for each line. While that fails the given path stays in use, and
// the first success overwrites it.
TEST_F(LogFixture, LogUsesAGivenPathOnlyUntilTheDefaultCanBeBuilt) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  const std::string chosen = folder_ / "chosen.log";
  // Folders are created one level at a time, so without this parent the default path cannot be
  // built.
  std::filesystem::remove_all(folder_.path() / "root" / "ProgramData");
  auto* log = new CLog(program_);
  log->SetLogPath(chosen.c_str());
  log->Write(2, "while the data folder is missing");
  std::filesystem::create_directories(folder_.path() / "root" / "ProgramData");
  log->Write(2, "afterwards");
  log->Release();
  EXPECT_EQ(lines_of(chosen).size(), 1u);
  EXPECT_EQ(lines_of(default_log(own(".log"))).size(), 1u);
}

// No path was given and none can be built, so the path stays empty and the line is dropped. The
// logger must not create the missing data folder itself.
TEST_F(LogFixture, FreshLogWithoutDataFolderWritesNothing) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  std::filesystem::remove_all(folder_.path() / "root" / "ProgramData");
  auto* log = new CLog(program_);
  log->Write(2, "lost");
  log->Release();
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "root" / "ProgramData"));
}

// Each process has its own lock_, which cannot keep the other process out, so whole lines depend
// on each one being appended in one piece.
TEST_F(LogFixture, TwoProcessesAppendingKeepEveryLineWhole) {
  settings("[BASE_CONFIG]\nLOG_LV=2\n");
  constexpr int kLines = 400;
  const std::string body(3000, 'a');
  std::vector<pid_t> children;
  for (char mark : {'A', 'B'}) {
    // The children inherit program_ and K270_ROOT, so both write to the same log file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto* log = new CLogEx(program_);
      // The mark at both ends shows a line torn or mixed with the other writer's. At 3002
      // characters the message stays below the cut.
      for (int i = 0; i < kLines; ++i) log->Write(2, "%c%s%c", mark, body.c_str(), mark);
      log->Release();
      // Leaves without running destructors or exit handlers, so the child does not tear down the
      // fixture the parent still uses.
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    // The file is read only after both children have ended; otherwise the count of 2 * 400 = 800
    // lines could come up short.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = lines_of(default_log(own("Ex.log")));
  ASSERT_EQ(lines.size(), 2u * kLines);
  for (const std::string& line : lines) {
    const std::string message = line.substr(line.find(" : ") + 3);
    ASSERT_TRUE(message == "A" + body + "A" || message == "B" + body + "B") << line.substr(0, 80);
  }
}
#endif

}  // namespace
