// ZoltSrvM end to end under Wine: a real service installed, configured,
// stopped and removed through the Service Control Manager, and processes of
// a real program ended. Every wait is bounded; the test service is removed
// before and after each test.
#include "platform/services.h"
#include "program_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// remove_test_service deletes whatever service has this name, so it must not match one that is in
// real use.
constexpr const char* kServiceName = "K270ZoltSrvMTest";
// Two minutes for one run of the program.
constexpr DWORD kRunLimitMs = 120000;

using k270test::windows_path;

const std::string kZoltSrvM = windows_path(ZOLTSRVM_EXE);
const std::string kTestService = windows_path(TEST_SERVICE_EXE);

k270test::ProgramRun run_zoltsrvm(const std::string& arguments) {
  return k270test::run_program(kZoltSrvM, arguments, kRunLimitMs);
}

// Null when the manager cannot be opened as well as when the service is missing. The manager is
// released on return, so the service returned has to work without it.
std::unique_ptr<platform::Service> open_test_service() {
  auto manager = platform::open_service_manager();
  return manager ? manager->open_service(kServiceName, platform::kRightAll) : nullptr;
}

// Polls the service's state until it is the wanted one or 20 s have passed.
platform::ServiceState wait_for_state(platform::ServiceState wanted) {
  platform::ServiceStatus status;
  // 200 rounds of 100 ms make the 20 s; the time spent in the queries comes on top.
  for (int i = 0; i < 200; ++i) {
    auto service = open_test_service();
    // A service that is gone or cannot be queried counts as stopped. A wait for stopped thus ends
    // early, and a wait for running fails its comparison.
    if (!service || !service->query_status(status)) return platform::ServiceState::stopped;
    if (status.state == wanted) break;
    Sleep(100);
  }
  return status.state;
}

// Does nothing without the service, so it can run before each test as well as after it.
void remove_test_service() {
  auto service = open_test_service();
  if (!service) return;
  platform::ServiceStatus status;
  // Waits only if the stop request was accepted; a service that is not running goes straight to
  // removal.
  if (service->send_stop(status)) wait_for_state(platform::ServiceState::stopped);
  service->remove();
}

class ZoltSrvMUnderWine : public ::testing::Test {
 protected:
  // Also clears a service left by an earlier run that ended before its TearDown.
  void SetUp() override { remove_test_service(); }
  void TearDown() override { remove_test_service(); }
};

// Takes one service through its whole life. Each step builds on the state the one before left, so
// the order of the runs matters.
TEST_F(ZoltSrvMUnderWine, InstallConfigureStopAndUninstallAService) {
  // These quotes belong to the path and are expected back in the stored configuration, while those
  // around the display name argument only hold its spaces together.
  const std::string quoted = "\"" + kTestService + "\"";
  auto install = run_zoltsrvm(std::string("-install servicename=") + kServiceName + " binpath=" + quoted +
                             " \"displayname=K270 test service\"");
  ASSERT_EQ(install.exit_code, 0u) << install.output;
  // The firewall commands run after it and print nothing.
  const std::string last = "service install success";
  // Compares the last 23 characters. The min keeps the start from going below zero: an output of
  // 10 characters gives 10 - 10 = 0 and is compared whole, where 10 - 23 would wrap and make
  // substr throw.
  EXPECT_EQ(install.output.substr(install.output.size() - std::min(install.output.size(), last.size())), last)
      << install.output;

  auto service = open_test_service();
  ASSERT_TRUE(service);
  platform::ServiceConfig config;
  ASSERT_EQ(service->query_config(config), platform::ConfigRead::ok);
  EXPECT_EQ(config.binary_path, quoted);
  EXPECT_EQ(config.display_name, "K270 test service");
  EXPECT_EQ(config.start_type, platform::kStartAutomatic);
  EXPECT_EQ(config.service_type, platform::kServiceOwnProcess);
  // Waits because the start may still be pending when the installer returns.
  EXPECT_EQ(wait_for_state(platform::ServiceState::running), platform::ServiceState::running);

  // A second install repairs the running service in place.
  auto repair = run_zoltsrvm(std::string("-install servicename=") + kServiceName + " binpath=" + quoted +
                            " \"displayname=K270 test service\"");
  EXPECT_EQ(repair.exit_code, 0u) << repair.output;

  // Start type 4 means disabled. The path and name are read again to show that the change touched
  // nothing else.
  auto change = run_zoltsrvm(std::string("-serveroption servicename=") + kServiceName +
                            " option=changestart starttype=4");
  EXPECT_EQ(change.exit_code, 0u) << change.output;
  ASSERT_EQ(service->query_config(config), platform::ConfigRead::ok);
  EXPECT_EQ(config.start_type, platform::kStartDisabled);
  EXPECT_EQ(config.binary_path, quoted);
  EXPECT_EQ(config.display_name, "K270 test service");

  auto stop = run_zoltsrvm(std::string("-stopservice servicename=") + kServiceName);
  // The program gives 5 here and again below for a service that is already stopped, so the code
  // does not tell whether the stop worked; the state query does.
  EXPECT_EQ(stop.exit_code, 5u);
  EXPECT_NE(stop.output.find(std::string(kServiceName) + "Kill ProcessEx \r"), std::string::npos) << stop.output;
  platform::ServiceStatus status;
  // Queried once without waiting: the program must not return before the service has stopped.
  ASSERT_TRUE(service->query_status(status));
  EXPECT_EQ(status.state, platform::ServiceState::stopped);

  auto stop_again = run_zoltsrvm(std::string("-stopservice servicename=") + kServiceName);
  EXPECT_EQ(stop_again.exit_code, 5u);
  ASSERT_TRUE(service->query_status(status));
  EXPECT_EQ(status.state, platform::ServiceState::stopped);
  // Windows keeps a deleted service until its last handle is closed, so this one has to go before
  // the uninstall for the service to disappear.
  service.reset();

  auto uninstall = run_zoltsrvm(std::string("-uninstall servicename=") + kServiceName);
  EXPECT_EQ(uninstall.exit_code, 0u) << uninstall.output;
  EXPECT_NE(uninstall.output.find("Service deleted successfully"), std::string::npos) << uninstall.output;
  EXPECT_FALSE(open_test_service());

  // With the service gone, the same command must give 2 instead of 0.
  auto uninstall_missing = run_zoltsrvm(std::string("-uninstall servicename=") + kServiceName);
  EXPECT_EQ(uninstall_missing.exit_code, 2u) << uninstall_missing.output;
}

