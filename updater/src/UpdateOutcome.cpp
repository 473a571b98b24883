/*
 * Treats both the installed and the nothing-needed result as success; every other value, even an
 * unknown one, falls to failure.
 */
#include "UpdateOutcome.h"

#include "PackageInstaller.h"

UpdateOutcome OutcomeOfUpdate(int run_result) {
  switch (run_result) {
    case kRunInstalled:
      return {"Update resources success ...", 0, true};
    case kRunNothingNeeded:
      return {"No resources needed and exit ...", 0, true};
    default:
      return {"Update resources fail ...", 4, false};
  }
}
