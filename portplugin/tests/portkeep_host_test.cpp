// Portkeep as an installer meets it: the plug-in loaded by name, its exports
// looked up and called. The serial road runs against a pty that a wrapper
// links as a COM port and that plays the script each case writes; the relay
// road against the MBIM port library stand-in beside the plug-in.
#include "planted_ports.h"

#include "platform/library_loading.h"
#include "sim/AtModule.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// This must be the convention of the plug-in's exports: calling through a pointer of another one
// would unbalance the stack on 32-bit x86.
#define INSTALLER_CALL __stdcall
#else
#define INSTALLER_CALL
#endif

namespace {

using FindSerialPortFn = int(INSTALLER_CALL*)(const char*);
using AtCommandFn = int(INSTALLER_CALL*)(const char*, const char*, const char*, unsigned int);
using SetModeFn = void(INSTALLER_CALL*)(int);

// Kept in sorted order, because the export test sorts the names it finds and compares the two
// lists as a whole.
const char* const kExports[] = {"AtCommand", "FindSerialPort", "SetMbimVendorRequestMode"};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
  // This changes the process environment but not the C runtime's own copy, which is the one getenv
  // reads.
  SetEnvironmentVariableA(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// A Linux path from the wrapper, as this build opens it.
std::string local_path(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Wine by default maps drive Z: to the Unix root, so "/tmp/a" becomes "Z:\tmp\a". A relative
  // path gets no drive.
  if (!path.empty() && path[0] == '\\') path = "Z:" + path;
#endif
  return path;
}

// A file that cannot be opened gives an empty string, which the transcript reader relies on when
// no command was heard.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A steady clock keeps the measured durations right when the system time is changed during a test.
uint64_t real_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Windows looks in the program's folder first. The sanitizer runtimes
// intercept dlopen and search from their own place, so the native twin is
// named with this program's folder.
std::string plugin_name() {
  const std::string file = platform::shared_library_file_name("Portkeep");
#ifdef _WIN32
  return file;
#else
  // The address of this function lies in the test program, so the folder is the program's own.
  // Without a '/' the search gives npos, npos + 1 wraps to 0, and the bare file name remains.
  const std::string self = platform::module_path_of(reinterpret_cast<const void*>(&plugin_name));
  return self.substr(0, self.find_last_of('/') + 1) + file;
#endif
}

// Loads the plug-in and looks up its exports once per suite. The fixtures derived from this one
// inherit the suite functions, so the plug-in is opened again for each of them and the shared
// pointers are assigned anew. SetUp puts the request mode back to 0 before each test, because the
// plug-in keeps it between calls.
class PortkeepHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // By name, from the folder of this program, as an installer does.
    plugin_ = new platform::SharedLibrary;
    ASSERT_TRUE(plugin_->open(plugin_name())) << plugin_name();
    find_serial_port_ = reinterpret_cast<FindSerialPortFn>(plugin_->symbol("FindSerialPort"));
    at_command_ = reinterpret_cast<AtCommandFn>(plugin_->symbol("AtCommand"));
    set_mode_ = reinterpret_cast<SetModeFn>(plugin_->symbol("SetMbimVendorRequestMode"));
    ASSERT_NE(find_serial_port_, nullptr);
    ASSERT_NE(at_command_, nullptr);
    ASSERT_NE(set_mode_, nullptr);
  }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(at_command_, nullptr);
    set_mode_(0);
  }

  static platform::SharedLibrary* plugin_;
  static FindSerialPortFn find_serial_port_;
  static AtCommandFn at_command_;
  static SetModeFn set_mode_;
};

platform::SharedLibrary* PortkeepHost::plugin_ = nullptr;
FindSerialPortFn PortkeepHost::find_serial_port_ = nullptr;
AtCommandFn PortkeepHost::at_command_ = nullptr;
SetModeFn PortkeepHost::set_mode_ = nullptr;

// The export table holds the three names, undecorated, and nothing else.
TEST_F(PortkeepHost, ExportsTheThreeNamesUndecorated) {
#ifdef _WIN32
  // The table is read from the image as loaded in memory. The DOS header gives the offset of the
  // NT headers, and the addresses in the tables are relative, so each one is added to base.
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleA("Portkeep.dll"));
  ASSERT_NE(base, nullptr);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(entry.VirtualAddress, 0u);
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  std::vector<std::string> exported;
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) exported.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  // Sorting makes the comparison independent of the order in the table; an extra name or a
  // decorated one still fails it.
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, std::vector<std::string>(std::begin(kExports), std::end(kExports)));
  // The plug-in has to be a 32-bit x86 image to load into a 32-bit installer.
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
#else
  for (const char* name : kExports) EXPECT_NE(plugin_->symbol(name), nullptr) << name;
  EXPECT_EQ(plugin_->symbol("EnumerateDevices"), nullptr) << "only the three are exported";
#endif
}

