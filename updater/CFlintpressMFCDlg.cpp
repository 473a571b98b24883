/*
 * Takes the start-up decisions in a fixed order and reports each end as an InitOutcome instead of
 * ending the process itself. The device, the work folder path, the AT channel and the hardware
 * kind must all pass before g_b_flzOnly chooses between StagingRun and the update run. The kind
 * found on the way also selects the package that StagingRun writes.
 */
#include "CFlintpressMFCDlg.h"

#include "AppSettings.h"
#include "ChannelCheck.h"
#include "DeviceScan.h"
#include "DialogIds.h"
#include "FirmwareFolders.h"
#include "HardwareKind.h"
#include "ResourceFiles.h"
#include "SwitchService.h"
#include "UpdateRun.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <filesystem>

namespace {
constexpr size_t kMaxTempPath = 260;
}

CFlintpressMFCDlg::CFlintpressMFCDlg(DialogContext context) : context_(std::move(context)) {
  context_.log.Write(CAppLog::kNormalLevel, "....Application Begin....");
}

CFlintpressMFCDlg::~CFlintpressMFCDlg() {
  // Destroying a std::thread that is still joinable calls std::terminate. After a staging run no
  // thread was stored here, and the test is false.
  if (m_updateThread.joinable()) m_updateThread.join();
}

// The message is shown only when the window is enabled, but the log line is written either way.
InitOutcome CFlintpressMFCDlg::Fail(const char* text, int exit_code) {
  if (!g_b_disableWindow) context_.view.ShowMessage(text);
  context_.log.Write(CAppLog::kNormalLevel, "%s", text);
  return InitOutcome{true, exit_code};
}

// Prefers the temp folder and falls back to the current one when that path is empty or longer than
// 260 characters; exactly 260 still passes. It only builds the path and creates no folder.
bool CFlintpressMFCDlg::FindDriverTempDir() {
  std::string folder = platform::temp_path();
  if (folder.empty() || folder.size() > kMaxTempPath) {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    folder = error || current.empty() ? std::string() : current + platform::kPathSeparator;
  }
  if (folder.empty()) return false;
  m_szDriverTempDir = folder + "ghtDrivertemp" + platform::kPathSeparator;
  return true;
}

InitOutcome CFlintpressMFCDlg::OnInitDialog() {
  if (g_b_disableWindow) context_.view.Hide();
  // The source may be left empty, and calling an empty std::function throws
  // std::bad_function_call.
  if (context_.start_watchdog) context_.start_watchdog();

  m_nDeviceMode = GetDeviceHardID(context_.log);
  if (m_nDeviceMode != kDeviceModeModule) return Fail("No K270 Device found.", kExitNoDevice);

  if (!FindDriverTempDir()) {
    // A run that cannot go on ends with a failure code instead of leaving a
    // (possibly hidden) window open doing nothing.
    const char* text = "Gets the current directory abnormal,Please modify directory to try again";
    context_.view.SetControlText(IDC_STATUS_EDIT, text);
    context_.log.Write(CAppLog::kNormalLevel, "%s, Application exit(%d)", text, kExitFailure);
    return InitOutcome{true, kExitFailure};
  }

  if (!CheckMbimPort(context_.channels, context_.log)) return Fail("MBIM Port can't use.", kExitChannelOrHardware);

  m_nHardwareKind = CheckFirmwareFlag(context_.channels, context_.log, context_.security);
  // Only kinds 1 and 2 have a package, so any other result ends the run with 100 before anything
  // is written.
  if (m_nHardwareKind != 1 && m_nHardwareKind != 2) {
    if (!g_b_disableWindow) context_.view.ShowMessage("Cannot get correct hardware information ,and go exit.");
    return InitOutcome{true, kExitChannelOrHardware};
  }

  if (g_b_flzOnly) return StagingRun();
  ReadPackageInfoIni(context_.current_folder, context_.log, context_.view, m_texts);
  ReadModuleInfoByMbim(context_.channels, context_.log, context_.view, m_texts);
  return StartUpdateRun(*this, context_);
}

InitOutcome CFlintpressMFCDlg::StagingRun() {
  FirmwareFolders folders;
  if (!FindFirmwareFolders(folders)) {
    context_.log.Write(CAppLog::kNormalLevel, "Firmware folders not found, Application exit(%d)", kExitFailure);
    return InitOutcome{true, kExitFailure};
  }
  const ResourceWriter writer{context_.log, context_.resources, folders};
  std::error_code error;
  // An installed package_info.xml is kept. Only when none is found is the default written and the
  // service restarted, both before the package itself is staged.
  if (!std::filesystem::exists(InstalledPackageInfoPath(folders), error)) {
    context_.log.Write(CAppLog::kNormalLevel, "No package_info.xml in target path, will put a default one");
    if (!SaveResourceFilesEx_xml(writer, "package_info.xml", IDR_PKXML, "PKXML")) {
      context_.log.Write(CAppLog::kNormalLevel, "Application exit(%d)", kExitFailure);
      return InitOutcome{true, kExitFailure};
    }
    platform::sleep_ms(100);
    RestartSwitchService(context_.log);
    platform::sleep_ms(500);
  }
  // The second branch means kind 2, because OnInitDialog lets no other value through.
  const bool staged = m_nHardwareKind == 1
                          ? SaveResourceFilesEx(writer, "FirmwarePacket.flz", IDR_FLZ, "FLZ")
                          : SaveResourceFilesEx(writer, "FirmwarePacket_sec.flz", IDR_FLZS, "FLZS");
  const int code = staged ? 0 : kExitFailure;
  context_.log.Write(CAppLog::kNormalLevel, "Application exit(%d)", code);
  return InitOutcome{true, code};
}
