// The dialog's second, older way of updating the module: install the flash
// driver, run a flasher program and follow its output, reset the module,
// verify its new firmware version over a COM port or MBIM, then uninstall
// the driver and remove the work folder. Nothing in the product posts the
// message that starts it (0x503) or has the command 1012; the dialog only
// carries the handlers, and tests call the entry points directly.
#pragma once

#include "CAppLog.h"
#include "CUpdaterSerialPort.h"
#include "DialogView.h"
#include "MbimAt.h"
#include "RoadWindow.h"
#include "platform/program_wait.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Process exit codes of the road.
constexpr int kExitInstallerNotStarted = 19;
constexpr int kExitDriverNotFound = 20;
constexpr int kExitInstallRefused = 21;
constexpr int kExitUninstallerNotStarted = 22;

// Installer results.
constexpr uint32_t kInstallerSuccess = 256;
constexpr uint32_t kInstallerCancelled = 1223;

constexpr int kCleanThreadExitCode = 5;

// Device modes found by the verify road.
constexpr int kModeNone = 0;
constexpr int kModeCom = 1;
constexpr int kModeMbim = 2;

// Starts the installer the way the shell does and waits for its exit code.
using InstallerRunner = std::function<platform::ShellRun(const std::filesystem::path& program,
                                                         const std::wstring& parameters,
                                                         const std::filesystem::path& folder)>;

struct RoadContext {
  CAppLog& log;
  DialogView& view;
  RoadWindow& window;
  ChannelSource channels;
  // The dialog's driver work folder (m_szDriverTempDir) and package version.
  std::function<std::filesystem::path()> driver_work_folder;
  std::function<std::string()> package_version;
  // Ends the process with a code; the road's thread returns right after.
  std::function<void(int)> end_process;
  // Where the driver installer and its INF lie: a folder only administrators
  // can write, never the user's temp folder.
  std::filesystem::path driver_package_folder;
  InstallerRunner run_installer = platform::shell_run_and_wait;
};

// <Program Files (x86)>\Zoltary\Sparkport Driver.
std::filesystem::path DefaultDriverPackageFolder();

// "COM" and one or more digits.
bool IsComPortText(const std::string& port);

class CFlasherRoad {
 public:
  explicit CFlasherRoad(RoadContext context);
  // Waits for the road's threads.
  ~CFlasherRoad();
  CFlasherRoad(const CFlasherRoad&) = delete;
  CFlasherRoad& operator=(const CFlasherRoad&) = delete;

  // The dialog's handlers: true when the message was the road's.
  bool OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam);
  bool OnCommand(int id);

  // Thread bodies; each returns its thread's exit code (or the process exit
  // code it asked for).
  int InstallDriverThread();
  int DownloadThread();
  int VerifyThread();
  int ClearTempFilesThread();

  bool FindFlashDriver();
  bool StartDownLoadProcess();
  void ResetModuleBySerial();
  void ResetModuleByMbim();
  int DetectModuleMode();
  bool ScanComPort(std::string& port);
  bool ProbeComPort(const std::string& port);
  bool CheckUpdateResult();
  bool UninstallDriver();
  bool DeleteDirectory(const std::filesystem::path& folder);

  // Members of the dialog used only by this road.
  std::string m_szComPort;
  std::atomic<int> m_nModuleMode{kModeNone};
  std::filesystem::path m_szFlasherPath;  // no road sets it
  std::string m_szDevFwVersion;
  std::string m_szFlsVersion;
  std::atomic<bool> m_bVerified{false};
  CUpdaterSerialPort m_serialPort;
  // Texts handed to the dialog's thread with 0x501: status lines in turn,
  // and the module's id, firmware version, IMEI and a version text.
  std::array<std::string, 10> m_szStatusText;
  std::array<std::string, 10> m_szModuleText;

 private:
  struct ModuleInfo {
    std::string module_id, firmware_version, imei;
  };
  void StartThread(std::function<void()> body);
  void PostStatus(const std::string& text);
  void LogAndShow(const std::string& text);
  void FillProgressToEnd(int& position);
  bool ReadModuleInfoByCom(ModuleInfo& info);
  bool ReadModuleInfoByMbim(ModuleInfo& info);
  std::filesystem::path PackageFolder() const;

  RoadContext context_;
  std::mutex lock_;  // the texts, the status turn and the threads
  size_t status_turn_ = 0;
  std::vector<std::thread> threads_;
};
