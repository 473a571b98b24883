// What the handler's files share among themselves: record bookkeeping,
// failing, reports and the request pattern of the states.
#pragma once

#include "sfh_record.h"

#include <cstdint>

void sfh_log_no_status(const char* operation);
// Writes a job call's refusal text (at most the status size).
void sfh_set_status(char* status, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The checks every job call starts with: a status text to write to, a known
// channel, no job running; then the channel's status text and flags start
// afresh. Null with the reason in status (or only logged without one).
SfhRecord* sfh_begin_job(uint8_t channel, const char* operation, char* status);
void sfh_remove_record(uint8_t channel);
// Back to a fresh record; port names, rate and forced components stay.
void sfh_reinitialise(SfhRecord* record);
void sfh_signal_job_done(const SfhRecord* record);
// Drops the channel's job (abort, close). A job still running ends as a
// failed one does: its first failure, or why it was dropped, as its status
// text, reported to the host and handed to the caller waiting for it.
void sfh_drop_job(SfhRecord* record, const char* why);

// Keeps text as the status text while it is empty, result 2, error end.
void sfh_fail(SfhRecord* record, const char* text);
// The same, logged under the state's name.
void sfh_fail_under(SfhRecord* record, const char* state_name, const char* text);
// A text to the host callback, when there is one.
void sfh_report(uint8_t channel, uint32_t kind, const char* text);
// Request of type with data, answer of answer_length bytes into the reply
// buffer, then state 1 with next. Fails under state_name.
void sfh_request(SfhRecord* record, uint16_t type, const uint8_t* data, uint32_t length, uint32_t answer_length,
                 uint32_t next, const char* state_name);

// The lower layers' callbacks.
void sfh_on_transfer_done(uint8_t channel, bool failed, const char* text);
void sfh_on_boot_progress(uint8_t channel, uint32_t kind);
// The caller's DTR and RTS modes onto the port, the input line back.
void sfh_apply_control_signals(SfhRecord* record, bool synchronising);
// Comm jobs the handler runs itself; both set the comm-done flag on success.
void sfh_on_comm_receive_done(uint8_t channel, uint32_t count);
void sfh_on_comm_transmit_done(uint8_t channel);
// Writes the package's "psi_ram.fls" and "ebl.fls" into the channel's own
// temporary folder and marks the job for the file-request exchange; false
// with the reason in status.
bool sfh_prepare_package_boot(SfhRecord* record, const char* package, char* status);
// Every boot start decides its road afresh: no file-request mark of an
// earlier package boot is left.
void sfh_clear_package_boot(SfhRecord* record);

// The comm rate for the boot (pre-boot, platform 14, the flash file's rate).
uint32_t sfh_boot_baud(const SfhRecord* record);
// Gives the boot sequence its rate and starts it; false on failure.
bool sfh_start_boot(SfhRecord* record);

// The job's timers and the time-critical marker the worker reads.
void sfh_stop_process_timer(SfhRecord* record);
// "Process time was ..." to the host (kind 3), up to the timer's stop.
void sfh_report_process_time(const SfhRecord* record);
// Stops the boot timer: reports "Total time was ..." (kind 3).
void sfh_report_total_time(SfhRecord* record);
void sfh_enter_time_critical(SfhRecord* record);
void sfh_leave_time_critical(SfhRecord* record);
// Closes the file behind the job's current region and frees what the job
// owns; both end states do this.
void sfh_release_job(SfhRecord* record);
