// The twin shared object loaded by name by the test host, natively: its COM
// classes come from the simulated module's server, registered in the
// registry stand-in as the Windows test registers the DLL under Wine.
#include "host_runs.h"

#include "posix_program_run.h"
#include "sim/AtModule.h"
#include "sim/TranscriptCheck.h"
#include "temp_folder.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int kRunLimitMs = 60000;

using Environment = std::vector<std::pair<std::string, std::string>>;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

using sim::transcript_commands;

class HostNatively : public ::testing::Test {
 protected:
  // The server's registration writes below $K270_ROOT, which its own copy
  // of the registry stand-in reads.
  bool register_server() {
    setenv("K270_ROOT", root_.path().c_str(), 1);
    void* server = dlopen(SIM_SERVER_SO, RTLD_NOW | RTLD_LOCAL);
    if (server == nullptr) return false;
    auto register_classes = reinterpret_cast<int32_t (*)()>(dlsym(server, "DllRegisterServer"));
    const bool ok = register_classes != nullptr && register_classes() == 0;
    unsetenv("K270_ROOT");
    return ok;
  }
  Environment environment(const std::vector<std::string>& script) {
    const std::string script_path = folder_ / "module-script.txt";
    std::ofstream out(script_path, std::ios::binary);
    for (const std::string& line : script) out << line << "\n";
    // The library is found by name along the library path, as Windows
    // finds a DLL in the program's folder (a sanitizer's dlopen does not
    // read the program's own run path).
    return {{"LD_LIBRARY_PATH", std::filesystem::path(OEM_HOST).parent_path().string()},
            {"K270_ROOT", root_.path().string()},
            {"K270_SIM_AT_SCRIPT", script_path},
            {"K270_SIM_AT_TRANSCRIPT", transcript_}};
  }
  k270test::PosixRun run(const std::vector<std::string>& calls, const std::vector<std::string>& script) {
    std::remove(transcript_.c_str());
    return k270test::run_program(OEM_HOST, calls, environment(script), folder_ / "host-output.txt", kRunLimitMs);
  }

  k270test::TempFolder root_;
  k270test::TempFolder folder_;
  const std::string transcript_ = folder_ / "module-transcript.txt";
};

TEST_F(HostNatively, RunsAgainstTheSimulatedModule) {
  ASSERT_TRUE(register_server());
  for (const oem_test::HostRun& host_run : oem_test::host_runs()) {
    SCOPED_TRACE(host_run.name);
    const k270test::PosixRun result = run(host_run.calls, host_run.script);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(lines_of(result.output), host_run.lines);
    EXPECT_EQ(transcript_commands(read_file(transcript_)), host_run.commands);
  }
}

TEST_F(HostNatively, ExportsTheSixNames) {
  const k270test::PosixRun result = run({"exports"}, {});
  EXPECT_EQ(lines_of(result.output),
            (std::vector<std::string>{"export 1 OEM_Check_If_FlashCurrentCarrier",
                                      "export 2 OEM_Check_If_UpdateCurrentCarrierInPackage",
                                      "export 3 OEM_Check_If_UpdateCurrentPackage", "export 4 OEM_GetCarrierSwitch",
                                      "export 5 OEM_GetCurrentCarrierID", "export 6 OEM_SetCarrierSwitch"}));
}

TEST_F(HostNatively, WithoutTheModuleEveryCallFails) {
  // Nothing registered: the Mobile Broadband classes are not there.
  const k270test::PosixRun result =
      run({"get", "1", "set", "2", "5", "1", "id", "flash", "1.2.3", "x", "package", "a", "b"}, {});
  EXPECT_EQ(lines_of(result.output),
            (std::vector<std::string>{"get 0 3735928559 90", "set 0", "id -1", "flash 0 0 0", "package 1"}));
}

// Two processes at once: the module sees one exchange after the other.
TEST_F(HostNatively, TwoProcessesNeverOverlapTheirExchanges) {
  ASSERT_TRUE(register_server());
  std::remove(transcript_.c_str());
  // Late replies leave room for the other process's command to slip in.
  const Environment env = environment({"set carrier.fault.AT+GTASELCAR\tdelayed_reply 20",
                                       "set carrier.fault.AT+GTMSELCAR\tdelayed_reply 20"});
  const std::string first_output = folder_ / "first.txt";
  const std::string second_output = folder_ / "second.txt";
  const pid_t first = k270test::start_program(OEM_HOST, {"repeat", "10", "set", "3", "1", "1"}, env, first_output);
  const pid_t second = k270test::start_program(OEM_HOST, {"repeat", "10", "set", "2", "4", "1"}, env, second_output);
  const k270test::PosixRun first_run = k270test::finish_program(first, first_output, kRunLimitMs);
  const k270test::PosixRun second_run = k270test::finish_program(second, second_output, kRunLimitMs);
  EXPECT_EQ(lines_of(first_run.output), std::vector<std::string>(10, "set 1"));
  EXPECT_EQ(lines_of(second_run.output), std::vector<std::string>(10, "set 1"));
  const std::string transcript = read_file(transcript_);
  EXPECT_EQ(transcript_commands(transcript).size(), 20u);
  EXPECT_EQ(sim::interleaved_exchanges(transcript), "") << transcript;
}

}  // namespace
