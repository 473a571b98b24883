// Firmhand's native twin: the same run with a headless dialog that prints
// what the window would show.
#include "CAppLog.h"
#include "CFlintpressMFCApp.h"
#include "CFlintpressMFCDlg.h"
#include "HeadlessView.h"
#include "ProcessFrame.h"
#include "ProgramResources.h"
#include "SecuritySettings.h"
#include "platform/process.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path program = platform::module_file_path();
  const std::filesystem::path current = std::filesystem::current_path(error);
  CFlintpressMFCApp app;
  AppFrame frame{CAppLog::Instance(), std::vector<std::string>(argv + 1, argv + argc), current,
                 program.parent_path(), [&current] {
                   HeadlessView view(&std::cout);
                   CAppLog& log = CAppLog::Instance();
                   CFlintpressMFCDlg dialog(DialogContext{log, view, ToolChannel, FindProgramResource,
                                                          LoadSecuritySettings(), [&log] { StartWatchdog(log); },
                                                          current, nullptr});
                   const InitOutcome outcome = dialog.OnInitDialog();
                   std::cout.flush();
                   if (outcome.end_process) std::exit(outcome.exit_code);
                   // The update run closes the dialog when it is done.
                   view.WaitForClose();
                 }};
  return app.InitInstance(frame);
}
