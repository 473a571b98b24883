/*
 * Fills a table of function entries with the single-file handler's jobs, so that callers reach the
 * handler without naming its functions. Most entries are thin lambdas that pass their arguments on
 * unchanged and turn the unsigned result into the table's int; a few functions are entered
 * directly. Results travel a second way as well: once init has run, a finished job is signalled
 * through signal_done with its result and status text.
 */
#include "sfh_job_table.h"

#include "sfh.h"
#include "sfh_more_jobs.h"

#include "core/channel_status.h"

namespace {

// The job's own outcome goes with the signal: the record may serve another
// job before its waiter runs.
void signal_done(uint8_t channel, uint32_t result) {
  // Reads the status text at the moment of the signal, so the text has to be final before the
  // handler signals.
  single_file_job_done(channel, static_cast<int>(result), channel_status_text(channel));
}

}  // namespace

SingleFileJobs sfh_job_table() {
  SingleFileJobs jobs;
  // Both names must be given and non-empty, or the open is refused; a channel without a separate
  // control port passes the same name twice.
  jobs.open_comm_port = [](uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud,
                           char* status) {
    return static_cast<int>(SFH_open_comm_port(channel, port_name, control_port_name, baud, status));
  };
  jobs.close_comm_port = [](uint8_t channel, char* status) {
    return static_cast<int>(SFH_close_comm_port(channel, status));
  };
  // Has no status text to write to, so the return value is all the caller gets.
  jobs.abort = [](uint8_t channel) { return static_cast<int>(SFH_abort_process(channel)); };
  // The caller's buffer is the job's control-signal record.
  jobs.boot_target = [](uint8_t channel, const char* flash_file, uint8_t* control_signals, uint32_t mode,
                        char* status) {
    // The pointer is kept in the channel's record and not copied, so the buffer must be laid out
    // as SfhControlSignals and outlive the job.
    return static_cast<int>(
        SFH_boot_target(channel, flash_file, reinterpret_cast<SfhControlSignals*>(control_signals), mode, status));
  };
  jobs.download_fls_file = [](uint8_t channel, const char* spec, uint32_t mode, char* status) {
    return static_cast<int>(SFH_download_fls_file(channel, spec, mode, status));
  };
  jobs.download_cust_file = [](uint8_t channel, const char* spec, uint32_t mode, char* status) {
    return static_cast<int>(SFH_download_cust_file(channel, spec, mode, status));
  };
  jobs.download_dffs_file = [](uint8_t channel, const char* spec, uint8_t part, uint32_t mode, char* status) {
    return static_cast<int>(SFH_download_dffs_file(channel, spec, part, mode, status));
  };
  jobs.download_bin_image = [](uint8_t channel, uint32_t start, uint32_t length, uint32_t offset, const char* data,
                               const char* flash_file, uint32_t mode, char* status) {
    return static_cast<int>(SFH_download_bin_image(channel, start, length, offset, data, flash_file, mode, status));
  };
  jobs.erase_image = [](uint8_t channel, uint32_t start, uint32_t length, const char* flash_file, uint32_t mode,
                        char* status) {
    return static_cast<int>(SFH_erase_image(channel, start, length, flash_file, mode, status));
  };
  jobs.upload_bin_image = [](uint8_t channel, uint32_t start_address, uint32_t length, const char* target_file,
                             const char* flash_file, uint32_t mode, char* status) {
    return static_cast<int>(SFH_upload_bin_image(channel, start_address, length, target_file, flash_file, mode, status));
  };
  jobs.get_sw_version_data = [](uint8_t channel, const char* flash_file, uint8_t* data_block, uint8_t* version,
                                uint32_t length, uint32_t mode, char* status) {
    return static_cast<int>(SFH_get_sw_version_data(channel, flash_file, data_block, version, length, mode, status));
  };
  jobs.end_of_process = [](uint8_t channel, uint32_t mode) { return static_cast<int>(SFH_end_of_process(channel, mode)); };
  jobs.force_target_reset = [](uint8_t channel, const uint8_t options[4], uint32_t mode, char* status) {
    return static_cast<int>(SFH_force_target_reset(channel, options, mode, status));
  };
  jobs.out_of_session_comm = [](uint8_t channel, uint32_t action, uint32_t type, uint32_t length, uint32_t parameter,
                                uint8_t* data, uint32_t mode) {
    return static_cast<int>(SFH_out_of_session_comm(channel, action, type, length, parameter, data, mode));
  };
  // Entered without a lambda, as no result needs converting.
  jobs.time_critical = SFH_time_critical;
  jobs.force_boot_components = SFH_force_boot_components;
  jobs.set_nvm_options = SFH_set_nvm_options;
  // Runs before the entries below are set, so those win over anything it puts in the same places.
  sfh_add_more_jobs(jobs);
  jobs.job_status = [](uint8_t channel, char* text) { return static_cast<int>(SFH_get_status(channel, text)); };
  jobs.clock = SFH_clock;
  jobs.all_idle = SFH_all_idle_now;
  // Building the table installs nothing; the signal is connected only when init is called, which
  // has to come before the first job whose end someone waits for.
  jobs.init = [] { SFH_set_job_done_signal(signal_done); };
  jobs.exit = SFH_stop_all;
  return jobs;
}