// Runs the table of the direct search test through the C export. The class is planted in each
// round because this fixture plants none.
TEST_F(PortkeepHost, FindSerialPortOnPlantedDevices) {
  for (const portkeeptest::SearchCase& c : portkeeptest::search_cases()) {
    SCOPED_TRACE(c.name);
    k270test::DevicePlant plant;
    ASSERT_TRUE(plant.plant_class(k270test::kPortsClassGuid, "Ports"));
    for (const k270test::PlantedDevice& device : c.devices) ASSERT_TRUE(plant.plant_device(device));
    EXPECT_EQ(find_serial_port_(c.pattern), c.port);
  }
}

// One step of the peer's script: text sent at_ms after the command came.
struct Step {
  int at_ms;
  const char* text;
};

struct ExchangeCase {
  const char* name;
  std::vector<Step> script;
  const char* command;
  const char* expected;
  unsigned int limit_ms;
  int result;
  uint64_t at_least_ms;  // the call lasts at least this long
};

// The results are 1 for a match, -1 for a failure or an "ERROR" line and -2 for a time-out. A
// time-out case has to last its full limit, and a late reply at least as long as the delay of the
// piece that decides, such as 800 ms for the "OK" that follows "18500". "CONN" and "ECT 150" come
// 750 ms apart and are scanned as separate reads, so "CONNECT" is never found.
const std::vector<ExchangeCase>& serial_cases() {
  static const std::vector<ExchangeCase> cases = {
      {"expected reply", {{50, "\r\nOK\r\n"}}, "AT\r\n", "OK", 3000, 1, 0},
      {"pattern found inside a line", {{50, "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"}}, "AT+CSQ\r\n", "CSQ: \\d+,", 3000, 1, 0},
      {"ERROR line before the match", {{50, "\r\n+CME ERROR: 10\r\n\r\nOK\r\n"}}, "AT+CPIN?\r\n", "OK", 3000, -1, 0},
      {"plain ERROR", {{50, "\r\nERROR\r\n"}}, "AT+BAD\r\n", "OK", 3000, -1, 0},
      {"silence", {}, "AT\r\n", "OK", 1500, -2, 1500},
      {"reply split across reads is not joined",
       {{50, "\r\nCONN"}, {800, "ECT 150\r\n"}},
       "ATD\r\n",
       "CONNECT",
       2500,
       -2,
       2500},
      {"later piece matches alone", {{50, "\r\n+CGMR: "}, {800, "18500\r\n\r\nOK\r\n"}}, "AT+CGMR\r\n", "OK", 3000, 1,
       800},
      {"reply just before the limit", {{1500, "\r\nOK\r\n"}}, "AT\r\n", "OK", 2000, 1, 1500},
      {"no limit waits for the reply", {{1200, "\r\nOK\r\n"}}, "AT\r\n", "OK", 0, 1, 1200},
      {"case counts", {{50, "\r\nok\r\n"}}, "AT\r\n", "OK", 1200, -2, 1200},
      {"invalid pattern never matches", {{50, "\r\nOK\r\n"}}, "AT\r\n", "OK(", 1200, -2, 1200},
      {"invalid pattern still sees ERROR", {{50, "\r\nERROR\r\n"}}, "AT\r\n", "OK(", 1200, -1, 0},
  };
  return cases;
}

// Talks to the scripted peer through two files: the peer plays the steps in script_ and records
// what it receives in heard_. Their paths and the port name come from the environment. The base
// SetUp leaves the mode at 0, which sends commands down the serial road.
class SerialRoad : public PortkeepHost {
 protected:
  void SetUp() override {
    PortkeepHost::SetUp();
    port_ = environment("K270_TEST_COM_PORT");
    script_ = local_path(environment("K270_PEER_SCRIPT"));
    heard_ = local_path(environment("K270_PEER_HEARD"));
    ASSERT_FALSE(port_.empty()) << "runs under pty_script_peer.py, which names the port";
  }
  void play(const std::vector<Step>& steps) {
    std::ofstream out(script_, std::ios::binary | std::ios::trunc);
    // Each step is one line, such as "50 " and the escaped text; escaping keeps the line ends
    // inside a reply from splitting its step.
    for (const Step& step : steps) out << step.at_ms << ' ' << sim::escape_bytes(step.text) << '\n';
  }
  // Opening with trunc empties the file, and the temporary stream closes it at once.
  void forget_heard() { std::ofstream(heard_, std::ios::binary | std::ios::trunc); }

  std::string port_, script_, heard_;
};

TEST_F(SerialRoad, ReplyCases) {
  for (const ExchangeCase& c : serial_cases()) {
    SCOPED_TRACE(c.name);
    // The script and the emptied record have to be in place before the call, since the peer acts
    // as soon as the command arrives.
    play(c.script);
    forget_heard();
    const uint64_t start = real_ms();
    EXPECT_EQ(at_command_(port_.c_str(), c.command, c.expected, c.limit_ms), c.result);
    const uint64_t took = real_ms() - start;
    EXPECT_GE(took, c.at_least_ms);
    if (c.limit_ms != 0) {
      // The 1500 ms of slack leaves room for setting up the port and for a slow machine: a limit
      // of 2500 has to end before 4000.
      EXPECT_LT(took, c.limit_ms + 1500u) << "the limit bounds the call";
    }
    // The serial road sends the "\r\n" too, unlike the relay road, which drops it.
    EXPECT_EQ(read_file(heard_), c.command) << "the command goes out whole, once";
  }
}

