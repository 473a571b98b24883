/*
 * Runs one update from start to exit code on a worker thread. The hardware kind picks the package,
 * which is extracted and handed to the installer; the result then decides the status text, the
 * exit code and whether the service restarts. The dialog is asked to close only after the results
 * have been stored and shown. The dialog and its context are held by reference, so both must
 * outlive the thread.
 */
#include "UpdateRun.h"

#include "AppSettings.h"
#include "DialogIds.h"
#include "PackageInstaller.h"
#include "ResourceFiles.h"
#include "SwitchService.h"
#include "UpdateOutcome.h"
#include "platform/clock.h"

#include <memory>

namespace {

// From the bar's position up to 99 in steps, then full.
void FillProgress(CFlintpressMFCDlg& dialog, DialogView& view) {
  // From 0 this takes 100 steps of 20 ms, about 2 s; a bar already at 100 skips the loop.
  for (int position = view.GetProgress(); position < 100; ++position) {
    ++dialog.m_nProgressStep;
    view.SetProgress(position);
    platform::sleep_ms(kProgressStepMs);
  }
  view.SetProgress(100);
}

}  // namespace

int ThreadRuningProBar(CAppLog& log) {
  log.Write(CAppLog::kNormalLevel, "ThreadRuningProBar Enter!");
  log.Write(CAppLog::kNormalLevel, "ThreadRuningProBar Done!");
  return kProgressThreadExitCode;
}

int UpdateResourcesThread(CFlintpressMFCDlg& dialog, DialogContext& context) {
  context.view.SetControlText(IDC_STATUS_EDIT, kUpdatingStatus);
  std::thread progress([&context] { ThreadRuningProBar(context.log); });

  const CFirmwarePaths& paths =
      context.firmware_paths != nullptr ? *context.firmware_paths : CFirmwarePaths::Instance();
  // Only kind 2 takes the secure package; any other value gets the plain one.
  const bool secure = dialog.m_nHardwareKind == 2;
  const char* name = secure ? "FirmwarePacket_sec.flz" : "FirmwarePacket.flz";
  // A package that could not be written is never installed, even when an
  // older file of the same name is still there.
  const bool extracted =
      secure ? ExtractResourceFile(context.log, context.resources, paths.UnpackRoot(), name, kResourceSecurePackage,
                                   "FLZS")
             : ExtractResourceFile(context.log, context.resources, paths.UnpackRoot(), name, kResourcePlainPackage,
                                   "FLZ");
  // Built even when extraction failed, so the queries below need no null check; Update is then
  // skipped and the result is kRunFailed.
  auto installer = std::make_unique<CPackageInstaller>(paths, paths.UnpackRoot() / name,
                                                       InstallerModeFromUpdateMode(g_gw_updateMode));
  const int result = extracted ? installer->Update() : kRunFailed;
  if (!installer->RestoreText().empty()) {
    context.log.Write(CAppLog::kNormalLevel, "Restored after a failed roll-back: %s",
                      installer->RestoreText().c_str());
  }
  if (installer->RollBackFailed()) {
    context.log.Write(CAppLog::kNormalLevel, "RollBack fail, error=%d, %s", installer->FailureCode().value(),
                      installer->FailureText().c_str());
  } else if (result == kRunFailed && !installer->FailureText().empty()) {
    context.log.Write(CAppLog::kNormalLevel, "Install fail, error=%d, %s", installer->FailureCode().value(),
                      installer->FailureText().c_str());
  }

  const UpdateOutcome outcome = OutcomeOfUpdate(result);
  if (result != kRunFailed) FillProgress(dialog, context.view);
  dialog.m_bDownloading = false;
  context.view.SetControlText(IDC_STATUS_EDIT, outcome.status);
  g_n_exitCode = outcome.exit_code;
  context.log.Write(CAppLog::kNormalLevel, "%s Application exit(%d)", outcome.status, outcome.exit_code);
  // Runs on this thread with two sc calls of up to 60 s each, so a slow service delays the close
  // by as much.
  if (outcome.restart_service) RestartSwitchService(context.log);

  platform::sleep_ms(kUpdateCloseDelayMs);
  // A std::thread destroyed while joinable ends the program, so this join must come before the
  // return.
  progress.join();
  context.view.PostClose();
  installer.reset();
  return kUpdateThreadExitCode;
}

InitOutcome StartUpdateRun(CFlintpressMFCDlg& dialog, DialogContext& context) {
  // m_updateThread must not be joinable here: assigning over a joinable thread ends the program.
  dialog.m_updateThread = std::thread([&dialog, &context] { UpdateResourcesThread(dialog, context); });
  return InitOutcome{false, 0};
}
