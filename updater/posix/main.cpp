// Firmhand's native twin: the same run with a headless dialog that prints
// what the window would show.
#include "CAppLog.h"
#include "CFlintpressMFCApp.h"
#include "CFlasherRoad.h"
#include "CFlintpressMFCDlg.h"
#include "HeadlessRoadWindow.h"
#include "HeadlessView.h"
#include "ProcessFrame.h"
#include "ProgramResources.h"
#include "SecuritySettings.h"
#include "platform/process.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

// Collects the arguments after the program name, the starting folder and the program's folder in
// an AppFrame, and returns what InitInstance makes of it. The frame's last member is a callback
// that builds the view, the dialog and the flasher road, runs OnInitDialog and then waits until
// the view is closed.
int main(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path program = platform::module_file_path();
  // With an error code given, a failure yields an empty path instead of an exception.
  const std::filesystem::path current = std::filesystem::current_path(error);
  CFlintpressMFCApp app;
  AppFrame frame{CAppLog::Instance(), std::vector<std::string>(argv + 1, argv + argc), current,
                 program.parent_path(), [&current] {
                   HeadlessView view(&std::cout);
                   CAppLog& log = CAppLog::Instance();
                   CFlintpressMFCDlg dialog(DialogContext{log, view, ToolChannel, FindProgramResource,
                                                          LoadSecuritySettings(), [&log] { StartWatchdog(log); },
                                                          current, nullptr});
                   // The driver-install and flasher road: handlers only, nothing posts to it.
                   HeadlessRoadWindow road_window(&std::cout);
                   // The road reads the driver folder and package version from the dialog at each
                   // call, so values set after this point are seen.
                   CFlasherRoad road(RoadContext{
                       log, view, road_window, ToolChannel,
                       [&dialog] { return std::filesystem::path(dialog.m_szDriverTempDir); },
                       [&dialog] { return dialog.m_texts.package_version; }, [](int code) { std::_Exit(code); },
                       DefaultDriverPackageFolder()});
                   road_window.SetHandler([&road](unsigned message, uintptr_t wparam, intptr_t lparam) {
                     road.OnMessage(message, wparam, lparam);
                   });
                   const InitOutcome outcome = dialog.OnInitDialog();
                   std::cout.flush();
                   // std::exit does not destroy the locals of this callback, so the dialog and
                   // road destructors do not run here.
                   if (outcome.end_process) std::exit(outcome.exit_code);
                   // The update run closes the dialog when it is done.
                   view.WaitForClose();
                   road_window.WaitForIdle();
                   // The handler refers to road, which is destroyed before road_window.
                   road_window.SetHandler(nullptr);
                 }};
  return app.InitInstance(frame);
}