TEST_F(ZoltSrvMUnderWine, UninstallStopsARunningService) {
  auto install = run_zoltsrvm(std::string("-install servicename=") + kServiceName + " binpath=" + kTestService);
  ASSERT_EQ(install.exit_code, 0u) << install.output;
  // Without this wait the uninstall could meet a service that is still starting, and stopping a
  // running one would go untested.
  ASSERT_EQ(wait_for_state(platform::ServiceState::running), platform::ServiceState::running);
  auto uninstall = run_zoltsrvm(std::string("-uninstall servicename=") + kServiceName);
  EXPECT_EQ(uninstall.exit_code, 0u) << uninstall.output;
  EXPECT_FALSE(open_test_service());
}

// Both instances run the same file, so the path given fits both; the command must end just one.
TEST_F(ZoltSrvMUnderWine, StopProcessEndsOneOfTwoInstances) {
  PROCESS_INFORMATION instances[2] = {};
  for (PROCESS_INFORMATION& instance : instances) {
    // A local string, because CreateProcessA takes a writable command line. The path is quoted so
    // that "-idle" arrives as the first argument.
    std::string command = "\"" + kTestService + "\" -idle";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessA(kTestService.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &instance));
    // Only the process handle is needed; it also keeps the exit code readable after the process
    // has ended.
    CloseHandle(instance.hThread);
  }
  // The result is not used; the half second after it gives both processes time to get going.
  for (PROCESS_INFORMATION& instance : instances) WaitForInputIdle(instance.hProcess, 5000);
  Sleep(500);

  auto stop = run_zoltsrvm("-stopprocess \"binpath=" + kTestService + "\"");
  EXPECT_EQ(stop.exit_code, 5u);

  int ended = 0;
  for (PROCESS_INFORMATION& instance : instances) {
    // The survivor uses up the full 2 s, while the ended one is signalled and returns at once.
    if (WaitForSingleObject(instance.hProcess, 2000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(instance.hProcess, &code);
      // An idle instance that runs to its end returns 0, so 1 shows it was ended from outside.
      EXPECT_EQ(code, 1u);
      ++ended;
    }
  }
  EXPECT_EQ(ended, 1) << stop.output;
  for (PROCESS_INFORMATION& instance : instances) {
    // Ends the survivor; for the instance already ended the call fails without effect.
    TerminateProcess(instance.hProcess, 0);
    CloseHandle(instance.hProcess);
  }
}

}  // namespace
