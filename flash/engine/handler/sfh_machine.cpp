// The handler's state machine: run until a state waits, the failing and request
// helpers every state uses and the lower layers' callbacks.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/trace.h"
#include "transfer/tra.h"
#include "util_log.h"

#include "platform/clock.h"

#include <cstring>
#include <string>

namespace {

constexpr int kLogModule = 8;

using sfh_states::Step;

// A handler moves the job on by writing r->state itself; the returned Step only says whether to
// carry on or wait. A state without a case here lands in the default and just waits, so a new
// SfhState value needs its own line.
Step run_state(SfhRecord* r) {
  using namespace sfh_states;
  switch (r->state) {
    case SFH_AWAIT_TRA: return await_transfer(r);
    case SFH_BOOT_DISPATCH: return boot_dispatch(r);
    case SFH_BOOT: return boot(r);
    case SFH_BOOT_DELAYED_OPEN: return boot_delayed_open(r);
    case SFH_BOOT_CHECK_CAPABILITIES: return check_capabilities(r);
    case SFH_BOOT_SET_HIGH_BAUD: return set_high_baud(r);
    case SFH_BOOT_GET_ID: return get_id(r);
    case SFH_BOOT_CFI_1: return cfi_1(r);
    case SFH_BOOT_CFI_2: return cfi_2(r);
    case SFH_SEND_NAND_CONTROL: return send_nand_control(r);
    case SFH_BOOT_FINISHED: return boot_finished(r);
    case SFH_DOWNLOAD_START: return download_start(r);
    case SFH_LOAD_SEND_SEC: return load_send_sec(r);
    case SFH_LOAD_SEC_SENT: return load_sec_sent(r);
    case SFH_LOAD_REGION: return load_region(r);
    case SFH_LOAD_START_ERASE: return load_start_erase(r);
    case SFH_LOAD_PRE_ERASE: return load_pre_erase(r);
    case SFH_LOAD_PRE_ERASE_CHECK: return load_pre_erase_check(r);
    case SFH_LOAD_PRE_ERASE_WAIT: return load_pre_erase_wait(r);
    case SFH_LOAD_SEND_ADDRESS: return load_send_address(r);
    case SFH_LOAD_ADDRESS_SENT: return load_address_sent(r);
    case SFH_LOAD_SEND_DATA: return load_send_data(r);
    case SFH_LOAD_TO_NVM: return load_to_nvm(r);
    case SFH_LOAD_ERASE_CHECK_ANSWER: return load_erase_check_answer(r);
    case SFH_LOAD_ERASE_CHECK: return load_erase_check(r);
    case SFH_LOAD_REGION_DONE: return load_region_done(r);
    case SFH_LOAD_NEXT_REGION: return load_next_region(r);
    case SFH_LOAD_SEND_NVM: return load_send_nvm(r);
    case SFH_LOAD_SEND_SEC_END: return load_send_sec_end(r);
    case SFH_LOAD_SEC_END_ANSWER: return load_sec_end_answer(r);
    case SFH_ERASE_ALL_SEC: return erase_all_sec(r);
    case SFH_ERASE_ALL_START: return erase_all_start(r);
    case SFH_ERASE_ALL_CHECK: return erase_all_check(r);
    case SFH_ERASE_ALL_CHECK_ANSWER: return erase_all_check_answer(r);
    case SFH_ERASE_ALL_SEC_END: return erase_all_sec_end(r);
    case SFH_RAW_ANNOUNCE: return raw_announce(r);
    case SFH_RAW_SEND: return raw_send(r);
    case SFH_RAW_CONFIRM: return raw_confirm(r);
    case SFH_RAW_CONFIRMED: return raw_confirmed(r);
    case SFH_RAW_NEXT_CHUNK: return raw_next_chunk(r);
    case SFH_ERROR_END: return error_end(r);
    case SFH_SUCCESS_END: return success_end(r);
    case SFH_SEND_XML_OOS_CTRL: return send_xml_control(r);
    case SFH_SEND_XML_OOS_DATA: return send_xml_data(r);
    case SFH_CHANGE_PROTOCOL: return change_protocol(r);
    case SFH_REOPEN_CONTROL_PORT: return reopen_control_port(r);
    case SFH_REOPEN_WAIT: return reopen_wait(r);
    case SFH_BOOT_SET_HIGH_BAUD_DELAY: return set_high_baud_delay(r);
    case SFH_UPLOAD_START: return upload_start(r);
    case SFH_UPLOAD_SEND_SEC: return upload_send_sec(r);
    case SFH_UPLOAD_SEC_SENT: return upload_sec_sent(r);
    case SFH_UPLOAD_SEND_ADDRESS: return upload_send_address(r);
    case SFH_UPLOAD_GET_MBN_DATA: return upload_get_mbn_data(r);
    case SFH_UPLOAD_GET_DATA: return upload_get_data(r);
    case SFH_UPLOAD_APPEND: return upload_append(r);
    case SFH_UPLOAD_SEND_SEC_END: return upload_send_sec_end(r);
    case SFH_UPLOAD_SEC_END_RSP: return upload_sec_end_answer(r);
    case SFH_OOS_SEND_CONTROL: return oos_send_control(r);
    case SFH_OOS_SEND_DATA: return oos_send_data(r);
    case SFH_OOS_RECEIVE_DATA: return oos_receive_data(r);
    case SFH_OOS_CONTROL_ANSWER: return oos_control_answer(r);
    case SFH_RESET_DISPATCH: return reset_dispatch(r);
    case SFH_FORCE_TARGET_RESET: return force_target_reset(r);
    case SFH_RESET_WAIT: return reset_wait(r);
    case SFH_END_OF_PROCESS: return end_of_process(r);
    case SFH_RAW_AWAIT_COMM: return await_comm(r);
    case SFH_FR_START: return fr_start(r);
    case SFH_FR_RECEIVE_HEADER: return fr_receive_header(r);
    case SFH_FR_RECEIVE_PAYLOAD: return fr_receive_payload(r);
    case SFH_FR_HANDLE_PACK: return fr_handle_pack(r);
    case SFH_FR_SEND: return fr_send(r);
    case SFH_FR_TRANSMIT: return fr_transmit(r);
    case SFH_FR_END: return fr_end(r);
    default: return Step::wait;  // idle, AT mode and states not built here
  }
}

// Applies one line's mode of the caller's control-signal record.
int line_level(uint8_t mode, bool synchronising) {
  // Modes 1 and 2 pin the line to 0 or 1 in both phases, mode 3 is 1 only while synchronising, and
  // any other value is its inverse: mode 4 gives 0 with synchronising true and 1 with it false.
  switch (mode) {
    case 1: return 0;
    case 2: return 1;
    case 3: return synchronising ? 1 : 0;
    default: return synchronising ? 0 : 1;
  }
}

// r->signals is a bare pointer, so the record behind it has to outlive the boot:
// sfh_on_boot_progress comes here as well.
void apply_control_signals(SfhRecord* r, bool synchronising) {
  SfhControlSignals* s = r->signals;
  if (s == nullptr) return;
  // Mode 0 leaves a line as it is, so line_level never has to handle it.
  if (s->dtr_mode != 0) COMM_set_dtr(r->channel, line_level(s->dtr_mode, synchronising));
  if (s->rts_mode != 0) COMM_set_rts(r->channel, line_level(s->rts_mode, synchronising));
  s->cleared = 0;
  uint8_t status[6] = {0};
  bool input_set = false;
  COMM_line_status(r->channel, status, &input_set);
  // The flag is only raised here, so an input seen in one phase is not lost when a later call
  // finds none.
  if (input_set) s->input_set = 1;
  s->reserved[0] = s->reserved[1] = 0;
}


// Traces and runs one state.
Step step_the_machine(SfhRecord* r) {
  if (trace_is_open()) {
    if (r->flags != r->traced_flags) {
      uint8_t payload[6] = {1, 0};
      std::memcpy(payload + 2, &r->flags, 4);
      trace_write(3, 0, r->channel, payload, sizeof payload);
      r->traced_flags = r->flags;
    }
    // traced_state starts at 98, one above the highest state, so a new record's first state is
    // traced even when it is idle. The copies are updated only while the trace is open, so a
    // change made while it was closed is still written afterwards.
    if (r->state != r->traced_state) {
      const uint8_t payload[3] = {0, 0, static_cast<uint8_t>(r->state)};
      trace_write(3, 0, r->channel, payload, sizeof payload);
      r->traced_state = r->state;
    }
  }
  // Taken before the run because the handler overwrites r->state; a handler that stays in its
  // state logs nothing.
  const uint32_t before = r->state;
  const Step step = run_state(r);
  if (r->state != before) {
    log_message(kLogModule, 4, "SFH State Change: %d -> %d\n", static_cast<int>(before), static_cast<int>(r->state));
  }
  return step;
}

}  // namespace

