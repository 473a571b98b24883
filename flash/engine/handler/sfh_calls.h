// The handler's calls besides open, close and boot from a flash file: the
// other boot jobs, the port's control lines, AT mode, and what a host may
// ask of a channel (chip response, library values, progress bars, the
// Prolific reset).
#pragma once

#include "sfh_record.h"

#include <cstdint>

// Boot from the flash file's boot files, the EBL falling back to the first
// region of its first download file.
uint32_t SFH_boot_bin_target(uint8_t channel, const char* path, SfhControlSignals* signals, uint32_t completion,
                             char* status);
// Synchronises with the boot ROM and reads the target information only; the
// next boot of the channel goes on from there.
uint32_t SFH_pre_boot_target(uint8_t channel, uint32_t platform, uint32_t completion, char* status);
// Applies the caller's DTR and RTS modes and reports the input line.
uint32_t SFH_set_get_control_signal(uint8_t channel, SfhControlSignals* signals, uint32_t completion, char* status);

uint32_t SFH_start_AT_mode(uint8_t channel, char* status);
uint32_t SFH_stop_AT_mode(uint8_t channel, char* status);
uint32_t SFH_AT_send(uint8_t channel, const uint8_t* data, uint32_t length, char* status);

// The last target information, length byte first; false when none.
bool SFH_get_chip_response(uint8_t channel, uint8_t* buffer);

enum SfhValueKind : uint32_t {
  SFH_VALUE_EBL_BOOT_MODE = 1,
  SFH_VALUE_EBL_MAJOR = 2,
  SFH_VALUE_EBL_MINOR = 3,
  SFH_VALUE_A = 4,
  SFH_VALUE_B = 5,
  SFH_VALUE_FLASH_ID = 6,
  SFH_VALUE_FLASH_ID_EXTENSION = 7,
};
// 0 with the value, 2 for an unknown channel or kind.
uint32_t SFH_get_value(uint8_t channel, uint32_t kind, uint32_t* value);

// Number of progress bars a download of the spec reports; sizes[] gets the
// size behind each bar (at most 16 entries).
uint32_t SFH_get_nof_progressbars(uint8_t channel, const char* download_spec, uint32_t* sizes);

uint32_t SFH_setup_prolific_reset(uint8_t channel, const char* port_name, uint32_t pin_word, char* status);
