#include "engine.h"

#include "boot/boot.h"
#include "comm/comm.h"
#include "mfh.h"
#include "single_file_jobs.h"
#include "protocol/prot.h"
#include "sfh.h"
#include "transfer/tra.h"

std::recursive_mutex& EngineLock::mutex() {
  static std::recursive_mutex lock;
  return lock;
}

void ENGINE_pass() {
  COMM_clock();
  BOOT_clock();
  PROT_clock();
  TRA_clock();
  SFH_clock();
  // A job table set over the handler's (the exports' tests) clocks its own jobs.
  if (single_file_jobs().clock != nullptr) single_file_jobs().clock();
  MFH_clock();
}

void ENGINE_reset_channel(uint8_t channel) {
  // Top down, so no lower layer's callback reaches a layer already reset.
  SFH_reset_channel(channel);
  if (BOOT_state(channel) >= 0) BOOT_reset_channel(channel);
  if (TRA_state(channel) >= 0) TRA_reset_channel(channel);
  if (PROT_state(channel) >= 0) PROT_reset_channel(channel);
  if (COMM_state(channel) >= 0) COMM_reset(channel);
}
