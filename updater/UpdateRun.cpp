#include "UpdateRun.h"

#include "DialogIds.h"

// This build stages only; an update run that cannot start is a failed run,
// never a silent success or a hidden window left open.
InitOutcome StartUpdateRun(CFlintpressMFCDlg&, DialogContext& context) {
  context.log.Write(CAppLog::kNormalLevel, "Update run not available, Application exit(%d)", kExitFailure);
  context.view.SetControlText(IDC_STATUS_EDIT, "Update resources fail ...");
  return InitOutcome{true, kExitFailure};
}
