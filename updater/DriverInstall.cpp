// The driver's installation before the flasher runs, and the clean-up after
// the road: the installer and its uninstall, the search of the system's INF
// folder for the flash driver, the work folder's removal.
#include "CFlasherRoad.h"

#include "WindowsCommandLine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/inf_file.h"
#include "platform/os_info.h"

namespace {

// Highest N of the oemN.inf names that FindFlashDriver tries; a driver filed under a larger number
// is not found.
constexpr int kLastOemInf = 299;
constexpr uint32_t kDriverWaitMs = 50000;
constexpr uint32_t kDriverPollMs = 50;
constexpr uint32_t kTimeoutExitPauseMs = 3000;
constexpr uint32_t kCleanCloseDelayMs = 2000;

std::string Narrow(const std::filesystem::path& path) { return path.u8string(); }

}  // namespace

// Runs the installer from the package folder, then takes the driver's presence in the INF folder,
// not the installer's exit code, as proof of success. A failed start, a cancelled install or a
// timed-out search ends the run; other exit codes, unknown ones included, go on to the search. On
// success the road continues through the posted kMsgStartDownload, not by a direct call from this
// thread.
int CFlasherRoad::InstallDriverThread() {
  context_.log.Write(CAppLog::kNormalLevel, "Load driver to begin");
  const std::filesystem::path folder = PackageFolder();
  const platform::ShellRun run = context_.run_installer(folder / "dpinst.exe", L"/F /sw /se", folder);
  if (!run.started) {
    context_.log.Write(CAppLog::kNormalLevel, "ShellExecuteEx invoke error,errorCode=%d ! exit = 19 !",
                       static_cast<int>(run.error));
    // The same code is also returned, so that even if end_process comes back the thread does not
    // go on to the search below.
    context_.end_process(kExitInstallerNotStarted);
    return kExitInstallerNotStarted;
  }
  context_.log.Write(CAppLog::kNormalLevel, "Install Driver exit , exitCode=%d.", static_cast<int>(run.exit_code));
  if (run.exit_code == kInstallerSuccess) {
    context_.log.Write(CAppLog::kNormalLevel, "Install Driver success!");
  } else if (run.exit_code == kInstallerCancelled) {
    context_.log.Write(CAppLog::kNormalLevel, "User abort driver install. exit =21");
    context_.end_process(kExitInstallRefused);
    return kExitInstallRefused;
  }
  const uint32_t start = platform::tick_ms();
  while (!FindFlashDriver()) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: a start of
    // 4294967290 and a present tick of 10 give 16 ms.
    if (static_cast<uint32_t>(platform::tick_ms() - start) > kDriverWaitMs) {
      context_.log.Write(CAppLog::kNormalLevel, "check install driver timeout (50s), eixt = 20!");
      platform::sleep_ms(kTimeoutExitPauseMs);
      context_.end_process(kExitDriverNotFound);
      return kExitDriverNotFound;
    }
    platform::sleep_ms(kDriverPollMs);
  }
  context_.log.Write(CAppLog::kNormalLevel, "Driver Is Installed success.");
  context_.log.Write(CAppLog::kNormalLevel, "To start download process ");
  context_.window.Post(kMsgStartDownload, 0, 0);
  return 0;
}

// Tries oem1.inf to oem299.inf in order and stops at the first whose manufacturer line holds
// ZMT_FLASH. A number that yields no INF is skipped, so gaps in the numbering do no harm.
// InstallDriverThread repeats the whole search on each poll, and each miss adds a log line.
bool CFlasherRoad::FindFlashDriver() {
  const std::string windows = platform::windows_folder();
  const std::filesystem::path inf_folder =
      windows.empty() ? std::filesystem::path("C:\\windows\\inf") : std::filesystem::path(windows) / "inf";
  for (int n = 1; n <= kLastOemInf; ++n) {
    const std::filesystem::path path = inf_folder / ("oem" + std::to_string(n) + ".inf");
    const std::unique_ptr<platform::InfFile> inf = platform::InfFile::open(path, L"usb");
    if (inf == nullptr) continue;
    std::wstring manufacturer;
    if (!inf->line_text(L"Manufacturer", L"", manufacturer) || manufacturer.find(L"ZMT_FLASH") == std::wstring::npos) {
      continue;
    }
    std::wstring version;
    // The version serves the log alone: the result of this read is ignored, and the file counts as
    // a match without it.
    inf->line_text(L"Version", L"DriverVer", version);
    context_.log.Write(CAppLog::kNormalLevel, "Find driver:%s, Version:%s", Narrow(path).c_str(),
                       Narrow(version).c_str());
    return true;
  }
  context_.log.Write(CAppLog::kNormalLevel, "No Sparkport driver installed!");
  return false;
}

// True means that the uninstaller was started; its exit code is not looked at.
bool CFlasherRoad::UninstallDriver() {
  const std::filesystem::path folder = PackageFolder();
  // The INF path is quoted because a package folder with a blank in its name would otherwise split
  // into two arguments.
  const std::wstring parameters =
      L"/U " + QuoteWindowsArgument((folder / "Sparkport.inf").wstring(), true) + L" /d /sw /se";
  const platform::ShellRun run = context_.run_installer(folder / "dpinst.exe", parameters, folder);
  if (!run.started) {
    context_.log.Write(CAppLog::kNormalLevel, "ShellExecuteEx error, errorCode=%d. exit=22", static_cast<int>(run.error));
    context_.end_process(kExitUninstallerNotStarted);
    return false;
  }
  return true;
}

bool CFlasherRoad::DeleteDirectory(const std::filesystem::path& folder) {
  context_.log.Write(CAppLog::kNormalLevel, "DeleteDirectory Enter");
  std::error_code error;
  const bool removed = platform::remove_folder_tree(folder, error);
  if (!removed) {
    context_.log.Write(CAppLog::kNormalLevel, " Cannot delete folder %s!error=%s", Narrow(folder).c_str(),
                       platform::error_text(static_cast<unsigned long>(error.value())).c_str());
  }
  context_.log.Write(CAppLog::kNormalLevel, "DeleteDirectory Done");
  return removed;
}

int CFlasherRoad::ClearTempFilesThread() {
  // After a verified run the driver stays installed and UninstallDriver is not called. When the
  // uninstaller cannot start, the thread leaves before the folder is deleted and posts no close,
  // since UninstallDriver has already called end_process.
  if (!m_bVerified && !UninstallDriver()) return kExitUninstallerNotStarted;
  // The result is ignored: a folder that cannot be removed is logged, and the dialog still closes.
  DeleteDirectory(context_.driver_work_folder());
  platform::sleep_ms(kCleanCloseDelayMs);
  context_.view.PostClose();
  return kCleanThreadExitCode;
}
