// The handler's timing and progress reports to the host: the process time
// and total time of a job, and the job's progress in percent.
#pragma once

#include "sfh_record.h"

#include <cstdint>
#include <string>

// "Process time was ..." (or "Total time was ...") for a time in
// milliseconds: below 3 s in msec, below a minute in seconds and tenths,
// else in minutes and seconds.
std::string sfh_time_text(uint64_t ms, bool total);
// The time since the record's process timer started, as an information line.
void sfh_report_process_time(const SfhRecord* record);
void sfh_report_total_time(uint8_t channel, uint64_t ms);

// done * 100 / total, scaled down first for totals above 10,000,000 so the
// product stays in range; 0 for a total of 0; clamped to 0..100.
uint32_t sfh_percent(uint64_t done, uint64_t total);
// The percentage to the host, only when it changed.
void sfh_report_progress(uint8_t channel, uint64_t done, uint64_t total);
