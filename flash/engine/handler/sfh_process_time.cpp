// The process time of a job as the host reads it, and the time-critical
// marker the worker checks before it sleeps.
#include "sfh.h"
#include "sfh_download.h"
#include "sfh_internal.h"

#include "host_report.h"

#include "platform/clock.h"

#include <cstdio>

void sfh_report_process_time(const SfhRecord* r) {
  const uint64_t t = platform::now_ms() - r->process_started_ms;
  char text[80];
  if (t < 3000) {
    std::snprintf(text, sizeof text, "Process time was %d msec.\n", static_cast<int>(t));
  } else if (t / 60000 > 0) {
    std::snprintf(text, sizeof text, "Process time was %d min %d sec.\n", static_cast<int>(t / 60000),
                  static_cast<int>(t / 1000 % 60));
  } else {
    char seconds[24];
    std::snprintf(seconds, sizeof seconds, "%i.%i", static_cast<int>(t / 1000), static_cast<int>(t / 100 % 10));
    std::snprintf(text, sizeof text, "Process time was %s sec.\n", seconds);
  }
  sfh_report(r->channel, HOST_INFO, text);
}

bool sfh_time_critical() {
  for (uint8_t channel = 1; channel <= kSfhMaxChannel; ++channel) {
    const SfhRecord* r = SFH_record(channel);
    if (r != nullptr && r->download.time_critical) return true;
  }
  return false;
}
