/*
 * Turns a done count and its total into a whole percentage for the host.
 */
#include "sfh_progress.h"

#include "core/host_report.h"

#include <algorithm>

namespace {

constexpr uint64_t kLargeTotal = 10000000;

}  // namespace

uint32_t sfh_percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // Past the limit, 12,345,678 of 20,000,000 becomes 12345 * 100 / 20000 = 61.
  const uint64_t percent = total > kLargeTotal ? (done / 1000) * 100 / (total / 1000) : done * 100 / total;
  return static_cast<uint32_t>(std::min<uint64_t>(percent, 100));
}

void sfh_report_progress(uint8_t channel, uint64_t done, uint64_t total) {
  host_report_progress(channel, static_cast<int>(sfh_percent(done, total)));
}
