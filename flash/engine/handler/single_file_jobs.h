// The single-file handler's face: its job API as the engine pass, the exports
// and the multi-file handler call it. The table starts with the handler's functions; a job the
// table has no function for is refused with "Function %s is not yet
// implemented." naming the operation, so no export reports a job that never
// ran.
//
// Job calls answer 0 (done, or started in completion mode 1), 1 (started in
// mode 2: wait for the channel's done signal) or 2 (refused, the reason in
// status). They run under the API lock and only set the job up.
#pragma once

#include <cstdint>

struct SingleFileJobs {
  int (*open_comm_port)(uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud_rate,
                        char* status) = nullptr;
  int (*close_comm_port)(uint8_t channel, char* status) = nullptr;
  int (*abort)(uint8_t channel) = nullptr;
  int (*boot_target)(uint8_t channel, const char* flash_file, uint8_t* control_signals, uint32_t mode,
                     char* status) = nullptr;
  int (*boot_bin_target)(uint8_t channel, const char* boot_data, uint8_t* control_signals, uint32_t mode,
                         char* status) = nullptr;
  int (*pre_boot_target)(uint8_t channel, uint32_t platform_code, uint32_t mode, char* status) = nullptr;
  int (*set_get_control_signal)(uint8_t channel, uint8_t* control_signals, uint32_t mode, char* status) = nullptr;
  int (*download_fls_file)(uint8_t channel, const char* download_spec, uint32_t mode, char* status) = nullptr;
  int (*download_cust_file)(uint8_t channel, const char* download_spec, uint32_t mode, char* status) = nullptr;
  int (*download_dffs_file)(uint8_t channel, const char* download_spec, uint8_t part, uint32_t mode,
                            char* status) = nullptr;
  int (*download_bin_image)(uint8_t channel, uint32_t start_address, uint32_t length, uint32_t offset,
                            const char* data_file, const char* flash_file, uint32_t mode, char* status) = nullptr;
  int (*erase_image)(uint8_t channel, uint32_t start_address, uint32_t length, const char* flash_file,
                     uint32_t mode, char* status) = nullptr;
  int (*upload_bin_image)(uint8_t channel, uint32_t start_address, uint32_t length, const char* target_file,
                          const char* flash_file, uint32_t mode, char* status) = nullptr;
  int (*get_sw_version_data)(uint8_t channel, const char* flash_file, uint8_t* data_block, uint8_t* version,
                             uint32_t length, uint32_t mode, char* status) = nullptr;
  int (*end_of_process)(uint8_t channel, uint32_t mode) = nullptr;
  int (*force_target_reset)(uint8_t channel, const uint8_t reset_options[4], uint32_t mode, char* status) = nullptr;
  int (*out_of_session_comm)(uint8_t channel, uint32_t action, uint32_t type, uint32_t length, uint32_t parameter,
                             uint8_t* data, uint32_t mode) = nullptr;
  int (*start_AT_mode)(uint8_t channel, char* status) = nullptr;
  int (*stop_AT_mode)(uint8_t channel, char* status) = nullptr;
  int (*AT_send)(uint8_t channel, const uint8_t* data, uint16_t length, char* status) = nullptr;
  bool (*force_boot_components)(uint8_t channel, const char* psi_file, const char* ebl_file) = nullptr;
  int (*setup_prolific_reset)(uint8_t channel, const char* port_name, uint32_t gpio_mask, char* status) = nullptr;
  // The chip response (length byte first); false when none.
  bool (*get_chip_response)(uint8_t channel, uint8_t* buffer) = nullptr;
  // The channel's final result and status text (500 bytes); 2 with
  // "Channel %d is not in use." for a channel it does not know.
  int (*job_status)(uint8_t channel, char* text) = nullptr;
  int (*nof_progressbars)(uint8_t channel, const char* download_spec, uint32_t* count) = nullptr;
  // Library values 1 to 8 of a channel (EBL boot mode, versions, flash id...).
  int (*get_value)(uint32_t code, uint32_t* value, const char* argument) = nullptr;
  // The NVM option list a code download hands the loader (length 0 clears
  // it): the multi-file handler's selection table by tag number.
  void (*set_nvm_options)(uint32_t length, const uint8_t* data) = nullptr;
  // One step per worker pass (the engine pass calls it; a table without a
  // handler steps nothing); whether every channel is idle right now.
  void (*clock)() = [] {};
  bool (*all_idle)() = nullptr;
  bool (*time_critical)() = nullptr;
  // Start-up and shut-down of the handler's records.
  void (*init)() = nullptr;
  void (*exit)() = nullptr;
};

// Replaces the whole table (a default table takes the handler away).
void single_file_jobs_install(const SingleFileJobs& jobs);
// Puts the handler's own functions back.
void single_file_jobs_install_handler();
const SingleFileJobs& single_file_jobs();

// Writes the refusal of a job call that has no handler yet into status
// (when given) and answers 2.
int single_file_jobs_missing(const char* operation, char* status);

// Called by the handler when a job started in completion mode 2 ends, is
// aborted or loses its channel: hands the caller waiting for that channel
// the job's result (0 or 2) and status text. A handler's abort and close
// end a running job this way (result 2), so no caller waits for a job that
// is gone.
void single_file_job_done(uint8_t channel, int result, const char* text);
// The library's receiver of those outcomes.
void single_file_jobs_set_done_receiver(void (*receiver)(uint8_t channel, int result, const char* text));
