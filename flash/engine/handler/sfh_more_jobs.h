// The job table's entries for the boot jobs besides the flash-file boot,
// the control lines, AT mode and the channel queries.
#pragma once

#include "single_file_jobs.h"

void sfh_add_more_jobs(SingleFileJobs& jobs);
