// Firmhand.exe end to end under 64-bit Wine: the real program with its real
// dialog (on Wine's null display), SetupAPI over planted device keys, the
// channel's COM calls answered by the stand-in Mobile Broadband server, sc.exe
// replaced by a recorder for the test's duration, and the files staged in the
// prefix's own ProgramData and Windows folders.
#include "ProductSettings.h"
#include "SecuritySettings.h"

#include "device_plant.h"
#include "platform/known_folders.h"
#include "platform/os_info.h"
#include "platform/registry.h"
#include "program_run.h"
#include "sim/AtModule.h"
#include "sim/TranscriptCheck.h"
#include "temp_folder.h"
#include "tree_snapshot.h"
#include "ZipUnpack.h"
#include "tools/mbn/MbnApi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using k270test::windows_path;

// Starts the real program with planted devices and a scripted module, then compares its exit code,
// module commands, message boxes, service calls, log and files with what each case expects. The
// fixture prepares the registry, the recorder in place of sc.exe and the log marker before each
// test and undoes them after. Its run method writes the module's script, passes the file names
// through the environment, watches for message boxes and collects the results. The prefix's
// folders and registry are shared by the tests, so leftovers are cleared before and after use.
constexpr DWORD kRunLimitMs = 120000;
// The same text goes into the registry and into the module's script, so program and module agree
// on it. The log must not contain it.
constexpr const char* kTestCode = "0x21,0x43,0x65,0x87,0xA9,0xCB,0xED,0x0F";
// The security command that has to come last in the runs that close the access again.
constexpr const char* kClose = "at@sec:code_clear(0)\r\n";
constexpr const char* kOverrides = "Software\\Wine\\DllOverrides";
// The program runs on a desktop of its own: Wine starts it with the null
// display driver the suite sets, whatever the prefix's first desktop has.
constexpr const char* kDesktop = "k270firmhand";

// Binary mode keeps the bytes as they are for comparison. A file that cannot be opened gives an
// empty text, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes both line endings by dropping a final carriage return. An absent file gives an empty list,
// which is how a run without service calls shows.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}


// The device the program is to find. Its instance path is made of enumerator, device and instance,
// and the class GUID is that of network adapters.
k270test::PlantedDevice module_device() {
  k270test::PlantedDevice device;
  device.enumerator = "PCI";
  device.device = "VEN_8086&DEV_7360&SUBSYS_72708086&REV_01";
  device.instance = "4&6C7D8E9F&0&00E0";
  device.class_guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
  device.hardware_ids = {"PCI\\VEN_8086&DEV_7360&SUBSYS_72708086&REV_01"};
  device.friendly_name = "K270 LTE Modem";
  return device;
}

bool register_server() {
  HMODULE server = LoadLibraryA(windows_path(SIM_SERVER_DLL).c_str());
  if (server == nullptr) return false;
  auto register_classes = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
  return register_classes != nullptr && register_classes() == S_OK;
}

