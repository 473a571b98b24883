// The updater's log: written only when enabled, a banner per run, one
// timestamped line per call, cut to its buffer, whole lines under threads.
#include "CAppLog.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Reads in binary mode, so a carriage return would stay in the line and break the exact
// comparisons. A final newline adds no empty line to the count.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The matched prefix is 20 characters long: 5 for the day part, a space, 12 for the time with
// milliseconds, then a colon and a space. The tests skip it with substr(20).
const std::regex kStamp(R"(^\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d: )");

TEST(AppLog, WithoutTheEnableFlagNoFileIsMade) {
  k270test::TempFolder folder;
  CAppLog log;
  log.SetPath(folder / "K270_Firmhand.log");
  log.Open(false);
  log.Write(CAppLog::kNormalLevel, "GetDeviceHardID Enter");
  EXPECT_FALSE(log.IsWriting());
  EXPECT_FALSE(std::filesystem::exists(folder / "K270_Firmhand.log"));
  // The open step runs once: enabling later changes nothing for this run.
  log.Open(true);
  // Checked again after the second open, because a log that became active late would create its
  // file by now.
  log.Write(CAppLog::kNormalLevel, "later");
  EXPECT_FALSE(std::filesystem::exists(folder / "K270_Firmhand.log"));
}

TEST(AppLog, EveryRunAppendsABannerAndTimestampedLines) {
  k270test::TempFolder folder;
  for (int run = 0; run < 2; ++run) {
    // The log lives inside the loop, so each run starts with a fresh object and the previous one
    // is destroyed before the file is opened again.
    CAppLog log;
    log.SetPath(folder / "K270_Firmhand.log");
    log.Open(true);
    log.Write(CAppLog::kNormalLevel, "Scan device mode=%d", 7360);
    log.Write(CAppLog::kErrorLevel, "SetupDiGetClassDevs Failed! GetLastError=%d", 5);
  }
  const std::vector<std::string> lines = lines_of(folder / "K270_Firmhand.log");
  // Two runs of one banner and two messages each give 6 lines, with the banners at 0 and 3. The
  // assertion stops the test before the indexing below could go out of range.
  ASSERT_EQ(lines.size(), 6u);
  for (size_t at : {0u, 3u}) {
    EXPECT_EQ(lines[at], "---------------log start------------------");
    EXPECT_TRUE(std::regex_search(lines[at + 1], kStamp)) << lines[at + 1];
    EXPECT_EQ(lines[at + 1].substr(20), "Scan device mode=7360");
    EXPECT_EQ(lines[at + 2].substr(20), "SetupDiGetClassDevs Failed! GetLastError=5");
  }
}

TEST(AppLog, FoldersOnThePathAreMade) {
  k270test::TempFolder folder;
  CAppLog log;
  log.SetPath(folder / "logs/updater/K270_Firmhand.log");
  log.Open(true);
  log.Write(CAppLog::kNormalLevel, "x");
  // The log object is still alive while the file is read, so the banner and the line must have
  // reached the file without waiting for its destructor.
  EXPECT_EQ(lines_of(folder / "logs/updater/K270_Firmhand.log").size(), 2u);
}

TEST(AppLog, ALongMessageIsCutTo511CharactersAndStillEndsItsLine) {
  k270test::TempFolder folder;
  CAppLog log;
  log.SetPath(folder / "K270_Firmhand.log");
  log.Open(true);
  // The text would be 718 characters, 18 of prefix and 700 of filler, well over the limit.
  log.Write(CAppLog::kNormalLevel, "Step1 status_info:%s", std::string(700, 'x').c_str());
  log.Write(CAppLog::kNormalLevel, "next");
  const std::vector<std::string> lines = lines_of(folder / "K270_Firmhand.log");
  ASSERT_EQ(lines.size(), 3u);
  // The limit applies to the message alone; the 20 characters of the stamp come on top.
  EXPECT_EQ(lines[1].size(), 20u + 511u);
  // A cut that lost the line end would join this message to the previous line and change the count
  // as well.
  EXPECT_EQ(lines[2].substr(20), "next");
}

TEST(AppLog, LinesFromThreadsNeverInterleave) {
  k270test::TempFolder folder;
  CAppLog log;
  log.SetPath(folder / "K270_Firmhand.log");
  log.Open(true);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Write(CAppLog::kNormalLevel, "writer %d line %d %s", t, i, "tail");
    });
  }
  // All writers must finish before the file is read, or the count could fall short.
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> lines = lines_of(folder / "K270_Firmhand.log");
  // Four threads with 200 lines each, plus the banner.
  ASSERT_EQ(lines.size(), 801u);
  // Anchored at both ends, so a line with another writer's text before, inside or after it fails.
  // The order of the lines is left open.
  const std::regex whole(R"(^\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d: writer \d line \d+ tail$)");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

}  // namespace
