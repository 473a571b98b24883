// Setwrights.exe end to end under Wine: the real program, its real COM
// calls answered by the stand-in Mobile Broadband server, the golden table's
// runs checked against the module's transcript; the GNSS switch in Wine's
// registry; and the run without any module.
#include "golden_runs.h"

#include "planted_module.h"
#include "program_run.h"
#include "sim/AtModule.h"
#include "sim/TranscriptCheck.h"
#include "temp_folder.h"
#include "tools/mbn/MbnApi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Must stay well above the 33 s that the channel check alone waits when no module answers.
constexpr DWORD kRunLimitMs = 120000;

using k270test::windows_path;

// Adds the transcript to what run_program returns; run() fills the two parts separately.
struct ToolRun : k270test::ProgramRun {
  std::vector<std::string> commands;  // as the module's transcript recorded them
};

// Binary mode keeps the "\r\n" of the commands as written. A file that does not exist reads as an
// empty string, so a run that never reached the module gives an empty command list.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


// Every test has a folder of its own with a copy of the program in it, while the COM registration
// is shared by the whole suite. A test that removes the registration has to put it back.
class SetwrightsUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(register_server()); }

  // Loads the server DLL into the test process and calls its own registration entry. False means
  // that the DLL did not load, the entry is absent or the registration failed.
  static bool register_server() {
    HMODULE server = LoadLibraryA(windows_path(SIM_SERVER_DLL).c_str());
    if (server == nullptr) return false;
    auto register_classes = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    return register_classes != nullptr && register_classes() == S_OK;
  }

  void SetUp() override {
    program_ = folder_ / "setwrights.exe";
    ASSERT_TRUE(CopyFileA(windows_path(SETWRIGHTS_EXE).c_str(), program_.c_str(), FALSE));
  }
  // Joining with an empty name leaves a separator at the end, so a file name can be appended
  // directly.
  std::string dir() const { return (folder_.path() / "").string(); }

  // Runs the copy in the test's folder (its configuration file lies there).
  ToolRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& script) {
    const std::string script_path = folder_ / "module-script.txt";
    // A file of its own per run: under Wine a deleted file can linger until
    // its last handle closes and swallow the first lines of the next run.
    const std::string transcript_path = folder_ / ("module-transcript-" + std::to_string(++runs_) + ".txt");
    {
      // The inner block closes the stream, and so writes out the whole script, before the program
      // starts.
      std::ofstream out(script_path, std::ios::binary);
      for (const std::string& line : script) out << line << "\n";
    }
    // The started program inherits this process's environment, so both paths must be set before
    // run_program. They are set again for each run, as the transcript's name changes.
    SetEnvironmentVariableA("K270_SIM_AT_SCRIPT", script_path.c_str());
    SetEnvironmentVariableA("K270_SIM_AT_TRANSCRIPT", transcript_path.c_str());

    std::string line;
    // Each argument is quoted on its own after a space, which keeps a folder path with blanks in
    // one piece: gnns=on becomes "gnns=on" in quotes.
    for (const std::string& argument : arguments) line += " \"" + golden::with_folder(argument, dir()) + "\"";
    ToolRun result;
    // Assigns only the base part of the result; commands is filled from the transcript once the
    // program has ended.
    static_cast<k270test::ProgramRun&>(result) = k270test::run_program(program_, line, kRunLimitMs);
    result.commands = sim::transcript_commands(read_file(transcript_path));
    return result;
  }

  k270test::TempFolder folder_;
  std::string program_;
  int runs_ = 0;
};