// Removes the class keys from both the machine's and the user's part of the registry, because COM
// looks in both and one left over would still open the channel.
void unregister_server() {
  for (const GUID& clsid : {mbn::kClsidInterfaceManager, mbn::kClsidDeviceServicesManager}) {
    wchar_t text[64];
    // Gives the GUID in braces, the form in which the keys under CLSID are named.
    StringFromGUID2(clsid, text, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    const std::string key = std::string("Software\\Classes\\CLSID\\") + narrow;
    platform::registry_delete_tree(platform::RegistryRoot::local_machine, key);
    platform::registry_delete_tree(platform::RegistryRoot::current_user, key);
  }
}

// Presses OK on the program's message boxes while it lives, keeping their texts.
class MessageBoxWatcher {
 public:
  MessageBoxWatcher()
      : thread_([this] {
          // Message boxes are found on the program's desktop only.
          HDESK desktop = nullptr;
          // The desktop appears only when the program is started, after this thread, so opening it
          // is retried every 50 ms until it works or stop is called.
          while (!stop_ && desktop == nullptr) {
            desktop = OpenDesktopA(kDesktop, 0, FALSE, GENERIC_ALL);
            if (desktop == nullptr) Sleep(50);
          }
          // Window searches cover the calling thread's desktop, so the switch must come before the
          // first FindWindow.
          if (desktop != nullptr) SetThreadDesktop(desktop);
          while (!stop_) {
            // "#32770" is the system's window class for dialogs, message boxes included; the
            // caption narrows it to the program's.
            HWND box = FindWindowA("#32770", "Firmhand");
            if (box != nullptr) {
              HWND text = FindWindowExA(box, nullptr, "Static", nullptr);
              char buffer[256] = {};
              // The first static of a message box may be its icon.
              while (text != nullptr && GetWindowTextA(text, buffer, sizeof buffer) == 0) {
                text = FindWindowExA(box, text, "Static", nullptr);
              }
              // No lock is needed, as the list is read only after the thread has been joined.
              texts_.push_back(buffer);
              // Posting does not wait for the box, so a busy program cannot hold up this thread.
              PostMessageA(box, WM_COMMAND, IDOK, 0);
              // Gives the box time to close; found again on the next round, its text would be kept
              // twice.
              Sleep(300);
            }
            Sleep(50);
          }
        }) {}
  ~MessageBoxWatcher() { stop(); }
  // Ends and joins the thread once; later calls, the destructor's among them, just return the
  // list. The reference is valid as long as the watcher lives.
  const std::vector<std::string>& stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return texts_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::string> texts_;
  // Declared last: members are built in this order, so the thread starts when the flag and the
  // list it uses already exist.
  std::thread thread_;
};

// What one run leaves behind, read after the program has ended. The lists keep the order in which
// things happened.
struct FirmhandRun {
  DWORD exit_code = 0;
  std::vector<std::string> commands;
  std::vector<std::string> messages;
  std::vector<std::string> sc_calls;
  std::string log;
};

class FirmhandUnderWine : public ::testing::Test {
 protected:
  // Runs once before the first test. A failed assertion here stops the suite, since without the
  // server or the null display no case can work.
  static void SetUpTestSuite() {
    ASSERT_TRUE(register_server());
    // Windows without a display: Wine's null driver still makes windows.
    platform::RegistryKey drivers;
    ASSERT_EQ(platform::registry_create(platform::RegistryRoot::current_user, "Software\\Wine\\Drivers", drivers), 0);
    ASSERT_EQ(platform::registry_set_string(drivers, "Graphics", "null"), 0);
  }

  // Takes back the display setting alone, leaving the rest of the Drivers key to the prefix.
  static void TearDownTestSuite() {
    HKEY drivers = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, KEY_SET_VALUE, &drivers) == ERROR_SUCCESS) {
      RegDeleteValueA(drivers, "Graphics");
      RegCloseKey(drivers);
    }
  }

  void SetUp() override {
    ASSERT_TRUE(platform::common_app_data_folder(data_));
    windows_ = platform::windows_folder();
    ASSERT_FALSE(windows_.empty());
    // Files from an interrupted run would otherwise pass for files staged by this one.
    clear_staged_files();
    platform::RegistryKey key;
    // The program's side of the access code; run gives the module the same one.
    ASSERT_EQ(platform::registry_create(platform::RegistryRoot::local_machine, kAccessCodeKey, key), 0);
    ASSERT_EQ(platform::registry_set_string(key, kAccessCodeValue, kTestCode), 0);
    // The prefix's sc.exe is ours while the test runs.
    sc_ = platform::system_folder() + "\\sc.exe";
    saved_sc_ = sc_ + ".k270-saved";
    // The original is saved only if no saved copy exists. After an interrupted run sc.exe may
    // still be the recorder, and saving that would lose the original.
    if (GetFileAttributesA(saved_sc_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ASSERT_TRUE(CopyFileA(sc_.c_str(), saved_sc_.c_str(), TRUE));
    }
    ASSERT_TRUE(CopyFileA(windows_path(SC_RECORDER_EXE).c_str(), sc_.c_str(), FALSE));
    // Wine prefers its built-in sc.exe to the file unless told otherwise.
    platform::RegistryKey overrides;
    ASSERT_EQ(platform::registry_create(platform::RegistryRoot::current_user, kOverrides, overrides), 0);
    ASSERT_EQ(platform::registry_set_string(overrides, "sc.exe", "native"), 0);
    // An empty marker file is enough to turn on the log that the tests read.
    std::ofstream(folder_ / "Enable-Log.ini") << "";
  }

  void TearDown() override {
    HKEY overrides = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &overrides) == ERROR_SUCCESS) {
      RegDeleteValueA(overrides, "sc.exe");
      RegCloseKey(overrides);
    }
    // The saved copy is deleted only after it has been copied back, so a failed restore keeps the
    // original for the next try.
    if (CopyFileA(saved_sc_.c_str(), sc_.c_str(), FALSE)) DeleteFileA(saved_sc_.c_str());
    platform::registry_delete_tree(platform::RegistryRoot::local_machine, kAccessCodeKey);
    clear_staged_files();
    plant_.clear();
  }

  std::string preinstalled() const { return data_ + "\\Corvane\\MBIM Workbench\\FirmwareDatabase\\PreInstalled"; }
  std::string staging() const { return windows_ + "\\Firmware\\Corvane"; }

  // Deleting a file that is not there fails without harm, so this can be called at any time.
  void clear_staged_files() {
    DeleteFileA((preinstalled() + "\\package_info.xml").c_str());
    DeleteFileA((staging() + "\\FirmwarePacket.flz").c_str());
    DeleteFileA((staging() + "\\FirmwarePacket_sec.flz").c_str());
  }

  // Runs the program once with the given arguments and extra script lines. Files of the last run
  // go first, then the environment and current folder are set, as the child inherits both. The
  // results are read after it ends.
  FirmhandRun run(const std::string& arguments, const std::vector<std::string>& script) {
    const std::string script_path = folder_ / "module-script.txt";
    // A file of its own per run: under Wine a deleted file can linger until
    // its last handle closes and swallow the first lines of the next run.
    const std::string transcript_path = folder_ / ("module-transcript-" + std::to_string(++runs_) + ".txt");
    const std::string sc_record = folder_ / "sc-calls.txt";
    {
      std::ofstream out(script_path, std::ios::binary);
      // Each script line is a command, a tab and a value. The caller's lines follow these common
      // ones.
      out << "set sec.code\t" << kTestCode << "\n";
      out << "set sec.tag.plain\t" << PlainHardwareTag() << "\n";
      out << "set sec.tag.secure\t" << SecureHardwareTag() << "\n";
      for (const std::string& line : script) out << line << "\n";
    }
    // Without this, a run that makes no service call would show those of the run before.
    DeleteFileA(sc_record.c_str());
    const std::filesystem::path current = current_.empty() ? folder_.path() : current_;
    DeleteFileW((current / "K270_Firmhand.log").c_str());
    SetEnvironmentVariableA("K270_SIM_AT_SCRIPT", script_path.c_str());
    SetEnvironmentVariableA("K270_SIM_AT_TRANSCRIPT", transcript_path.c_str());
    SetEnvironmentVariableA("K270_SC_RECORD", sc_record.c_str());

    // The log and the marker file lie in the current folder.
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(current.c_str());
    FirmhandRun result;
    // Started before the program, because run_program waits for its end and an unanswered message
    // box would hold it up to the time limit.
    MessageBoxWatcher watcher;
    const std::string program = program_.empty() ? windows_path(FIRMHAND_EXE) : program_;
    result.exit_code = k270test::run_program(program, arguments, kRunLimitMs, kDesktop).exit_code;
    result.messages = watcher.stop();
    // The current folder belongs to the whole test process, so it is put back before the results
    // are read; their paths are built from the folders, not from it.
    SetCurrentDirectoryW(previous);
    result.commands = sim::transcript_commands(read_file(transcript_path));
    result.sc_calls = lines_of(sc_record);
    result.log = read_file(current / "K270_Firmhand.log");
    return result;
  }

  static std::vector<std::string> security(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& command : commands) {
      // rfind with position 0 tests the start of the command only.
      if (command.rfind("at@sec:", 0) == 0) out.push_back(command);
    }
    return out;
  }

  k270test::TempFolder folder_;
  k270test::DevicePlant plant_;
  std::string data_, windows_, sc_, saved_sc_;
  // Numbers the transcripts within one test, so several runs never share a file.
  int runs_ = 0;
  // The run's current folder and program file when not the usual ones.
  std::filesystem::path current_;
  std::string program_;
};

