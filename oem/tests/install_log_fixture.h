// A program folder whose ztconfig.ini the test writes, the install log of
// that program, and its lines read back as messages (a message that holds
// line ends continues on the following lines).
#pragma once

#include "CInstallLog.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace oem_test {

class InstallLogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path() / "bin");
#ifndef _WIN32
    std::filesystem::create_directories(folder_.path() / "root" / "ProgramData");
    platform::set_stand_in_root(folder_ / "root");
#endif
    // Under Wine the data folder is the prefix's: start from no log at all.
    std::error_code ignored;
    std::filesystem::remove(expected_log_path(), ignored);
  }
  void TearDown() override {
#ifndef _WIN32
    platform::set_stand_in_root("");
#endif
  }

  std::string program_path() const { return (folder_.path() / "bin" / "host.exe").string(); }
  void settings(const std::string& text) {
    std::ofstream((folder_.path() / "bin" / "ztconfig.ini").string(), std::ios::binary) << text;
  }
  static std::string expected_log_path() {
    std::string folder;
    platform::common_app_data_folder(folder);
    const std::string sep(1, platform::kPathSeparator);
    return folder + sep + "ZoltaryLog" + sep + "logs" + sep + "ZoltMBIMcommand.log";
  }
  static std::string log_text() {
    std::ifstream in(expected_log_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Each line's message, after its prefix.
  static std::vector<std::string> messages() {
    static const std::regex prefix("^([0-9]+) [0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} "
                                   "CInstallLog::WriteToLog: ");
    std::vector<std::string> found;
    std::istringstream in(log_text());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      if (std::regex_search(line, match, prefix)) {
        found.push_back(match.suffix());
      } else if (!found.empty()) {
        found.back() += "\n" + line;
      } else {
        found.push_back("<no prefix>" + line);
      }
    }
    return found;
  }

  k270test::TempFolder folder_;
};

}  // namespace oem_test