// All golden runs share one folder, so files of an earlier run stay there unless a later run
// writes the same name.
TEST_F(SetwrightsUnderWine, GoldenRuns) {
  for (const golden::Run& golden_run : golden::runs()) {
    SCOPED_TRACE(golden_run.name);
    for (const golden::File& file : golden_run.files) {
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the program reads it.
      std::ofstream(folder_ / file.name, std::ios::binary) << file.text;
    }
    const ToolRun result = run(golden_run.arguments, golden_run.script);
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(golden_run.exit_code)) << result.output;
    EXPECT_EQ(result.commands, golden_run.commands) << result.output;
    // Refusals are counted by their marker in the program's output, since a refused command leaves
    // no trace in the module's transcript.
    size_t refused = 0;
    for (size_t at = result.output.find("Not sent: "); at != std::string::npos;
         at = result.output.find("Not sent: ", at + 1)) {
      ++refused;
    }
    EXPECT_EQ(refused, golden_run.refused) << result.output;
  }
}

// Two keys hold an Enabled value, both starting at 0. Switching on must change the one below
// Device Parameters\Modem and leave the one below Wwan alone; switching off must bring the first
// back to 0. The plant is declared before the keys and so outlives them.
TEST_F(SetwrightsUnderWine, GnssKeySwitchesThePortInTheRegistry) {
  k270test::DevicePlant plant;
  const k270test::PlantedDevice device = setwrights_test::module_device("4&3C4D5E6F&0&00E0");
  ASSERT_TRUE(plant.plant_class(device.class_guid, "Net"));
  ASSERT_TRUE(plant.plant_device(device));
  const platform::RegistryKey first =
      setwrights_test::plant_enabled(device, "Device Parameters\\Modem\\GNSS\\function0", 0);
  const platform::RegistryKey second = setwrights_test::plant_enabled(device, "Wwan\\GNSS\\function0", 0);
  ASSERT_TRUE(first.is_open() && second.is_open());

  const ToolRun on = run({"gnns=on"}, {});
  EXPECT_EQ(on.exit_code, 0u) << on.output;
  // 99 is neither switch state, so a read that leaves the variable untouched cannot pass for 0 or
  // 1.
  uint32_t value = 99;
  ASSERT_EQ(platform::registry_get_dword(first, "Enabled", value), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(platform::registry_get_dword(second, "Enabled", value), 0);
  EXPECT_EQ(value, 0u);

  const ToolRun off = run({"gnns=off"}, {});
  EXPECT_EQ(off.exit_code, 0u) << off.output;
  // Switching off also talks to the module: the channel check's "at" comes first, then the command
  // itself.
  EXPECT_EQ(off.commands, (std::vector<std::string>{"at\r\n", "AT+GTLCSCONFIG=0\r\n"}));
  ASSERT_EQ(platform::registry_get_dword(first, "Enabled", value), 0);
  EXPECT_EQ(value, 0u);
}

// The channel check runs its full 12 tries, 3 s apart in real time here.
TEST_F(SetwrightsUnderWine, WithoutTheModuleTheExitCodeIsOne) {
  // Without these class entries COM cannot find the server, which stands for a machine without the
  // module. Both roots are cleared because COM sees the machine's and the user's classes as one
  // merged view.
  for (const GUID& clsid : {mbn::kClsidInterfaceManager, mbn::kClsidDeviceServicesManager}) {
    wchar_t text[64];
    StringFromGUID2(clsid, text, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    const std::string key = std::string("Software\\Classes\\CLSID\\") + narrow;
    EXPECT_EQ(platform::registry_delete_tree(platform::RegistryRoot::local_machine, key), 0);
    EXPECT_EQ(platform::registry_delete_tree(platform::RegistryRoot::current_user, key), 0);
  }
  const DWORD started = GetTickCount();
  const ToolRun result = run({"sarmode=3", "gnns=on"}, {});
  // Unsigned subtraction gives the right span even if the tick counter wraps during the run.
  const DWORD took = GetTickCount() - started;
  // Registers the classes again before the results are checked, so that later tests find the
  // server whatever the checks below say.
  ASSERT_TRUE(register_server());
  EXPECT_EQ(result.exit_code, 1u) << result.output;
  EXPECT_TRUE(result.commands.empty());
  // Eleven waits of 3 s make 33000 ms; the 500 ms taken off allow for coarse ticks, so the bound
  // is 32500 ms.
  EXPECT_GE(took, 11u * 3000u - 500u);
}

}  // namespace
