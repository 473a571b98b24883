// The main dialog's run: every decision is taken in its initialisation. It
// finds the module, proves the channel, tells the hardware kind and either
// stages the matching package (and the process ends) or hands over to the
// update run.
#pragma once

#include "CAppLog.h"
#include "DialogInfo.h"
#include "DialogView.h"
#include "FirmwarePaths.h"
#include "MbimAt.h"
#include "ProgramResources.h"
#include "SecuritySettings.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// What the initialisation asks of its frame.
struct InitOutcome {
  bool end_process = false;
  int exit_code = 0;
};

constexpr int kExitNoDevice = 3;
constexpr int kExitFailure = 4;
constexpr int kExitChannelOrHardware = 100;

// What the run works with; the program fills it with the real pieces.
struct DialogContext {
  CAppLog& log;
  DialogView& view;
  ChannelSource channels;
  ResourceSource resources;
  SecuritySettings security;
  std::function<void()> start_watchdog;
  std::filesystem::path current_folder;  // where "packageInfo.ini" lies
  // The database and unpack folders of the update run; null: the process's own.
  const CFirmwarePaths* firmware_paths;
};

class CFlintpressMFCDlg {
 public:
  explicit CFlintpressMFCDlg(DialogContext context);
  // Waits for the update run's thread: it ends right after asking to close.
  ~CFlintpressMFCDlg();
  CFlintpressMFCDlg(const CFlintpressMFCDlg&) = delete;
  CFlintpressMFCDlg& operator=(const CFlintpressMFCDlg&) = delete;

  InitOutcome OnInitDialog();

  int m_nDeviceMode = 0;
  int m_nHardwareKind = 0;
  std::string m_szDriverTempDir;
  DialogTexts m_texts;
  // Set until the update run is done; closing asks first while it is set.
  std::atomic<bool> m_bDownloading{true};
  std::atomic<int> m_nProgressStep{0};
  std::thread m_updateThread;

 private:
  InitOutcome Fail(const char* text, int exit_code);
  bool FindDriverTempDir();
  InitOutcome StagingRun();

  DialogContext context_;
};
