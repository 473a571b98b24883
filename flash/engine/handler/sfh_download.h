// What the download states share with the download job calls and the end
// states.
#pragma once

#include "sfh_record.h"

#include <cstdint>

// Percent of done in total, in thousands above 10,000,000 so that the
// product stays in range; 0 when total is 0.
uint32_t sfh_percent(uint64_t done, uint64_t total);
// Closes the job's raw data file, frees its RAW buffer and leaves the time
// critical section; every end of a download job calls it.
void sfh_download_release(SfhRecord* record);
// "Process time was ..." to the host (kind 3), from the process timer.
void sfh_report_process_time(const SfhRecord* record);
// Whether a job of some channel is in its time-critical section.
bool sfh_time_critical();
