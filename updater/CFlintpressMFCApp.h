// The process frame: one instance at a time, the leftover flasher ended, the
// log set up, the switches read, the dialog run, the module logs moved.
#pragma once

#include "CAppLog.h"
#include "platform/named_mutex.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

constexpr const char* kInstanceMutexName = "CFlintpressMFCApp";

struct AppFrame {
  CAppLog& log;
  std::vector<std::string> arguments;  // after the program name
  // In the system's own form, as every path of the run.
  std::filesystem::path current_folder;  // where Enable-Log.ini and the log lie
  std::filesystem::path program_folder;  // where the module's logs lie
  // Runs the main dialog; the staging run ends the process inside it.
  std::function<void()> run_dialog;
  std::string instance_name = kInstanceMutexName;
};

class CFlintpressMFCApp {
 public:
  // The exit code of the process. A second instance ends with 0 at once,
  // without log or window.
  int InitInstance(AppFrame& frame);

 private:
  platform::NamedMutex instance_;  // held until the process ends
};
