// What the update thread shows and does after a run of the package installer:
// the status line, the process exit code, and whether the firmware-switch
// service is restarted.
#pragma once

// Status line while the run goes on.
constexpr const char* kUpdatingStatus = "Updating resources, please wait ...";

struct UpdateOutcome {
  const char* status;
  int exit_code;
  bool restart_service;
};

// The outcome of a RunResult of CPackageInstaller::Update.
UpdateOutcome OutcomeOfUpdate(int run_result);
