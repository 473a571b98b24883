// The end of every job: the target reset, the end of the process, and the two
// end states through which each job reports to the host and goes idle.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls_access.h"
#include "protocol/package.h"
#include "protocol/prot.h"
#include "transfer/tra.h"

#include "platform/clock.h"

namespace {

// Sends a request the loader does not answer; the transfer callback says
// when it has left the port.
bool send_unanswered(SfhRecord* r, uint16_t type, const uint8_t* data, uint32_t length) {
  r->transfer_finished = false;
  r->transfer_failed = false;
  return TRA_send(r->channel, type, data, length, false, sfh_on_transfer_done) == TRA_OK;
}

}  // namespace

void sfh_release_job(SfhRecord* r) {
  r->oos.owned.clear();
  r->oos.owned.shrink_to_fit();
  std::vector<uint8_t>().swap(r->download.raw_buffer);
  r->oos.scratch.clear();
  if ((r->flags & SFH_FLAG_FLS_DOWNLOAD) != 0) fls_access_close_region(r->file_index, r->region_index, r->channel);
}

namespace sfh_states {

Step reset_dispatch(SfhRecord* r) {
  r->state = SFH_FORCE_TARGET_RESET;
  return Step::next;
}

Step force_target_reset(SfhRecord* r) {
  sfh_report_total_time(r);
  if (!send_unanswered(r, ReqForceHwReset, r->reset_options, sizeof r->reset_options)) {
    sfh_fail_under(r, "SFH_state_force_target_reset", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->timer_due_ms = platform::now_ms() + dll_settings().reset_delay_ms;
  r->state = SFH_RESET_WAIT;
  return Step::next;
}

// The layers are reset only once the request has left the port: a reset
// before would drop it, and the target would never reset.
Step reset_wait(SfhRecord* r) {
  if (r->transfer_finished && r->transfer_failed) {
    sfh_fail_under(r, "SFH_state_force_target_reset", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  if (!r->transfer_finished || platform::now_ms() < r->timer_due_ms) return Step::wait;
  TRA_reset_channel(r->channel);
  PROT_reset_channel(r->channel);
  COMM_reset(r->channel);
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

Step end_of_process(SfhRecord* r) {
  sfh_report_total_time(r);
  r->request.assign(2, 0);
  if (!send_unanswered(r, ReqSetLed, r->request.data(), 2)) {
    sfh_fail_under(r, "SFH_state_end_of_process", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = SFH_SUCCESS_END;
  return Step::wait;
}

Step error_end(SfhRecord* r) {
  sfh_stop_process_timer(r);
  sfh_report_process_time(r);
  sfh_release_job(r);
  sfh_report(r->channel, HOST_ERROR, channel_status_text(r->channel));
  SFH_reset_layers(r->channel);
  if (r->time_critical) sfh_leave_time_critical(r);
  r->state = SFH_IDLE;
  if (r->completion == SFH_COMPLETION_EVENT) sfh_signal_job_done(r);
  return Step::wait;
}

Step success_end(SfhRecord* r) {
  sfh_release_job(r);
  // A file-request boot ends here with the marker still set.
  if (r->time_critical) sfh_leave_time_critical(r);
  r->state = SFH_IDLE;
  if (r->completion == SFH_COMPLETION_EVENT) {
    sfh_signal_job_done(r);
  } else {
    sfh_report(r->channel, HOST_JOB_DONE, r->system_running ? "Sys SW is running - skip downloads" : "");
  }
  return Step::wait;
}

}  // namespace sfh_states
