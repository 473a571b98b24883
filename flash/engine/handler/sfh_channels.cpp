// The handler's channel list: records newest first, the cursor the worker
// steps, and the idle bookkeeping the worker sleeps on.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_texts.h"

#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/texts.h"
#include "protocol/prot.h"
#include "transfer/tra.h"

#include "platform/clock.h"

#include <cstdio>
#include <cstring>

namespace {

// A doubly linked list: head is the newest record, and older and newer join the neighbours. cursor
// is the record the next SFH_clock call steps. idle_this_cycle collects during a pass, and
// all_idle takes the outcome when the pass gets past the oldest record.
struct ChannelList {
  SfhRecord* head = nullptr;
  SfhRecord* cursor = nullptr;
  uint32_t count = 0;
  uint32_t idle_this_cycle = 0;
  bool all_idle = true;
};
ChannelList g_list;
SfhJobDone g_job_done = nullptr;

void copy_text(char* out, const char* text) {
  if (out == nullptr) return;
  std::snprintf(out, kChannelStatusSize, "%s", text);
}

}  // namespace

SfhRecord* SFH_record(uint8_t channel) {
  for (SfhRecord* r = g_list.head; r != nullptr; r = r->older) {
    if (r->channel == channel) return r;
  }
  return nullptr;
}

uint32_t SFH_add_channel(uint8_t channel, char* status) {
  if (status == nullptr) {
    sfh_log_no_status("SFH_add_channel");
    return 0;
  }
  if (SFH_record(channel) != nullptr) {
    std::snprintf(status, kChannelStatusSize, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kOpenedTwice, channel));
    return 0;
  }
  auto* r = new (std::nothrow) SfhRecord;
  if (r == nullptr) {
    copy_text(status, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotAllocate));
    return 0;
  }
  r->channel = channel;
  r->process_started_ms = platform::now_ms();
  r->older = g_list.head;
  if (g_list.head != nullptr) g_list.head->newer = r;
  g_list.head = r;
  g_list.cursor = r;
  ++g_list.count;
  g_list.all_idle = false;  // wakes the worker
  return 1;
}

void sfh_remove_record(uint8_t channel) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return;
  if (r->newer != nullptr) r->newer->older = r->older;
  if (r->older != nullptr) r->older->newer = r->newer;
  if (g_list.head == r) g_list.head = r->older;
  // head has been moved on by now, so the fallback is a listed record, or null when the list is
  // empty. Leaving the cursor on r would have SFH_clock step freed memory.
  if (g_list.cursor == r) g_list.cursor = r->older != nullptr ? r->older : g_list.head;
  --g_list.count;
  delete r;
}

// Resets the record in place, so pointers to it and the neighbours' links stay valid; newer and
// older must be carried over or the list would break here. The port names, the open baud rate and
// the forced boot files survive, while job fields such as state, flags and completion start
// afresh.
void sfh_reinitialise(SfhRecord* r) {
  SfhRecord fresh;
  fresh.channel = r->channel;
  std::memcpy(fresh.port_name, r->port_name, sizeof fresh.port_name);
  std::memcpy(fresh.control_port_name, r->control_port_name, sizeof fresh.control_port_name);
  std::memcpy(fresh.forced_psi, r->forced_psi, sizeof fresh.forced_psi);
  std::memcpy(fresh.forced_ebl, r->forced_ebl, sizeof fresh.forced_ebl);
  fresh.open_baud = r->open_baud;
  fresh.newer = r->newer;
  fresh.older = r->older;
  *r = std::move(fresh);
}