// A variable of the environment that the child inherits, put back after.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH * 2] = {};
    // A return of 0 is taken as not set, and the destructor then removes the variable instead of
    // restoring a text.
    had_ = GetEnvironmentVariableW(name, old, MAX_PATH * 2) > 0;
    old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // The pointer is kept, not a copy, so the name must outlive the object; the string literals used
  // here do.
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// The text of a wide path in the ANSI code page, as the A functions take it;
// empty when the code page cannot hold it.
std::string ansi(const std::filesystem::path& path) {
  const std::wstring wide = path.wstring();
  BOOL lost = FALSE;
  // The first call measures: it returns the size with the closing zero and sets lost if a
  // character has no counterpart.
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
  // Drops the closing zero that the size counted: for a one-letter path the size is 2 and the text
  // keeps 1.
  text.resize(static_cast<size_t>(size) - 1);
  return text;
}

// One staging case: the device and module state on entry, then the expected exit code, number of
// security commands, closing command, staged file and message. A null staged or message means that
// none may appear.
struct Case {
  const char* name;
  bool device;
  std::vector<std::string> script;
  bool hidden;
  DWORD exit_code;
  size_t security_commands;
  bool closed;
  const char* staged;  // "FirmwarePacket.flz", "FirmwarePacket_sec.flz" or nothing
  const char* message;
};

