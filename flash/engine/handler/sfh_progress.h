// The job's progress in percent, as the host sees it.
#pragma once

#include <cstdint>

// done * 100 / total, scaled down first for totals above 10,000,000; 0 for
// a total of 0; clamped to 0..100.
uint32_t sfh_percent(uint64_t done, uint64_t total);
// The percentage to the host, only when it changed.
void sfh_report_progress(uint8_t channel, uint64_t done, uint64_t total);
