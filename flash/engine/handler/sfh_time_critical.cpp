// The time-critical marker: set while a transfer of the target's data runs,
// so that the worker keeps clocking without sleeping between passes.
#include "sfh.h"
#include "sfh_internal.h"

#include "util_log.h"

namespace {
constexpr int kLogModule = 8;
}

void sfh_enter_time_critical(SfhRecord* r) {
  if (r->time_critical) return;
  log_message(kLogModule, 2, "%s:%d: Entering time critical section.\n", __func__, __LINE__);
  r->time_critical = true;
}

void sfh_leave_time_critical(SfhRecord* r) {
  if (!r->time_critical) return;
  log_message(kLogModule, 2, "%s:%d: Exiting time critical section.\n", __func__, __LINE__);
  r->time_critical = false;
}

bool SFH_time_critical() {
  for (uint8_t channel = 1; channel <= kSfhMaxChannel; ++channel) {
    const SfhRecord* r = SFH_record(channel);
    if (r != nullptr && r->time_critical) return true;
  }
  return false;
}
