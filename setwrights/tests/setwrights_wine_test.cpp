// Setwrights.exe end to end under Wine: the real program, its real COM
// calls answered by the stand-in Mobile Broadband server, the golden table's
// runs checked against the module's transcript; the GNSS switch in Wine's
// registry; and the run without any module.
#include "golden_runs.h"

#include "device_plant.h"
#include "platform/registry.h"
#include "sim/AtModule.h"
#include "temp_folder.h"
#include "tools/mbn/MbnApi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

constexpr DWORD kRunLimitMs = 120000;

// The build gives Linux paths; Wine shows them on drive Z:.
std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path[0] == '\\' ? "Z:" + path : path;
}

struct ToolRun {
  DWORD exit_code = 0xFFFFFFFF;
  std::string output;
  std::vector<std::string> commands;  // as the module's transcript recorded them
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "<pid> <ms> command <escaped bytes>" lines of the transcript.
std::vector<std::string> transcript_commands(const std::string& path) {
  std::vector<std::string> commands;
  std::istringstream lines(read_file(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    if (third == std::string::npos) continue;
    if (line.compare(second + 1, third - second - 1, "command") != 0) continue;
    commands.push_back(sim::unescape_bytes(line.substr(third + 1)));
  }
  return commands;
}

class SetwrightsUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(register_server()); }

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
  std::string dir() const { return (folder_.path() / "").string(); }

  // Runs the copy in the test's folder (its configuration file lies there).
  ToolRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& script) {
    const std::string script_path = folder_ / "module-script.txt";
    const std::string transcript_path = folder_ / "module-transcript.txt";
    {
      std::ofstream out(script_path, std::ios::binary);
      for (const std::string& line : script) out << line << "\n";
    }
    DeleteFileA(transcript_path.c_str());
    SetEnvironmentVariableA("K270_SIM_AT_SCRIPT", script_path.c_str());
    SetEnvironmentVariableA("K270_SIM_AT_TRANSCRIPT", transcript_path.c_str());

    ToolRun result;
    const std::string output_path = folder_ / "output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                nullptr);
    if (output == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" + program_ + "\"";
    for (const std::string& argument : arguments) command += " \"" + golden::with_folder(argument, dir()) + "\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessA(program_.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
      if (WaitForSingleObject(process.hProcess, kRunLimitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &result.exit_code);
      } else {
        TerminateProcess(process.hProcess, 99);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(output);
    result.output = read_file(output_path);
    result.commands = transcript_commands(transcript_path);
    return result;
  }

  k270test::TempFolder folder_;
  std::string program_;
};

TEST_F(SetwrightsUnderWine, GoldenRuns) {
  for (const golden::Run& golden_run : golden::runs()) {
    SCOPED_TRACE(golden_run.name);
    for (const golden::File& file : golden_run.files) {
      std::ofstream(folder_ / file.name, std::ios::binary) << file.text;
    }
    const ToolRun result = run(golden_run.arguments, golden_run.script);
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(golden_run.exit_code)) << result.output;
    EXPECT_EQ(result.commands, golden_run.commands) << result.output;
    size_t refused = 0;
    for (size_t at = result.output.find("Not sent: "); at != std::string::npos;
         at = result.output.find("Not sent: ", at + 1)) {
      ++refused;
    }
    EXPECT_EQ(refused, golden_run.refused) << result.output;
  }
}

TEST_F(SetwrightsUnderWine, GnssKeySwitchesThePortInTheRegistry) {
  k270test::DevicePlant plant;
  k270test::PlantedDevice device;
  device.enumerator = "PCI";
  device.device = "VEN_8086&DEV_7360&SUBSYS_72708086&REV_01";
  device.instance = "4&3C4D5E6F&0&00E0";
  device.class_guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
  device.hardware_ids = {"PCI\\VEN_8086&DEV_7360&SUBSYS_72708086&REV_01"};
  ASSERT_TRUE(plant.plant_class(device.class_guid, "Net"));
  ASSERT_TRUE(plant.plant_device(device));
  const std::string base = "SYSTEM\\CurrentControlSet\\Enum\\" + device.instance_id();
  platform::RegistryKey first, second;
  ASSERT_EQ(platform::registry_create(platform::RegistryRoot::local_machine,
                                      base + "\\Device Parameters\\Modem\\GNSS\\function0", first), 0);
  ASSERT_EQ(platform::registry_create(platform::RegistryRoot::local_machine, base + "\\Wwan\\GNSS\\function0", second),
            0);
  ASSERT_EQ(platform::registry_set_dword(first, "Enabled", 0), 0);
  ASSERT_EQ(platform::registry_set_dword(second, "Enabled", 0), 0);

  const ToolRun on = run({"gnns=on"}, {});
  EXPECT_EQ(on.exit_code, 0u) << on.output;
  uint32_t value = 99;
  ASSERT_EQ(platform::registry_get_dword(first, "Enabled", value), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(platform::registry_get_dword(second, "Enabled", value), 0);
  EXPECT_EQ(value, 0u);

  const ToolRun off = run({"gnns=off"}, {});
  EXPECT_EQ(off.exit_code, 0u) << off.output;
  EXPECT_EQ(off.commands, (std::vector<std::string>{"at\r\n", "AT+GTLCSCONFIG=0\r\n"}));
  ASSERT_EQ(platform::registry_get_dword(first, "Enabled", value), 0);
  EXPECT_EQ(value, 0u);
}

// The channel check runs its full 12 tries, 3 s apart in real time here.
TEST_F(SetwrightsUnderWine, WithoutTheModuleTheExitCodeIsOne) {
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
  const DWORD took = GetTickCount() - started;
  ASSERT_TRUE(register_server());
  EXPECT_EQ(result.exit_code, 1u) << result.output;
  EXPECT_TRUE(result.commands.empty());
  EXPECT_GE(took, 11u * 3000u - 500u);
}

}  // namespace
