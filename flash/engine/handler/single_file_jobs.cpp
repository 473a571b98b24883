/*
 * Holds one job table for the whole process, which the install functions replace as a whole and
 * callers read by reference, and one receiver to which job outcomes are passed on.
 */
#include "single_file_jobs.h"

#include "core/texts.h"
#include "sfh_job_table.h"

#include <cstdio>

namespace {

SingleFileJobs& table() {
  // Built at the first call, so it is ready even for code that runs during static initialisation.
  static SingleFileJobs jobs = sfh_job_table();
  return jobs;
}

}  // namespace

void single_file_jobs_install(const SingleFileJobs& jobs) { table() = jobs; }

void single_file_jobs_install_handler() { table() = sfh_job_table(); }

const SingleFileJobs& single_file_jobs() { return table(); }

int single_file_jobs_missing(const char* operation, char* status) {
  if (status != nullptr) std::snprintf(status, 500, "%s", text_format(TEXT_TABLE_LAYER, 0, operation));
  return 2;
}

namespace {

void (*g_done_receiver)(uint8_t channel, int result, const char* text) = nullptr;

}  // namespace

void single_file_job_done(uint8_t channel, int result, const char* text) {
  if (g_done_receiver != nullptr) g_done_receiver(channel, result, text);
}

void single_file_jobs_set_done_receiver(void (*receiver)(uint8_t channel, int result, const char* text)) {
  g_done_receiver = receiver;
}
