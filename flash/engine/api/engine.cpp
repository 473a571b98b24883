/*
 * Holds the one re-entrant API lock and clocks the layers in fixed order, the single-file handler
 * through its job table.
 */
#include "engine.h"

#include "boot/boot.h"
#include "comm/comm.h"
#include "handler/single_file_jobs.h"
#include "multi_file/mfh.h"
#include "protocol/prot.h"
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
  single_file_jobs().clock();
  MFH_clock();
}
