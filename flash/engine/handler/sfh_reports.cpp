/*
 * Turns elapsed milliseconds and byte counts into lines and percentages for the host. Both time
 * reports go through sfh_time_text, and progress goes through sfh_percent. No state is kept here:
 * the process time is measured from the start mark in the record.
 */
#include "sfh_reports.h"

#include "sfh_internal.h"

#include "host_report.h"
#include "texts.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdio>

namespace {

enum InfoText : int {
  TEXT_PROCESS_MIN_SEC = 67,
  TEXT_PROCESS_SEC = 84,
  TEXT_PROCESS_MSEC = 85,
  TEXT_TOTAL_MIN_SEC = 97,
  TEXT_TOTAL_SEC = 98,
  TEXT_TOTAL_MSEC = 99,
};

constexpr uint64_t kMsecLimit = 3000;
constexpr uint64_t kLargeTotal = 10000000;

}  // namespace

std::string sfh_time_text(uint64_t ms, bool total) {
  // Larger values are clamped, not wrapped, so the longest time shown is 71582 minutes 47 seconds.
  const uint32_t t = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
  if (t < kMsecLimit) return text_format(TEXT_TABLE_INFO, total ? TEXT_TOTAL_MSEC : TEXT_PROCESS_MSEC, t);
  const uint32_t minutes = t / 60000;
  if (minutes > 0) {
    return text_format(TEXT_TABLE_INFO, total ? TEXT_TOTAL_MIN_SEC : TEXT_PROCESS_MIN_SEC, minutes,
                       (t / 1000) % 60);
  }
  char seconds[32];
  // Tenths are cut, not rounded: 59,999 ms gives "59.9".
  std::snprintf(seconds, sizeof seconds, "%i.%i", static_cast<int>(t / 1000), static_cast<int>((t % 1000) / 100));
  return text_format(TEXT_TABLE_INFO, total ? TEXT_TOTAL_SEC : TEXT_PROCESS_SEC, seconds);
}

void sfh_report_process_time(const SfhRecord* r) {
  const uint64_t now = platform::now_ms();
  // A clock that stepped back gives 0 instead of a huge unsigned difference.
  const uint64_t elapsed = now > r->process_started_ms ? now - r->process_started_ms : 0;
  sfh_report(r->channel, HOST_INFO, sfh_time_text(elapsed, false).c_str());
}

void sfh_report_total_time(uint8_t channel, uint64_t ms) {
  sfh_report(channel, HOST_INFO, sfh_time_text(ms, true).c_str());
}

uint32_t sfh_percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // With 5,000,000 of 20,000,000 this is 5000 * 100 / 20000 = 25; total / 1000 cannot be 0 in this
  // branch.
  const uint64_t percent = total > kLargeTotal ? (done / 1000) * 100 / (total / 1000) : done * 100 / total;
  return static_cast<uint32_t>(std::min<uint64_t>(percent, 100));
}

void sfh_report_progress(uint8_t channel, uint64_t done, uint64_t total) {
  host_report_progress(channel, static_cast<int>(sfh_percent(done, total)));
}