void clock_the_machine(SfhRecord* r) { engine::run_states(r, step_the_machine); }

void sfh_apply_control_signals(SfhRecord* r, bool synchronising) { apply_control_signals(r, synchronising); }

void sfh_report(uint8_t channel, uint32_t kind, const char* text) {
  if (HostCallback callback = host_callback()) callback(channel, kind, text);
}

// The text is often the text builder's buffer, which a host calling in from
// the log line's callback may fill anew: keep it first.
void sfh_fail(SfhRecord* r, const char* text) {
  const std::string kept = text;
  log_message(kLogModule, 0, "%s:%d: Fail Error: %s\n", "fail", __LINE__, kept.c_str());
  channel_status_set_first(r->channel, kept.c_str());
  // The job is only marked here and ends when SFH_ERROR_END runs, so a state handler has to return
  // right after this call without setting r->state again.
  r->result = SFH_RESULT_FAILED;
  r->state = SFH_ERROR_END;
}

void sfh_fail_under(SfhRecord* r, const char* state_name, const char* text) {
  const std::string kept = text;
  log_message(kLogModule, 0, "%s:%d: Fail (%s): %s\n", "fail_global_text", __LINE__, state_name, kept.c_str());
  // An empty text still fails the job but leaves the channel status alone, so a reason that
  // sfh_on_transfer_done passed on earlier is not replaced by nothing.
  if (!kept.empty()) channel_status_set_first(r->channel, kept.c_str());
  r->result = SFH_RESULT_FAILED;
  r->state = SFH_ERROR_END;
}

