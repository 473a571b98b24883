#include "engine.h"

#include "comm.h"
#include "prot.h"
#include "tra.h"

std::recursive_mutex& EngineLock::mutex() {
  static std::recursive_mutex lock;
  return lock;
}

void ENGINE_pass() {
  COMM_clock();
  // Boot layer: arrives with the boot sequence.
  PROT_clock();
  TRA_clock();
  // Single-file and multi-file handlers: arrive with their jobs.
}

void ENGINE_reset_channel(uint8_t channel) {
  // Top down, so no lower layer's callback reaches a layer already reset.
  if (TRA_state(channel) >= 0) TRA_reset_channel(channel);
  if (PROT_state(channel) >= 0) PROT_reset_channel(channel);
  if (COMM_state(channel) >= 0) COMM_reset(channel);
}
