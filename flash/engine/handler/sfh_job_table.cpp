#include "sfh_job_table.h"

#include "sfh.h"

namespace {

void signal_done(uint8_t channel, uint32_t) { single_file_job_done(channel); }

}  // namespace

SingleFileJobs sfh_job_table() {
  SingleFileJobs jobs;
  jobs.open_comm_port = [](uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud,
                           char* status) {
    return static_cast<int>(SFH_open_comm_port(channel, port_name, control_port_name, baud, status));
  };
  jobs.close_comm_port = [](uint8_t channel, char* status) {
    return static_cast<int>(SFH_close_comm_port(channel, status));
  };
  jobs.abort = [](uint8_t channel) { return static_cast<int>(SFH_abort_process(channel)); };
  // The caller's buffer is the job's control-signal record.
  jobs.boot_target = [](uint8_t channel, const char* flash_file, uint8_t* control_signals, uint32_t mode,
                        char* status) {
    return static_cast<int>(
        SFH_boot_target(channel, flash_file, reinterpret_cast<SfhControlSignals*>(control_signals), mode, status));
  };
  jobs.force_boot_components = SFH_force_boot_components;
  jobs.job_status = [](uint8_t channel, char* text) { return static_cast<int>(SFH_get_status(channel, text)); };
  // The engine pass clocks the handler itself; the table's clock stays for
  // handlers set over this one.
  jobs.all_idle = SFH_all_idle;
  jobs.time_critical = SFH_time_critical;
  jobs.init = [] { SFH_set_job_done_signal(signal_done); };
  jobs.exit = SFH_stop_all;
  return jobs;
}
