// Where the update run (switch "-disableflzonly") joins the dialog: given
// the dialog's findings it either keeps the dialog open while it works or
// tells the frame to end the process.
#pragma once

#include "CFlintpressMFCDlg.h"

InitOutcome StartUpdateRun(CFlintpressMFCDlg& dialog, DialogContext& context);
