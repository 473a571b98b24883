// The single-file handler: one job at a time per channel (boot the target,
// and the jobs that follow it). The job calls only set up the channel's
// record; the worker's clock runs the job's states, one step per pass.
#pragma once

#include "sfh_record.h"

#include <cstdint>

// Job calls answer 0 (accepted in callback mode, or done), 1 (started in
// event mode) or 2 (failed, the reason in status, 500 characters).
constexpr uint32_t kSfhAccepted = 0;
constexpr uint32_t kSfhStartedEvent = 1;
constexpr uint32_t kSfhFailed = 2;

uint32_t SFH_open_comm_port(uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud,
                            char* status);
// 1 when the channel's record was created, 0 otherwise.
uint32_t SFH_add_channel(uint8_t channel, char* status);
uint32_t SFH_close_comm_port(uint8_t channel, char* status);
// Drops the channel's job: the lower layers back to idle, the record
// re-initialised (port names and rates stay). 2 for an unknown channel.
uint32_t SFH_abort_process(uint8_t channel);
uint32_t SFH_boot_target(uint8_t channel, const char* path, SfhControlSignals* signals, uint32_t completion,
                         char* status);
// Download jobs: one download file of a flash file ("|<index>|<path>"), a
// file-system part (1 static, 2 dynamic, 4 any), a raw data image (length 0:
// the file from offset on; flash file optional) and an erase (length 0: from
// the system size to the end of the flash).
uint32_t SFH_download_fls_file(uint8_t channel, const char* spec, uint32_t completion, char* status);
uint32_t SFH_download_cust_file(uint8_t channel, const char* spec, uint32_t completion, char* status);
uint32_t SFH_download_dffs_file(uint8_t channel, const char* spec, uint8_t part, uint32_t completion, char* status);
uint32_t SFH_download_bin_image(uint8_t channel, uint32_t start_address, uint32_t length, uint32_t offset,
                                const char* data_file, const char* flash_file, uint32_t completion, char* status);
uint32_t SFH_erase_image(uint8_t channel, uint32_t start_address, uint32_t length, const char* flash_file,
                         uint32_t completion, char* status);
// The NVM option list a code download hands the loader (null clears it).
void SFH_set_nvm_options(uint32_t length, const uint8_t* data);
// Reads length bytes from start_address into target_file.
uint32_t SFH_upload_bin_image(uint8_t channel, uint32_t start_address, uint32_t length, const char* target_file,
                              const char* flash_file, uint32_t completion, char* status);
// Copies the flash file's data block (when data_block is given) and reads
// length bytes at its software version location into version.
uint32_t SFH_get_sw_version_data(uint8_t channel, const char* flash_file, uint8_t* data_block, uint8_t* version,
                                 uint32_t length, uint32_t completion, char* status);
uint32_t SFH_end_of_process(uint8_t channel, uint32_t completion);
uint32_t SFH_force_target_reset(uint8_t channel, const uint8_t options[4], uint32_t completion, char* status);
// The caller's data stays the caller's: written from, or read into (a read
// of length 0 gets the control's uint32 answer in its first word).
uint32_t SFH_out_of_session_comm(uint8_t channel, uint32_t action, uint32_t type, uint32_t length, uint32_t parameter,
                                 uint8_t* data, uint32_t completion);
// Some channel runs an upload, a download or a file-request boot.
bool SFH_time_critical();
// The job's state back to idle (the first step of SFH_reset_layers); the record
// keeps its result and settings.
uint32_t SFH_reset_channel(uint8_t channel);
// Returns the channel's handler record, boot sequence and its transfer,
// protocol and comm layers to idle: at the end of every job and after any
// failure. Top down, so no lower layer's callback reaches a layer already
// reset. The job's files and pending callbacks are dropped; the port stays
// open and the channel's settings (frame kind, package size, buffers) stay.
// Layers without a record for the channel are left alone.
void SFH_reset_layers(uint8_t channel);
// Forced PSI and EBL components (null clears); false for an unknown channel.
bool SFH_force_boot_components(uint8_t channel, const char* psi_path, const char* ebl_path);
// The status text of the channel's job and its result.
uint32_t SFH_get_status(uint8_t channel, char* text);
// Keeps the text only while the status text is empty.
void SFH_set_status_text(uint8_t channel, const char* text);

// Called at the end of a job started in event mode (the exports wait on it).
typedef void (*SfhJobDone)(uint8_t channel, uint32_t result);
void SFH_set_job_done_signal(SfhJobDone signal);

// The worker's clock: one step of the cursor's job, then the next record.
void SFH_clock();
// Every record was idle over the last cycle (or there is none).
bool SFH_all_idle();
// Every record is idle now (or there is none): what the worker sleeps on, so
// a job started on a record already counted idle in this cycle is not missed.
bool SFH_all_idle_now();
// One step of one record's job.
void clock_the_machine(SfhRecord* record);

SfhRecord* SFH_record(uint8_t channel);
// Removes every record (library unload and tests).
void SFH_stop_all();
