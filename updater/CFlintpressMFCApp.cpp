/*
 * Carries one run from the instance check to the exit code, each step relying on earlier ones: the
 * log gets its path before Open, and the switches are read before the mode test and the dialog use
 * them.
 */
#include "CFlintpressMFCApp.h"

#include "AppSettings.h"
#include "ProcessFrame.h"

int CFlintpressMFCApp::InitInstance(AppFrame& frame) {
  bool existed = false;
  if (instance_.create(frame.instance_name, existed) && existed) {
    instance_.close();
    return 0;
  }
  TerminateFirstProcess("DialforgeCMD.exe");
  g_b_flzOnly = true;

  std::error_code error;
  const bool logging = std::filesystem::exists(frame.current_folder / "Enable-Log.ini", error);
  frame.log.SetPath(frame.current_folder / "K270_Firmhand.log");
  frame.log.Open(logging);

  ReadSwitches(frame.arguments);
  frame.log.Write(CAppLog::kNormalLevel, "g_b_disableDevice=%s , g_b_disConnect=%s , g_gw_updateMode=%d,",
                  g_b_disableDevice ? "true" : "false", g_b_disConnect ? "true" : "false", g_gw_updateMode);
  // Mode 1 stops only a staging run: with "-disableflzonly" the dialog runs even under
  // "-updatemode=no".
  if (g_b_flzOnly && g_gw_updateMode == kUpdateModeNo) {
    frame.log.Write(CAppLog::kNormalLevel, "User choose option NO, do nothing and exit with 0.");
    return 0;
  }
  frame.run_dialog();
  MoveModuleLogs(frame.program_folder);
  return g_n_exitCode;
}