TEST_F(SerialRoad, PortThatCannotBeOpenedFails) {
  const uint64_t start = real_ms();
  EXPECT_EQ(at_command_("COM250", "AT\r\n", "OK", 5000), -1);
  EXPECT_EQ(at_command_(nullptr, "AT\r\n", "OK", 5000), -1) << "no port name is a port that cannot open";
  // Both calls allow 5000 ms, so ending within 2000 together shows that a failed open returns
  // without waiting for the limit.
  EXPECT_LT(real_ms() - start, 2000u);
}

// The relay stand-in answers from the simulated module, driven by a script.
class RelayRoad : public PortkeepHost {
 protected:
  void SetUp() override {
    PortkeepHost::SetUp();
    // This has to follow the base SetUp, which sets the mode to 0.
    set_mode_(1);
    set_environment("K270_SIM_AT_SCRIPT", folder_ / "module-script.txt");
    set_environment("K270_SIM_AT_TRANSCRIPT", folder_ / "module-transcript.txt");
  }
  void TearDown() override {
    set_mode_(0);
    set_environment("K270_SIM_AT_SCRIPT", "");
    set_environment("K270_SIM_AT_TRANSCRIPT", "");
  }
  void script(const std::vector<std::string>& lines) {
    std::ofstream out(folder_ / "module-script.txt", std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    // With the old transcript gone, heard() returns the commands of the current case alone.
    std::remove((folder_ / "module-transcript.txt").c_str());
  }
  // The commands the module heard, unescaped.
  std::vector<std::string> heard() {
    std::vector<std::string> commands;
    std::istringstream lines(read_file(folder_ / "module-transcript.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      // The file is read as binary, so a "\r\n" line end leaves its '\r' behind.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(" command ");
      // 9 is the length of " command " with both spaces, so the rest of the line is the escaped
      // command.
      if (at != std::string::npos) commands.push_back(sim::unescape_bytes(line.substr(at + 9)));
    }
    return commands;
  }

  k270test::TempFolder folder_;
};

struct RelayCase {
  const char* name;
  std::vector<std::string> script;
  const char* command;
  unsigned int limit_ms;
  int result;
  uint64_t at_least_ms;
  std::vector<std::string> heard;
};

TEST_F(RelayRoad, ReplyCases) {
  // The relay is polled about every 500 ms, so a reply delayed by 700 ms is picked up near 1000.
  // One delayed by 1100 is picked up near 1500, the last poll before the limit of 1600. Silence
  // gives -1, because this road has no separate result for a time-out. A refused open leaves
  // nothing heard, while a refused send has already reached the module.
  const std::vector<RelayCase> cases = {
      {"any reply", {}, "AT\r\n", 3000, 1, 0, {"AT"}},
      {"an ERROR reply counts too", {"reply AT+CFUN?\t\\r\\nERROR\\r\\n"}, "AT+CFUN?\r\n", 3000, 1, 0, {"AT+CFUN?"}},
      {"silence is a failure, not a time-out", {"reply AT\t\\r\\nOK\\r\\n\tno_reply\t0"}, "AT\r\n", 1200, -1, 1200,
       {"AT"}},
      {"reply after a few polls", {"reply AT\t\\r\\nOK\\r\\n\tdelayed_reply\t700"}, "AT\r\n", 3000, 1, 700, {"AT"}},
      {"reply just before the limit", {"reply AT\t\\r\\nOK\\r\\n\tdelayed_reply\t1100"}, "AT\r\n", 1600, 1, 1000,
       {"AT"}},
      {"no limit waits for the reply", {"reply AT\t\\r\\nOK\\r\\n\tdelayed_reply\t800"}, "AT\r\n", 0, 1, 800, {"AT"}},
      {"send refused", {"reply AT\t\\r\\nOK\\r\\n\tfailure_status\t0"}, "AT\r\n", 3000, -1, 0, {"AT"}},
      {"open refused", {"set relay_open\t-3"}, "AT\r\n", 3000, -1, 0, {}},
      {"command without a line end goes whole", {}, "ATI", 3000, 1, 0, {"ATI"}},
  };
  for (const RelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    const uint64_t start = real_ms();
    // The serial road is expected to fail on this port name, so a result of 1 shows that the
    // command went through the relay.
    EXPECT_EQ(at_command_("COM250", c.command, "never compared", c.limit_ms), c.result);
    const uint64_t took = real_ms() - start;
    EXPECT_GE(took, c.at_least_ms);
    if (c.limit_ms != 0) {
      EXPECT_LT(took, c.limit_ms + 1500u);
    }
    // One entry however many polls were needed: polling must not send the command again. "AT\r\n"
    // is heard as "AT", since its line end is not sent.
    EXPECT_EQ(heard(), c.heard);
  }
}

}  // namespace
