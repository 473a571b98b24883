// The run log's own failures: each ends its step with -1 and a NOTICE line
// on standard output, and the run goes on without the log.
#include "run_log.h"

#include "temp_folder.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

bool no_local_time(int64_t, std::tm&) { return false; }
int no_descriptor(std::FILE*) { return -1; }
bool no_sync(int) { return false; }

struct LogFailure {
  const char* name;
  flasher::RunLogSystem steps;
  int open_result;
  int line_result;
  const char* notice;
};

const LogFailure kFailures[] = {
    {"local_time", {no_local_time, platform::stream_descriptor, platform::sync_descriptor_data}, -1, -1,
     "NOTICE: Could not generate log file name\n"},
    {"fileno", {platform::local_time, no_descriptor, platform::sync_descriptor_data}, 0, -1,
     "NOTICE: Error in fileno \n"},
    {"fdatasync", {platform::local_time, platform::stream_descriptor, no_sync}, 0, -1,
     "NOTICE: Error in fdatasync log file\n"},
    {"none", {platform::local_time, platform::stream_descriptor, platform::sync_descriptor_data}, 0, 0, ""},
};

class RunLogFailures : public ::testing::TestWithParam<LogFailure> {
 protected:
  void TearDown() override {
    flasher::log_close();
    flasher::set_run_log_system(nullptr);
  }
  k270test::TempFolder folder_;
};

TEST_P(RunLogFailures, PrintTheirNotice) {
  const LogFailure& failure = GetParam();
  flasher::set_run_log_system(&failure.steps);
  const std::string program = folder_ / "DialforgeCMD.exe";

  ::testing::internal::CaptureStdout();
  const int opened = flasher::log_open(program);
  const int written = flasher::log_line("PROGRESS: %s\n", "line");
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(opened, failure.open_result);
  EXPECT_EQ(written, failure.line_result);
  const std::string folder_line = flasher::program_folder(program) + "\n";
  EXPECT_EQ(printed, folder_line + failure.notice);
  if (opened == 0) {
    // The line itself reached the file before the step after the flush failed.
    std::ifstream in(flasher::log_path());  // a text file: "\r\n" on Windows
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "PROGRESS: line\n");
  } else {
    EXPECT_EQ(flasher::log_path(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, RunLogFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<LogFailure>& info) { return info.param.name; });

}  // namespace