void sfh_drop_job(SfhRecord* r, const char* why) {
  // Taken before the state is reset, since it decides at the end whether anyone is told. An idle
  // or AT mode channel has its layers reset without a report or signal.
  const bool running = r->state != SFH_IDLE && r->state != SFH_AT_MODE;
  if (r->state == SFH_AT_MODE) COMM_stop_AT_mode(r->channel);
  if (running) {
    channel_status_set_first(r->channel, why);
    sfh_release_job(r);  // as the error end does
  }
  SFH_reset_layers(r->channel);
  // Saved across the reinitialisation, which wipes it; result and completion are written back
  // afterwards so that SFH_get_status and the job-done signal see the failed job.
  const uint32_t completion = r->completion;
  sfh_reinitialise(r);
  if (!running) return;
  r->result = SFH_RESULT_FAILED;
  r->completion = completion;
  sfh_report(r->channel, HOST_ERROR, channel_status_text(r->channel));
  if (completion == SFH_COMPLETION_EVENT) sfh_signal_job_done(r);
}

uint32_t SFH_abort_process(uint8_t channel) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return kSfhFailed;
  sfh_drop_job(r, "Job aborted.");
  return kSfhAccepted;
}

bool SFH_force_boot_components(uint8_t channel, const char* psi_path, const char* ebl_path) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return false;
  std::snprintf(r->forced_psi, sizeof r->forced_psi, "%s", psi_path != nullptr ? psi_path : "");
  std::snprintf(r->forced_ebl, sizeof r->forced_ebl, "%s", ebl_path != nullptr ? ebl_path : "");
  return true;
}

uint32_t SFH_get_status(uint8_t channel, char* text) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) {
    if (text != nullptr) std::snprintf(text, kChannelStatusSize, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kNotInUse, channel));
    return kSfhFailed;
  }
  copy_text(text, channel_status_text(channel));
  return r->result;
}

void SFH_set_status_text(uint8_t channel, const char* text) { channel_status_set_first(channel, text); }

void SFH_set_job_done_signal(SfhJobDone signal) { g_job_done = signal; }

void sfh_signal_job_done(const SfhRecord* r) {
  if (g_job_done != nullptr) g_job_done(r->channel, r->result);
}

void SFH_reset_layers(uint8_t channel) {
  SFH_reset_channel(channel);
  // Layers whose state is negative are passed over; the handler's own reset above runs regardless.
  if (BOOT_state(channel) >= 0) BOOT_reset_channel(channel);
  if (TRA_state(channel) >= 0) TRA_reset_channel(channel);
  if (PROT_state(channel) >= 0) PROT_reset_channel(channel);
  if (COMM_state(channel) >= 0) COMM_reset(channel);
}

// Steps one record per call, from the newest to the oldest, then wraps to the head.
void SFH_clock() {
  if (g_list.head == nullptr) {
    g_list.all_idle = true;
    return;
  }
  if (g_list.cursor == nullptr) g_list.cursor = g_list.head;
  SfhRecord* r = g_list.cursor;
  if (r->state == SFH_IDLE) ++g_list.idle_this_cycle;
  clock_the_machine(r);
  // The step may have ended with the record's removal only through the job
  // calls, which do not run here, so r is still listed.
  g_list.cursor = r->older;
  if (g_list.cursor == nullptr) {
    // The verdict falls once per pass: with three records of which two were idle, 2 >= 3 fails and
    // the worker stays awake.
    g_list.all_idle = g_list.idle_this_cycle >= g_list.count;
    g_list.idle_this_cycle = 0;
    g_list.cursor = g_list.head;
  }
}

bool SFH_all_idle() { return g_list.all_idle; }

// Looks at the states as they are now, while SFH_all_idle returns the flag left by the last full
// pass or by a newly added channel.
bool SFH_all_idle_now() {
  for (SfhRecord* r = g_list.head; r != nullptr; r = r->older) {
    if (r->state != SFH_IDLE) return false;
  }
  return true;
}

// Each removal moves head on, which ends the loop. The fresh list also clears the idle count and
// sets all_idle again.
void SFH_stop_all() {
  while (g_list.head != nullptr) sfh_remove_record(g_list.head->channel);
  g_list = ChannelList{};
  g_job_done = nullptr;
}
