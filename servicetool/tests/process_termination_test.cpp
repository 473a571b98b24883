/*
 * Plants a few processes and checks which one end_process picks for a given binary path. The
 * checks use the list of ended processes, those still running, the fake clock and the printed
 * text.
 */
#include "ProcessTermination.h"

#include "fake_clock.h"
#include "stand_in_fixture.h"

#include <sstream>

namespace {

using servicetool::end_process;
using servicetool::ServiceRecord;
using servicetool_test::StandInTest;

class EndProcess : public StandInTest {
 protected:
  // Process 10 shares its file name with 11 and 12 but lies in another folder. Processes 11 and 12
  // are the same program spelled in different case, so a match on it must pick 11.
  EndProcess() {
    plant_process(10, "C:\\Other\\svc.exe");
    plant_process(11, "C:\\Svc\\SVC.exe");
    plant_process(12, "C:\\Svc\\svc.exe");
    plant_process(13, "C:\\Svc\\tool.exe");
  }
  bool end(const std::string& binary_path) { return end_process(ServiceRecord{"", binary_path, ""}, out_); }

  std::ostringstream out_;
  k270test::FakeClock clock_;
};

struct PathCase {
  const char* name;
  const char* binary_path;
  int ended_id;  // 0: none
};

class EndProcessByPath : public EndProcess, public ::testing::WithParamInterface<PathCase> {};

TEST_P(EndProcessByPath, EndsOnlyTheFirstProcessOfThatProgram) {
  const PathCase& c = GetParam();
  EXPECT_EQ(end(c.binary_path), c.ended_id != 0);
  if (c.ended_id != 0) {
    // Each entry is the process id and its exit code, so 11 ended with code 1 reads "11 1".
    EXPECT_EQ(ended_processes(), std::vector<std::string>{std::to_string(c.ended_id) + " 1"});
  } else {
    EXPECT_TRUE(ended_processes().empty());
  }
}

// The bare file name matches nothing although processes of that name run, because a path without a
// folder is refused before the search.
INSTANTIATE_TEST_SUITE_P(
    Paths, EndProcessByPath,
    ::testing::Values(PathCase{"Plain", "C:\\Svc\\svc.exe", 11}, PathCase{"Quoted", "\"C:\\Svc\\svc.exe\"", 11},
                      PathCase{"QuotedWithArguments", "\"C:\\Svc\\tool.exe\" -service", 13},
                      PathCase{"OtherCase", "c:\\SVC\\Svc.EXE", 11}, PathCase{"OtherFolder", "C:\\Other\\svc.exe", 10},
                      PathCase{"BareFileName", "svc.exe", 0}, PathCase{"NoSuchProgram", "C:\\Svc\\none.exe", 0},
                      PathCase{"SameNameUnknownFolder", "D:\\svc.exe", 0}, PathCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndProcess, SecondInstanceKeepsRunningAndTheEndIsFollowedByAPause) {
  EXPECT_TRUE(end("C:\\Svc\\svc.exe"));
  EXPECT_FALSE(process_running(11));
  EXPECT_TRUE(process_running(12));
  EXPECT_EQ(clock_.slept_ms(), 1000u);
}

TEST_F(EndProcess, FirstMatchThatCannotBeEndedStopsTheSearch) {
  // This process is planted so that ending it fails. It is met before 13, which runs the same
  // program and must stay untouched.
  plant_process(5, "C:\\Svc\\tool.exe", true);
  EXPECT_FALSE(end("C:\\Svc\\tool.exe"));
  EXPECT_TRUE(process_running(5));
  EXPECT_TRUE(process_running(13));
}

TEST_F(EndProcess, MissingSnapshotIsReported) {
  // The root is moved to a folder that does not exist, so the snapshot itself fails.
  platform::set_stand_in_root((folder_.path() / "nowhere").string());
  EXPECT_FALSE(end("C:\\Svc\\svc.exe"));
  EXPECT_EQ(out_.str(), "CreateToolhelp32Snapshot (of processes)");
}

}  // namespace
