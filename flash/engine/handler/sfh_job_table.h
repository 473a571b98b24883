// The single-file handler's functions in the job table the exports and the
// multi-file handler call through.
#pragma once

#include "single_file_jobs.h"

SingleFileJobs sfh_job_table();