// Exit code 3 stands for no device, and 100 for a module that was found but could not be used. The
// same failure shows a message box with the window shown and none when hidden. At level 1 two
// security commands are enough and no closing command follows; at level 0 a full run takes five,
// the closing one last.
TEST_F(FirmhandUnderWine, StagingCases) {
  const Case cases[] = {
      {"absent, hidden", false, {}, true, 3, 0, false, nullptr, nullptr},
      {"absent, shown", false, {}, false, 3, 0, false, nullptr, "No K270 Device found."},
      {"plain at level 0, hidden", true, {"set sec.tags\tplain"}, true, 0, 5, true, "FirmwarePacket.flz", nullptr},
      {"secure at level 1, shown", true, {"set sec.tags\tsecure", "set sec.level\t1"}, false, 0, 2, false,
       "FirmwarePacket_sec.flz", nullptr},
      {"no tag, shown", true, {"set sec.tags\tnone"}, false, 100, 5, true, nullptr,
       "Cannot get correct hardware information ,and go exit."},
      {"level 2 after verification", true, {"set sec.tags\tplain", "set sec.verify_level\t2"}, true, 100, 4, true,
       nullptr, nullptr},
      {"verification fails on the channel", true, {"set sec.tags\tplain", "set sec.fault.code_verify\tfailure_status"},
       true, 100, 3, true, nullptr, nullptr},
  };
  ASSERT_TRUE(plant_.plant_class(module_device().class_guid, "Net"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without staged files or devices, so a file found later was put there by
    // this case's run.
    clear_staged_files();
    plant_.clear();
    if (c.device) {
      ASSERT_TRUE(plant_.plant_device(module_device()));
    }
    const FirmhandRun result = run(c.hidden ? "-disablewindow" : "", c.script);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.log;
    const std::vector<std::string> sent = security(result.commands);
    EXPECT_EQ(sent.size(), c.security_commands) << result.log;
    // Both sides are booleans: the closing command must be last where the case asks for it, and
    // must not be last elsewhere.
    EXPECT_EQ(!sent.empty() && sent.back() == kClose, c.closed);
    EXPECT_EQ(result.messages, c.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    if (c.staged != nullptr) {
      const std::string resource = std::string(K270_SOURCE_DIR) + "/updater/resources/" + c.staged;
      // Compares the contents, so a file cut short or the wrong variant fails as well.
      EXPECT_EQ(read_file(staging() + "\\" + c.staged), read_file(windows_path(resource)));
      EXPECT_EQ(read_file(preinstalled() + "\\package_info.xml"),
                read_file(windows_path(std::string(K270_SOURCE_DIR) + "/updater/resources/package_info.xml")));
      // Stop comes before start: the service has to be down while its files change and up again
      // afterwards.
      EXPECT_EQ(result.sc_calls, (std::vector<std::string>{"stop ZoltarySwitchService", "start ZoltarySwitchService"}))
          << result.log;
    } else {
      EXPECT_EQ(GetFileAttributesA((staging() + "\\FirmwarePacket.flz").c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetFileAttributesA((staging() + "\\FirmwarePacket_sec.flz").c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_TRUE(result.sc_calls.empty());
    }
    // Checked for failing cases too, where the log tells the most.
    EXPECT_EQ(result.log.find(kTestCode), std::string::npos);
    EXPECT_NE(result.log.find("---------------log start------------------"), std::string::npos);
  }
}

TEST_F(FirmhandUnderWine, AnExistingDescriptionIsKeptAndTheServiceLeftAlone) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  // CreateDirectoryA makes one level at a time, so the folders are created from the top down;
  // those already there are left as they are.
  CreateDirectoryA((data_ + "\\Corvane").c_str(), nullptr);
  CreateDirectoryA((data_ + "\\Corvane\\MBIM Workbench").c_str(), nullptr);
  CreateDirectoryA((data_ + "\\Corvane\\MBIM Workbench\\FirmwareDatabase").c_str(), nullptr);
  CreateDirectoryA(preinstalled().c_str(), nullptr);
  std::ofstream(preinstalled() + "\\package_info.xml", std::ios::binary) << "kept";
  // Level 3 gets by with two security commands, like level 1 in the staging cases.
  const FirmhandRun result = run("-disablewindow", {"set sec.tags\tplain", "set sec.level\t3"});
  EXPECT_EQ(result.exit_code, 0u) << result.log;
  EXPECT_EQ(read_file(preinstalled() + "\\package_info.xml"), "kept");
  EXPECT_TRUE(result.sc_calls.empty());
  EXPECT_EQ(security(result.commands).size(), 2u);
}

TEST_F(FirmhandUnderWine, ASecondInstanceEndsAtOnceAndUpdateModeNoDoesNothing) {
  // The test process holds the mutex by which the program recognises a running instance.
  HANDLE first = CreateMutexA(nullptr, FALSE, "CFlintpressMFCApp");
  ASSERT_NE(first, nullptr);
  const FirmhandRun second = run("-disablewindow", {});
  // Released before the next run, which would otherwise end at once as well and write no log.
  CloseHandle(first);
  EXPECT_EQ(second.exit_code, 0u);
  // An empty log shows that the second instance ended before logging began.
  EXPECT_TRUE(second.log.empty());
  EXPECT_TRUE(second.commands.empty());

  const FirmhandRun no = run("-updatemode=no", {});
  EXPECT_EQ(no.exit_code, 0u);
  EXPECT_NE(no.log.find("User choose option NO, do nothing and exit with 0."), std::string::npos);
  EXPECT_TRUE(no.commands.empty());
}

// Without the Mobile Broadband classes every try fails at once: twelve tries,
// eleven pauses of 3 s in real time, exit 100.
TEST_F(FirmhandUnderWine, AChannelThatNeverOpensEndsWithOneHundred) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  unregister_server();
  const DWORD started = GetTickCount();
  const FirmhandRun result = run("-disablewindow", {});
  const DWORD took = GetTickCount() - started;
  // Registered again before the checks, so that a failed check leaves the classes in place for the
  // tests that follow.
  ASSERT_TRUE(register_server());
  EXPECT_EQ(result.exit_code, 100u) << result.log;
  // Eleven pauses make 33 s; 500 ms are allowed for clock steps, so the lower bound is 32.5 s.
  EXPECT_GE(took, 11u * 3000u - 500u);
  // The upper bound is 51 s: a twelfth pause would still fit, with 15 s for starting the program
  // and the tries.
  EXPECT_LT(took, 12u * 3000u + 15000u);
  EXPECT_NE(result.log.find("CheckMbimPort(false) Done"), std::string::npos);
  EXPECT_NE(result.log.find("MBIM Port can't use."), std::string::npos);
}

// The update run with the program's own plain package: the database under
// the prefix's common application data folder rotates, the service restarts.
TEST_F(FirmhandUnderWine, TheUpdateRunInstallsThePackageIntoTheDatabase) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  const std::filesystem::path database = data_ + "\\Corvane\\MBIM Workbench\\FirmwareDatabase";
  // The three generations of the database are removed first, so the rotation starts from a known
  // state.
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }
  std::filesystem::create_directories(database / "PreInstalled");
  std::ofstream(database / "PreInstalled" / "package_info.xml", std::ios::binary) << "previous description";
  std::ofstream(database / "PreInstalled" / "previous.fls", std::ios::binary) << "previous firmware";
  // Taken before the run, which moves this folder to PreInstalled_old.
  const k270test::TreeSnapshot previous = k270test::SnapshotTree(database / "PreInstalled");

  // What the package holds, unpacked on its own.
  k270test::TempFolder unpacked;
  const std::string package = windows_path(std::string(K270_SOURCE_DIR) + "/updater/resources/FirmwarePacket.flz");
  ZipHandle* zip = OpenZipFile(package);
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo all;
  // Index -1 asks about the archive as a whole and returns the number of entries in index, the
  // bound of the loop below.
  ASSERT_EQ(GetZipEntry(zip, -1, all), 0u);
  for (int index = 0; index < all.index; ++index) {
    ZipEntryInfo entry;
    ASSERT_EQ(GetZipEntry(zip, index, entry), 0u);
    ASSERT_EQ(UnzipEntry(zip, index, unpacked.path() / entry.name), 0u);
  }
  CloseZipFile(zip);
  const k270test::TreeSnapshot expected = k270test::SnapshotTree(unpacked.path());
  // Guards the comparison below: an unpacking that gave nothing would make an empty tree the
  // expected one.
  ASSERT_EQ(expected.count("package_info.xml"), 1u);

  const FirmhandRun result = run("-disableflzonly -disablewindow", {"set sec.tags\tplain"});
  const k270test::TreeSnapshot after = k270test::SnapshotTree(database);
  // The snapshot is already taken, so the folders go now and a failed check leaves nothing for the
  // next test.
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }

  EXPECT_EQ(result.exit_code, 0u) << result.log;
  EXPECT_EQ(k270test::Subtree(after, "PreInstalled"), expected);
  // The previous package must arrive in the backup whole, both its description and its firmware
  // file.
  EXPECT_EQ(k270test::Subtree(after, "PreInstalled_old"), previous);
  EXPECT_EQ(after.count("FirmwareData_bk_bk"), 0u);
  EXPECT_EQ(result.sc_calls, (std::vector<std::string>{"stop ZoltarySwitchService", "start ZoltarySwitchService"}));
  EXPECT_NE(result.log.find("Update resources success ..."), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("ThreadRuningProBar Done!"), std::string::npos);
  EXPECT_TRUE(result.messages.empty());
  // Nothing staged for the service, and the package file is gone.
  EXPECT_EQ(GetFileAttributesA((staging() + "\\FirmwarePacket.flz").c_str()), INVALID_FILE_ATTRIBUTES);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // GetTempPathA returns a path that ends in a backslash, so the folder name is appended directly.
  EXPECT_EQ(GetFileAttributesA((std::string(temp) + "zoltaryziptmp\\FirmwarePacket.flz").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// With the window shown and update mode "no" over an installed description:
// nothing is installed, the oldest backup goes, the dialog closes itself.
TEST_F(FirmhandUnderWine, UpdateModeNoOverAnInstalledPackageNeedsNothing) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  const std::filesystem::path database = data_ + "\\Corvane\\MBIM Workbench\\FirmwareDatabase";
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }
  std::filesystem::create_directories(database / "PreInstalled");
  std::filesystem::create_directories(database / "FirmwareData_bk_bk");
  // The installed description is the program's own, byte for byte, so installed and offered
  // package are the same.
  std::filesystem::copy_file(windows_path(std::string(K270_SOURCE_DIR) + "/updater/resources/package_info.xml"),
                             database / "PreInstalled" / "package_info.xml");
  std::ofstream(database / "FirmwareData_bk_bk" / "oldest.fls", std::ios::binary) << "oldest firmware";
  const k270test::TreeSnapshot before = k270test::SnapshotTree(database);

  const FirmhandRun result = run("-disableflzonly -updatemode=no", {"set sec.tags\tplain"});
  const k270test::TreeSnapshot after = k270test::SnapshotTree(database);
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }

  EXPECT_EQ(result.exit_code, 0u) << result.log;
  // The expected tree is the old one less two entries, as a snapshot lists the folder and the file
  // in it separately.
  k270test::TreeSnapshot expected = before;
  expected.erase("FirmwareData_bk_bk");
  expected.erase("FirmwareData_bk_bk/oldest.fls");
  EXPECT_EQ(after, expected);
  // The service is restarted even though no package is installed.
  EXPECT_EQ(result.sc_calls, (std::vector<std::string>{"stop ZoltarySwitchService", "start ZoltarySwitchService"}));
  EXPECT_NE(result.log.find("No resources needed and exit ..."), std::string::npos) << result.log;
  EXPECT_TRUE(result.messages.empty());
}