// Parks the job in SFH_AWAIT_TRA with next as the state to follow. The answer lands in r->reply,
// so answer_length must not exceed kSfhReplySize (512), and the next request reuses that buffer.
// On failure the state is already SFH_ERROR_END, so callers return in the same way for both
// outcomes. oos_send_control, for example, sends 16 bytes and expects 4.
void sfh_request(SfhRecord* r, uint16_t type, const uint8_t* data, uint32_t length, uint32_t answer_length,
                 uint32_t next, const char* state_name) {
  // Cleared before either call: a completion that arrives before TRA_send returns would otherwise
  // be wiped out, and the job would wait for it in vain.
  r->transfer_finished = false;
  r->transfer_failed = false;
  // The reply buffer is set up before the request goes out, so that even an immediate answer has a
  // place to land.
  if (TRA_expect_reply(r->channel, type, r->reply, answer_length, false, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, state_name, text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
    return;
  }
  // No callback for the sending itself: transfer_finished is to mean that the answer is in, not
  // that the request is out.
  if (TRA_send(r->channel, type, data, length, false, nullptr) != TRA_OK) {
    sfh_fail_under(r, state_name, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = next;
}

// Only records the outcome and leaves r->state alone; the waiting state reads the two flags when
// it next runs, as raw_send does.
void sfh_on_transfer_done(uint8_t channel, bool failed, const char* text) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return;
  r->transfer_finished = true;
  r->transfer_failed = failed;
  if (failed && text != nullptr && text[0] != '\0') channel_status_set_first(channel, text);
}

void sfh_on_boot_progress(uint8_t channel, uint32_t kind) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return;
  switch (kind) {
    case BOOT_PROGRESS_ACKNOWLEDGED:
      r->boot_started_ms = platform::now_ms();
      apply_control_signals(r, true);
      break;
    case BOOT_PROGRESS_SYNC_SENT:
      apply_control_signals(r, false);
      break;
    // This ends the boot like the default case, but also notes that the target's system is up
    // rather than a loader.
    case BOOT_PROGRESS_SYSTEM_RUNNING:
      r->system_running = true;
      r->boot_done = true;
      r->boot_result = kind;
      break;
    // Every kind not named above counts as the end of the boot, with the kind as its result, so a
    // new intermediate kind needs its own case.
    default:
      r->boot_done = true;
      r->boot_result = kind;
      break;
  }
}

// Forces the channel to idle from whatever state it is in. next_state goes too, so no follow-up of
// the dropped job remains, but the result, job flags and download data keep their values.
uint32_t SFH_reset_channel(uint8_t channel) {
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) return kSfhFailed;
  r->state = r->next_state = SFH_IDLE;
  r->transfer_finished = r->transfer_failed = false;
  r->boot_done = false;
  r->time_critical = false;  // the worker may sleep again
  return kSfhAccepted;
}
