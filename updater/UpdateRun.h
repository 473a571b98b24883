// Where the update run (switch "-disableflzonly") joins the dialog: a worker
// thread writes the matching package out of the resources, installs it into
// the firmware database, reports on the dialog, restarts the switch service
// after a success and closes the dialog.
#pragma once

#include "CFlintpressMFCDlg.h"

constexpr int kUpdateThreadExitCode = 9;
constexpr int kProgressThreadExitCode = 10;
// The status shown and the exit code ask for 5 s before the dialog closes.
constexpr uint32_t kUpdateCloseDelayMs = 5000;
constexpr uint32_t kProgressStepMs = 20;

// Starts the update thread and keeps the dialog open.
InitOutcome StartUpdateRun(CFlintpressMFCDlg& dialog, DialogContext& context);

// The update thread's body; returns the thread's exit code.
int UpdateResourcesThread(CFlintpressMFCDlg& dialog, DialogContext& context);

// The progress thread's body; returns the thread's exit code.
int ThreadRuningProBar(CAppLog& log);
