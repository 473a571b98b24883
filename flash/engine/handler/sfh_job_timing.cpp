// The job's process and boot timers with their reports to the host, and the
// time-critical marker the worker reads to stay awake.
#include "sfh.h"
#include "sfh_internal.h"

#include "core/host_report.h"
#include "core/texts.h"
#include "util_log.h"

#include "platform/clock.h"

#include <cstdio>

namespace {

constexpr int kLogModule = 8;

enum TimeText : int {
  PROCESS_MIN_SEC = 67,
  PROCESS_SEC = 84,
  PROCESS_MSEC = 85,
  TOTAL_MIN_SEC = 97,
  TOTAL_SEC = 98,
  TOTAL_MSEC = 99,
};

// A stop from before the timer's last start belongs to an earlier job.
uint64_t elapsed(uint64_t started, uint64_t stopped) {
  const uint64_t end = stopped >= started ? stopped : platform::now_ms();
  return end > started ? end - started : 0;
}

// Below 3 s in milliseconds, below a minute in seconds and tenths, else
// minutes and seconds.
void report_time(uint8_t channel, uint64_t ms, int min_sec, int sec, int msec) {
  const int t = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
  const char* text = nullptr;
  if (t < 3000) {
    text = text_format(TEXT_TABLE_INFO, msec, t);
  } else if (t / 60000 > 0) {
    text = text_format(TEXT_TABLE_INFO, min_sec, t / 60000, (t / 1000) % 60);
  } else {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%i.%i", t / 1000, (t % 1000) / 100);
    text = text_format(TEXT_TABLE_INFO, sec, seconds);
  }
  sfh_report(channel, HOST_INFO, text);
}

}  // namespace

void sfh_stop_process_timer(SfhRecord* r) {
  if (r->process_stopped_ms < r->process_started_ms) r->process_stopped_ms = platform::now_ms();
}

void sfh_report_process_time(const SfhRecord* r) {
  report_time(r->channel, elapsed(r->process_started_ms, r->process_stopped_ms), PROCESS_MIN_SEC, PROCESS_SEC,
              PROCESS_MSEC);
}

void sfh_report_total_time(SfhRecord* r) {
  report_time(r->channel, elapsed(r->boot_started_ms, 0), TOTAL_MIN_SEC, TOTAL_SEC, TOTAL_MSEC);
}

void sfh_enter_time_critical(SfhRecord* r) {
  log_message(kLogModule, 2, "%s:%d: Entering time critical section.\n", __func__, __LINE__);
  r->time_critical = true;
}

void sfh_leave_time_critical(SfhRecord* r) {
  log_message(kLogModule, 2, "%s:%d: Exiting time critical section.\n", __func__, __LINE__);
  r->time_critical = false;
}

bool SFH_time_critical() {
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) {
    const SfhRecord* r = SFH_record(channel);
    if (r != nullptr && r->time_critical) return true;
  }
  return false;
}