// The update run from folders whose names are not ASCII: the user's temp
// folder (where the package is unpacked and the module logs go), the current
// folder (log enable file, log, "packageInfo.ini") and the program's folder
// (the module logs). Every file call gets the path the system gave.
TEST_F(FirmhandUnderWine, TheUpdateRunWorksFromFoldersThatAreNotAscii) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  const std::filesystem::path database = data_ + "\\Corvane\\MBIM Workbench\\FirmwareDatabase";
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }
  const std::filesystem::path temp = folder_.path() / L"temp\u00e9";
  const std::filesystem::path program_folder = folder_.path() / L"programm\u00e9";
  current_ = folder_.path() / L"current\u00e9";
  for (const std::filesystem::path& folder : {temp, program_folder, current_}) {
    std::filesystem::create_directories(folder);
  }
  std::filesystem::copy_file(windows_path(FIRMHAND_EXE), program_folder / "Firmhand.exe");
  // run_program takes a narrow path, so the accented name must exist in the ANSI code page; the
  // next line ends the test if it does not.
  program_ = ansi(program_folder / "Firmhand.exe");
  ASSERT_FALSE(program_.empty()) << "the ANSI code page has no e acute";
  // SetUp's marker lies in the usual folder, and this run has another current folder, so it needs
  // a marker of its own.
  std::ofstream(current_ / "Enable-Log.ini") << "";
  std::ofstream(current_ / "packageInfo.ini") << "[Generic]\r\nFWversion=81.2.3\r\nNVMVersion=4.5\r\n";
  std::ofstream(program_folder / "modemtrace.log") << "module trace";
  // The empty part adds the closing separator. Windows looks at TMP before TEMP, and setting both
  // leaves no way back to the real temp folder.
  const ScopedVariable tmp(L"TMP", (temp / "").wstring());
  const ScopedVariable temp_variable(L"TEMP", (temp / "").wstring());

  const FirmhandRun result = run("-disableflzonly -disablewindow", {"set sec.tags\tplain"});
  const k270test::TreeSnapshot after = k270test::SnapshotTree(database);
  for (const char* folder : {"PreInstalled", "PreInstalled_old", "FirmwareData_bk_bk"}) {
    std::filesystem::remove_all(database / folder);
  }

  EXPECT_EQ(result.exit_code, 0u) << result.log;
  EXPECT_NE(result.log.find("Update resources success ..."), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("Getconfig ,FWversion=81.2.3"), std::string::npos) << result.log;
  EXPECT_EQ(after.count("PreInstalled/package_info.xml"), 1u);
  EXPECT_TRUE(std::filesystem::exists(temp / "zoltaryziptmp"));
  // The package file is deleted after use, while the folder made for it stays.
  EXPECT_FALSE(std::filesystem::exists(temp / "zoltaryziptmp" / "FirmwarePacket.flz"));
  // With the next check this shows a move: the module log arrives in the temp folder with its
  // content and is gone from the program's folder.
  EXPECT_EQ(read_file(temp / "zoltarylog" / "modemtrace.log"), "module trace");
  EXPECT_FALSE(std::filesystem::exists(program_folder / "modemtrace.log"));
}

}  // namespace
