// The target boot sequence: from a target in its boot ROM to a running EBL.
// Sync and target information, PSI load, RPSI commands, EBL load and the
// EBL's information record, in raw bytes over the comm layer, one state
// machine per channel, clocked in the engine pass.
#pragma once

#include "boot_wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct BootParameters {
  uint32_t platform = 0;
  uint32_t flash_technology = 0;
  const uint8_t* psi = nullptr;
  uint32_t psi_length = 0;
  const uint8_t* ebl = nullptr;
  uint32_t ebl_length = 0;
  uint32_t ebl_memory_class = 0;
  // The channel's port and control port; a serial boot switches to the
  // control port when they differ.
  const char* port_name = "";
  const char* control_port_name = "";
  // Meet the boot ROM and read the target information only; the channel's
  // next boot goes on from there.
  bool pre_boot = false;
  // The caller's boot file path (size bytes); an NVM injection puts the
  // injected copy's path here.
  char* boot_file = nullptr;
  size_t boot_file_size = 0;
  // The EBL asks for its files itself: the boot ends after its checksum.
  bool file_request = false;
};

enum BootProgressKind : uint32_t {
  BOOT_PROGRESS_FAILED = 0,
  BOOT_PROGRESS_DONE = 1,
  BOOT_PROGRESS_ACKNOWLEDGED = 2,
  BOOT_PROGRESS_SYNC_SENT = 3,
  BOOT_PROGRESS_PREBOOT_DONE = 4,
  BOOT_PROGRESS_SYSTEM_RUNNING = 5,
};

typedef void (*BootProgress)(uint8_t channel, uint32_t kind);

enum BootStatus : uint32_t {
  BOOT_OK = 0,
  BOOT_ADDED = 2,
  BOOT_FAILED = 3,
  BOOT_NOT_SUPPORTED = 7,
  BOOT_EXISTS = 0xFFFF,
};

uint32_t BOOT_add_channel(uint8_t channel);
uint32_t BOOT_remove_channel(uint8_t channel);
// Back to idle (end of every job); the image copies are freed.
uint32_t BOOT_reset_channel(uint8_t channel);
// The rate the target moves to during the boot (RPSI command 1, skip-PSI).
uint32_t BOOT_set_baudrate(uint8_t channel, uint32_t baud);
// Starts a boot. The EBL information record (76 bytes) is the caller's and
// must live until the progress callback reports the end.
uint32_t BOOT_start(uint8_t channel, const BootParameters& parameters, uint8_t* ebl_info, BootProgress progress);
// The target information of the last boot: at most 27 bytes, and never more
// than its size byte says plus one; the serial number reads as zeros.
uint32_t BOOT_chip_response(uint8_t channel, uint8_t* buffer, uint32_t size);
// -1 without a record.
int BOOT_state(uint8_t channel);
// The NVM folder of the channel's file-request boot (the target's own), else
// the host's.
std::string BOOT_nvm_folder(uint8_t channel);
// A boot is loading its PSI or EBL: the worker keeps clocking without sleep.
bool BOOT_time_critical();

void BOOT_clock();
void BOOT_stop_all();
