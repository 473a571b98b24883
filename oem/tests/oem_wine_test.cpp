// Oem.dll under 64-bit Wine, loaded by name by the test host: its real COM
// calls answered by the stand-in Mobile Broadband server, the module's
// transcript checked; its export table; two hosts at once; a host thread in
// a single-threaded apartment.
#include "host_runs.h"

#include "program_run.h"
#include "sim/AtModule.h"
#include "sim/TranscriptCheck.h"
#include "temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr DWORD kRunLimitMs = 120000;

using k270test::windows_path;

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
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

using sim::transcript_commands;

std::string quoted(const std::vector<std::string>& calls) {
  std::string line;
  for (const std::string& call : calls) line += " \"" + call + "\"";
  return line;
}

class HostUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(register_server()); }

  static bool register_server() {
    HMODULE server = LoadLibraryA(windows_path(SIM_SERVER_DLL).c_str());
    if (server == nullptr) return false;
    auto register_classes = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    return register_classes != nullptr && register_classes() == S_OK;
  }

  // The module of each host process reads this script and appends to the
  // shared transcript.
  void prepare(const std::vector<std::string>& script) {
    const std::string script_path = folder_ / "module-script.txt";
    {
      std::ofstream out(script_path, std::ios::binary);
      for (const std::string& line : script) out << line << "\n";
    }
    // A file of its own per run: under Wine a deleted file can linger until
    // its last handle closes and swallow the first lines of the next run.
    transcript_ = folder_ / ("module-transcript-" + std::to_string(++runs_) + ".txt");
    SetEnvironmentVariableA("K270_SIM_AT_SCRIPT", script_path.c_str());
    SetEnvironmentVariableA("K270_SIM_AT_TRANSCRIPT", transcript_.c_str());
  }
  k270test::ProgramRun host(const std::vector<std::string>& calls) {
    return k270test::run_program(windows_path(OEM_HOST), quoted(calls), kRunLimitMs);
  }

  k270test::TempFolder folder_;
  int runs_ = 0;
  std::string transcript_;
};

TEST_F(HostUnderWine, RunsAgainstTheSimulatedModule) {
  for (const oem_test::HostRun& host_run : oem_test::host_runs()) {
    SCOPED_TRACE(host_run.name);
    prepare(host_run.script);
    const k270test::ProgramRun result = host(host_run.calls);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_EQ(lines_of(result.output), host_run.lines);
    EXPECT_EQ(transcript_commands(read_file(transcript_)), host_run.commands);
  }
}

TEST_F(HostUnderWine, ExportTableHasTheSixNamesAtTheirOrdinals) {
  prepare({});
  const k270test::ProgramRun result = host({"exports"});
  EXPECT_EQ(lines_of(result.output),
            (std::vector<std::string>{"functions 6", "export 1 OEM_Check_If_FlashCurrentCarrier",
                                      "export 2 OEM_Check_If_UpdateCurrentCarrierInPackage",
                                      "export 3 OEM_Check_If_UpdateCurrentPackage", "export 4 OEM_GetCarrierSwitch",
                                      "export 5 OEM_GetCurrentCarrierID", "export 6 OEM_SetCarrierSwitch"}));
}

// The channel cannot start COM in the multithreaded apartment on a thread
// already bound to a single-threaded one: the calls fail, nothing is sent.
TEST_F(HostUnderWine, SingleThreadedApartmentMakesTheCallsFail) {
  prepare({});
  const k270test::ProgramRun result = host({"sta", "set", "3", "1", "1", "id", "get", "2"});
  EXPECT_EQ(lines_of(result.output), (std::vector<std::string>{"set 0", "id -1", "get 0 3735928559 90"}));
  EXPECT_TRUE(transcript_commands(read_file(transcript_)).empty());
}

TEST_F(HostUnderWine, TwoProcessesNeverOverlapTheirExchanges) {
  // Late replies leave room for the other process's command to slip in.
  prepare({"set carrier.fault.AT+GTASELCAR\tdelayed_reply 20", "set carrier.fault.AT+GTMSELCAR\tdelayed_reply 20"});
  k270test::ProgramRun first_run;
  k270test::ProgramRun second_run;
  std::thread first([&] { first_run = host({"repeat", "10", "set", "3", "1", "1"}); });
  std::thread second([&] { second_run = host({"repeat", "10", "set", "2", "4", "1"}); });
  first.join();
  second.join();
  EXPECT_EQ(lines_of(first_run.output), std::vector<std::string>(10, "set 1"));
  EXPECT_EQ(lines_of(second_run.output), std::vector<std::string>(10, "set 1"));
  const std::string transcript = read_file(transcript_);
  EXPECT_EQ(transcript_commands(transcript).size(), 20u);
  EXPECT_EQ(sim::interleaved_exchanges(transcript), "") << transcript;
}

}  // namespace
