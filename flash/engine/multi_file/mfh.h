// The multi-file handler: the list of open channels around the single-file
// handler, its share of the worker's idle decision, and the queries that only
// read a flash file through the access layer. Everything here runs under the
// API lock.
#pragma once

#include "FlsFile.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMfhNameSize = 300;

// Empties the list and the NVM tables; the idle flag starts set.
void MFH_init();
void MFH_exit();

// Answers whether the channel was added. A refusal leaves its text in status.
bool MFH_add_channel(uint8_t channel, char* status);
// False when the channel is not listed.
bool MFH_remove_channel(uint8_t channel);
bool MFH_has_channel(uint8_t channel);
int MFH_channel_count();

// Around the single-file handler: 0 done, 2 refused (status says why).
int MFH_open_comm_port(uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud_rate,
                       char* status);
int MFH_close_comm_port(uint8_t channel, char* status);

// One step per worker pass, one channel in turn.
void MFH_clock();
bool MFH_idle_flag();
void MFH_clear_idle_flag();
// From the channels' current job states, not the last round.
bool MFH_all_idle_now();

// Queries: 0 answered, 2 failed. Out values are required.
int MFH_get_nof_items(const char* flash_file, uint32_t* count);
int MFH_get_memory_class(const char* flash_file, uint32_t index, uint32_t* memory_class);
// name: kMfhNameSize bytes; a name that does not fit fails.
int MFH_get_filename(const char* flash_file, uint32_t index, char* name);
int MFH_get_filesize(const char* flash_file, uint32_t index, uint32_t* size);
int MFH_get_checksum(const char* flash_file, uint32_t index, uint32_t* checksum);
int MFH_get_flash_technology(const char* flash_file, uint32_t* technology);
int MFH_get_hw_platform(const char* flash_file, uint32_t* platform);
int MFH_get_sw_option(const char* flash_file, uint32_t index, uint32_t option, uint32_t* value);
int MFH_get_nof_nvm_options(const char* flash_file, uint32_t* count);
int MFH_get_nvm_option(const char* flash_file, uint32_t index, uint32_t* tag);
int MFH_set_nvm_option(const char* flash_file, uint32_t index, uint8_t select);
// The selection table by tag number (1 selected).
const uint8_t* MFH_nvm_selection();
// Library values of a file: codes 0 (checksum of a download spec), 9 (size
// of the boot data) and 10 (offset of the "zip" entry).
int MFH_get_file_value(uint32_t code, const char* file_name, uint32_t* value);
int MFH_get_sys_version(const char* flash_file, qorv::fls::SystemVersionLabelType* labels);

// The flashless NVM option: folder (at most 512 characters; null clears it)
// and flags for the injection, kept in the core for the boot sequence. While
// a folder is set the NVM count answers 0 unread.
void MFH_set_flashless_option(const char* nvm_folder, uint32_t flags);
