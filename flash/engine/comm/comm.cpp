/*
 * Runs receive and transmit jobs on numbered port channels as a state machine, with one record per
 * channel for the port's operations, the current job, its timers and the last status.
 * COMM_add_channel puts an opened channel under polling and COMM_reset makes it ready for jobs. A
 * job starts inside the COMM_receive or COMM_transmit call, and COMM_clock then carries it on
 * chunk by chunk until its callback or status tells the end. AT mode uses the same records and
 * transmit states, but its receive side reads whatever has arrived. Both directions share one
 * state field, so a channel runs one job at a time.
 */
#include "comm.h"

#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/state_machine.h"
#include "core/texts.h"
#include "platform/clock.h"
#include "ports/comport.h"
#include "util_log.h"
#include "util_string_s.h"
#include "util_timer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLogModule = 7;
// KIND_OPENED marks a port that is open but not yet added; COMM_add_channel turns it into
// KIND_READY, which receive_start and transmit_start demand. USB boot channels get KIND_READY
// already from COMM_open_port.
enum ChannelKind { KIND_READY = 0, KIND_OPENED = 2 };

// These are entry numbers in TEXT_TABLE_LAYER, so they have to match that table.
// TEXT_COMPORT_ERROR_SEND also serves as the error code that the transmit path passes to
// comm_error.
enum LayerText : int {
  TEXT_NOT_CREATED = 251,
  TEXT_ADD_BEFORE_OPEN = 252,
  TEXT_BAUD_BEFORE_OPEN = 255,
  TEXT_TX_NOT_ALLOWED = 256,
  TEXT_TX_NOT_READY = 257,
  TEXT_TX_BUSY = 258,
  TEXT_TX_WRONG_STATE = 259,
  TEXT_COMPORT_ERROR_SEND = 260,
  TEXT_RX_NOT_READY = 262,
  TEXT_RX_BUSY = 263,
  TEXT_RX_WRONG_STATE = 264,
  TEXT_RX_IN_ERROR = 265,
  TEXT_COMPORT_ERROR = 266,
  TEXT_CLOSE_FAILED = 267,
  TEXT_SECURE_HW = 268,
};

// The port receives the addresses of rx_last and tx_port_count and writes through them, so a
// record has to stay at one address while a transfer runs. That is why g_records holds it by
// pointer.
struct CommRecord {
  uint8_t channel = 0;
  int state = COMM_IDLE;
  int kind = KIND_OPENED;
  bool at_mode = false;
  // Null while no port is open, which is a lasting state for a USB boot channel whose port has yet
  // to appear.
  const PortOps* ops = nullptr;
  PortChannelFlags flags;

  // Borrowed from the caller and moved forward by each chunk, so it points at the next free byte,
  // not at the start of the job.
  uint8_t* rx_buffer = nullptr;
  uint32_t rx_length = 0;
  uint32_t rx_remaining = 0;
  uint32_t rx_chunk = 0;
  uint32_t rx_total = 0;
  uint32_t rx_last = 0;
  CommRxDone rx_done = nullptr;

  // Borrowed from the caller, except after COMM_AT_send, where it points into tx_copy.
  const uint8_t* tx_data = nullptr;
  uint32_t tx_remaining = 0;
  uint32_t tx_chunk = 0;
  uint32_t tx_last = 0;
  uint32_t tx_total = 0;
  uint32_t tx_port_count = 0;  // the port may write it until the transfer ends
  CommTxDone tx_done = nullptr;
  std::vector<uint8_t> tx_copy;

  TimerRecord rx_timer;
  TimerRecord tx_timer;
  TimerRecord delay_timer;
  // The largest chunk handed to the port in one read; set_buffer_sizes replaces it, and tx_limit,
  // when the port takes new sizes.
  uint32_t rx_limit = 0x8000;
  uint32_t tx_limit = 0x8000;

  uint32_t status = COMM_OK;
  uint32_t sub_status = COMM_SUB_NONE;

  uint8_t* at_buffer = nullptr;
  uint32_t at_size = 0;
};

// Indexed by channel number directly: slot 0 stays empty because channels run from 1 to
// kMaxChannel.
std::unique_ptr<CommRecord> g_records[kMaxChannel + 1];
// Holds each added channel once. COMM_clock copies it into an array of kMaxChannel entries, so a
// duplicate could overrun that array.
std::vector<uint8_t> g_poll_list;

// Answers null both for a number out of range and for a channel without a record, so callers that
// need to tell the two apart check the range first.
CommRecord* record(uint8_t channel) {
  return channel >= 1 && channel <= kMaxChannel ? g_records[channel].get() : nullptr;
}

// Run after a record is dropped: keeps only channels that still have one and puts them in
// ascending order.
void rebuild_poll_list() {
  std::vector<uint8_t> list;
  for (uint8_t channel : g_poll_list) {
    if (record(channel) != nullptr) list.push_back(channel);
  }
  std::sort(list.begin(), list.end());
  g_poll_list.swap(list);
}

// A refusal keeps its reason as the channel's status text (first one wins).
uint32_t refuse(CommRecord* r, int text, uint32_t answer, uint32_t sub_status) {
  // Callers that want to leave the sub status as it was pass r->sub_status itself as the last
  // argument.
  const char* message = text_format(TEXT_TABLE_LAYER, text, r->channel);
  channel_status_set_first(r->channel, message);
  log_message(kLogModule, 1, "%s\n", message);
  r->sub_status = sub_status;
  r->status = answer;
  return answer;
}

// On secure hardware the host gets two messages. The secure text goes first, because the channel
// status keeps the first text it is given and the port error then no longer replaces it.
void comm_error(uint8_t channel, uint32_t code, int line) {
  if (channel_status_secure(channel)) {
    const char* secure = text_format(TEXT_TABLE_LAYER, TEXT_SECURE_HW);
    channel_status_set_first(channel, secure);
    notify_host(channel, HOST_ERROR, secure);
  }
  const char* message = text_format(TEXT_TABLE_LAYER, TEXT_COMPORT_ERROR, static_cast<int>(code), line);
  channel_status_set_first(channel, message);
  notify_host(channel, HOST_ERROR, message);
}

void port_error(uint8_t owner, uint32_t error, int line) { comm_error(owner, error, line); }

// Sorts the port's last error into a sub status: code 5 on a receive gives COMM_SUB_RX_PORT_ERROR,
// code 9 gives COMM_SUB_PORT_GONE. For a code in neither group the sub status is cleared, but
// kPortErrorUnknown leaves the earlier one standing.
uint32_t map_port_error(CommRecord* r, bool receive) {
  const uint32_t code = r->ops != nullptr ? r->ops->get_last_error(r->channel) : kPortErrorNoRecord;
  if (code <= 6 || code == 13) {
    r->sub_status = receive ? COMM_SUB_RX_PORT_ERROR : COMM_SUB_TX_PORT_ERROR;
  } else if ((code >= 8 && code <= 10) || code == 15 || code == 16) {
    r->sub_status = COMM_SUB_PORT_GONE;
  } else if (code != kPortErrorUnknown) {
    r->sub_status = COMM_SUB_NONE;
  }
  return r->sub_status;
}

// The first match wins, so a port flagged both winusb and usb_boot gets 0x6400000. Each return
// uses the comma operator: it stores the name for the log and then yields the size.
uint32_t default_chunk_size(const CommRecord* r, const char** name) {
  if (technology_is_pcie()) return *name = "PCIE", 0x2F000;
  if (r->flags.winusb) return *name = "GenericUSB", 0x6400000;
  if (r->flags.usb_boot) return *name = "USB", 0x8000;
  if (r->flags.technology == TECH_VEKT2230) return *name = "/dev/ttyVEKT0", 0x8000;
  if (r->flags.mipi) return *name = "MIPI", 0x40000;
  return *name = "COMM", 0x8000;
}

uint32_t set_buffer_sizes(CommRecord* r, uint32_t rx_size, uint32_t tx_size) {
  DllSettings& settings = dll_settings();
  // The last three digits of two timeouts carry extra settings. A boot timeout of 60020 and a comm
  // timeout of 5512 give a 20 ms packet delay and 512-byte transmits; with a boot timeout of 60000
  // the delay is 0 and tx_size stays as asked.
  settings.tx_packet_delay_ms = settings.boot_timeout_ms % 1000;
  settings.tx_size_override = settings.comm_timeout_ms % 1000;
  // An override of 0 would make every transmit zero bytes long.
  if (settings.tx_packet_delay_ms != 0 && settings.tx_size_override != 0) tx_size = settings.tx_size_override;
  // The port answers 255 for success. On a refusal the function leaves before the limits change,
  // so chunks keep the size that was in force.
  if (r->ops != nullptr && r->ops->set_buffer_size(r->channel, rx_size, tx_size) != 255) {
    r->sub_status = COMM_SUB_BUFFERS;
    return r->status = COMM_BUFFERS_FAILED;
  }
  r->rx_limit = rx_size;
  r->tx_limit = tx_size;
  return r->status = COMM_ADDED;
}

// ---- receive: states 2 to 7 ----

using engine::Step;

void rx_port_done(uint8_t channel, uint32_t count) {
  CommRecord* r = record(channel);
  // An AT read reports through at_rx_done instead. A normal read that completes once AT mode is on
  // is dropped here, so it can't move the state that the AT steps rely on.
  if (r == nullptr || r->at_mode) return;
  // A chunk that completes after the time is up counts as a timeout, even though its bytes
  // arrived.
  if (timer_expired(&r->rx_timer)) {
    r->state = COMM_RX_TIMEOUT;
    return;
  }
  r->rx_last = count;
  r->state = COMM_RX_CHUNK_DONE;
}

// The callback comes last, with a count of 0, so a COMM_reset made inside it is not overwritten.
// As receive_start runs the same steps, the callback can come before COMM_receive returns.
Step fail_receive(CommRecord* r) {
  map_port_error(r, true);
  r->status = COMM_RX_FAILED;
  r->state = COMM_ERROR;
  if (r->rx_done != nullptr) r->rx_done(r->channel, 0);
  return Step::wait;
}

// State 2: the job is stored; size the first chunk and arm the timer.
Step rx_setup(CommRecord* r) {
  // A job of 0x9000 bytes with a limit of 0x8000 starts with a chunk of 0x8000; once that is
  // counted, rx_next_chunk sizes the second one to the remaining 0x1000.
  r->rx_chunk = std::min(r->rx_remaining, r->rx_limit);
  timer_start_sec(&r->rx_timer, dll_settings().transfer_timeout_s);
  r->state = COMM_RX_WAIT_BYTES;
  return Step::next;
}

// State 4: the read starts once the chunk waits (USB boot ports read at once).
Step rx_wait_bytes(CommRecord* r) {
  // Waits for the whole chunk, not for the first byte: with 60 of 100 bytes in the port the
  // channel stays in this state until all 100 are there or the timer runs out.
  if (!r->flags.usb_boot && r->ops->rx_used(r->channel) < r->rx_chunk) {
    r->status = COMM_RX_PENDING;
    return Step::wait;
  }
  // State and count are set before the port is called, because the callback may already run inside
  // that call and what it writes has to survive.
  r->state = COMM_RX_RUNNING;
  r->rx_last = 0;
  const uint32_t answer = r->ops->rx(r->channel, r->rx_buffer, r->rx_chunk, &r->rx_last, rx_port_done);
  if (answer != PORT_DONE && answer != PORT_PENDING) return fail_receive(r);
  r->status = COMM_RX_PENDING;
  return Step::next;
}

// State 3: the port works; its callback moves the state on.
Step rx_running(CommRecord* r) {
  r->ops->process_communication(r->channel);
  if (r->state != COMM_RX_RUNNING) return Step::next;
  const uint32_t port_status = r->ops->get_status(r->channel);
  // A finished read still waits here, since the byte count and the move to COMM_RX_CHUNK_DONE come
  // from rx_port_done. If that callback stays away, the receive timer ends the job.
  if (port_status == PORT_STATUS_READING || port_status == PORT_STATUS_READ_DONE) return Step::wait;
  return fail_receive(r);
}

// State 6: the chunk is in; account for it.
Step rx_chunk_done(CommRecord* r) {
  const uint32_t port_status = r->ops->get_status(r->channel);
  if (port_status == PORT_STATUS_READING) return Step::wait;
  if (port_status != PORT_STATUS_READ_DONE) return fail_receive(r);
  // Capped so that a count larger than the job can't wrap rx_remaining below zero or push
  // rx_buffer past its end.
  const uint32_t count = std::min(r->rx_last, r->rx_remaining);
  r->rx_remaining -= count;
  r->rx_total += count;
  r->rx_buffer += count;
  r->rx_last = count;
  r->status = COMM_RX_DONE;
  if (r->rx_remaining != 0) {
    r->state = COMM_RX_NEXT_CHUNK;
    // An empty read waits for the next pass instead of asking again at once.
    return count != 0 ? Step::next : Step::wait;
  }
  // The channel is ready and its timer stopped before the callback runs, so the callback can ask
  // for the next receive straight away.
  r->state = COMM_READY;
  timer_stop(&r->rx_timer);
  if (r->rx_done != nullptr) r->rx_done(r->channel, r->rx_total);
  return Step::wait;
}

// State 5: the next chunk; progress re-arms the timer, a silent peer still
// runs it out.
Step rx_next_chunk(CommRecord* r) {
  r->rx_chunk = std::min(r->rx_remaining, r->rx_limit);
  if (r->rx_last != 0) timer_start_sec(&r->rx_timer, dll_settings().transfer_timeout_s);
  r->state = COMM_RX_WAIT_BYTES;
  return Step::next;
}

// State 7.
Step rx_timeout(CommRecord* r) {
  log_message(kLogModule, 1, "%s:%d: Rx Timeout!!!!", __func__, __LINE__);
  r->state = COMM_ERROR;
  r->status = COMM_RX_FAILED;
  if (r->rx_done != nullptr) r->rx_done(r->channel, 0);
  return Step::wait;
}

// A receive asked for in the channel's current state.
uint32_t receive_start(CommRecord* r) {
  if (r->kind != KIND_READY) {
    // Asking before COMM_add_channel puts the channel in error, and COMM_reset is then needed as
    // well as the add.
    r->state = COMM_ERROR;
    return r->status = COMM_NOT_ALLOWED;
  }
  if (r->ops == nullptr) return refuse(r, TEXT_RX_NOT_READY, COMM_RX_FAILED, COMM_SUB_NOT_READY);
  switch (r->state) {
    case COMM_IDLE: return refuse(r, TEXT_RX_NOT_READY, COMM_RX_FAILED, COMM_SUB_NOT_READY);
    case COMM_READY:
      r->state = COMM_RX_SETUP;
      rx_setup(r);
      rx_wait_bytes(r);
      return r->status;
    // Asking again while the bytes are awaited acts as a poll of the stored job. COMM_receive
    // stores a buffer and length only in COMM_READY, so the new arguments are ignored here.
    case COMM_RX_WAIT_BYTES: rx_wait_bytes(r); return r->status;
    case COMM_RX_NEXT_CHUNK:
      rx_next_chunk(r);
      rx_wait_bytes(r);
      return r->status;
    case COMM_TX_SETUP:
    case COMM_TX_RUNNING:
    case COMM_TX_NEXT_CHUNK:
    case COMM_TX_CHUNK_DONE:
    case COMM_TX_DELAY: return refuse(r, TEXT_RX_WRONG_STATE, COMM_RX_FAILED, COMM_SUB_WRONG_STATE);
    case COMM_RX_SETUP: return refuse(r, TEXT_RX_BUSY, COMM_RX_FAILED, COMM_SUB_BUSY);
    case COMM_ERROR: return refuse(r, TEXT_RX_IN_ERROR, COMM_RX_FAILED, COMM_SUB_IN_ERROR);
    // A read already under way, such as COMM_RX_RUNNING, lands here: the call is answered as
    // failed, but the state is left alone and the passes still finish the read.
    default: r->sub_status = COMM_SUB_UNKNOWN_STATE; return r->status = COMM_RX_FAILED;
  }
}

// ---- transmit: states 8 to 17 ----

void tx_port_done(uint8_t channel, uint32_t count) {
  CommRecord* r = record(channel);
  if (r == nullptr) {
    log_message(kLogModule, 0, "%s:%d: NO COMM instance for channel %d!\n", __func__, __LINE__, channel);
    return;
  }
  if (timer_expired(&r->tx_timer)) {
    r->state = COMM_TX_TIMEOUT;
    return;
  }
  // A completion without bytes counts as a failed write, unlike an empty read, which is tried
  // again.
  if (count == 0) {
    r->state = COMM_ERROR;
    comm_error(channel, TEXT_COMPORT_ERROR_SEND, __LINE__);
    return;
  }
  r->tx_last = count;
  // The pause sits between the port's report and the accounting, so the next chunk can't start
  // before delay_timer has run out.
  if (dll_settings().tx_packet_delay_ms != 0) {
    timer_start(&r->delay_timer, dll_settings().tx_packet_delay_ms);
    r->state = COMM_TX_DELAY;
  } else {
    r->state = COMM_TX_CHUNK_DONE;
  }
}

// State 8: the job is stored; arm the timer.
Step tx_setup(CommRecord* r) {
  timer_start_sec(&r->tx_timer, dll_settings().transfer_timeout_s);
  r->state = COMM_TX_STARTED;
  return Step::next;
}

// State 9: hand the chunk to the port.
Step tx_started(CommRecord* r) {
  r->tx_chunk = std::min(r->tx_remaining, r->tx_limit);
  // Both counts are cleared for each chunk, so a port that writes no count can't have the previous
  // chunk counted twice.
  r->tx_port_count = 0;
  r->tx_last = 0;
  // Set before the port is called, because tx_port_done may run inside the call and move the state
  // on.
  r->state = COMM_TX_RUNNING;
  const uint32_t answer = r->ops->tx(r->channel, r->tx_data, r->tx_chunk, &r->tx_port_count, tx_port_done);
  if (answer == PORT_FAILED) {
    r->state = COMM_ERROR;
    map_port_error(r, false);
    comm_error(r->channel, TEXT_COMPORT_ERROR_SEND, __LINE__);
    r->status = COMM_TX_FAILED;
    return Step::wait;
  }
  r->status = COMM_TX_PENDING;
  if (answer == PORT_PENDING) return Step::next;
  // Written at once, perhaps only in part (or not at all while the device's
  // buffer is full): only what went out is counted, the rest goes again in a
  // later pass, bounded by the transmit timer.
  r->tx_last = std::min(r->tx_port_count, r->tx_chunk);
  r->state = COMM_TX_CHUNK_DONE;
  return Step::next;
}

// State 9 reached in a pass (the next chunk): a refusal has no caller to
// answer, so the transmit ends through its callback.
Step tx_started_in_pass(CommRecord* r) {
  const Step step = tx_started(r);
  // Only the pass calls tx_done for a refused chunk; when COMM_transmit itself started the chunk,
  // its return value carries the failure.
  if (r->state == COMM_ERROR && r->tx_done != nullptr) r->tx_done(r->channel);
  return step;
}

// State 10: the port works; its callback moves the state on.
Step tx_running(CommRecord* r) {
  r->ops->process_communication(r->channel);
  if (r->state != COMM_TX_RUNNING) return Step::next;
  if (r->ops->get_status(r->channel) == PORT_STATUS_WRITING) return Step::wait;
  // The port stopped writing without moving the state, for example on an error. tx_chunk_done
  // looks at the port status again and decides between accounting and failure.
  r->state = COMM_TX_CHUNK_DONE;
  return Step::next;
}

// Advances the transmit by the chunk that went out: state 11 while bytes
// remain, else state 1 with status 28. True when the transmit is complete.
bool advance_transmit(CommRecord* r) {
  // With 50000 bytes and a limit of 32768, the first chunk leaves 17232 and tx_data 32768 bytes
  // further on; the second chunk brings the remainder to 0 and the channel back to COMM_READY.
  const uint32_t sent = std::min(r->tx_last, r->tx_remaining);
  r->tx_remaining -= sent;
  r->tx_total += sent;
  r->tx_data += sent;
  r->tx_last = sent;
  if (r->tx_remaining != 0) {
    r->state = COMM_TX_NEXT_CHUNK;
    return false;
  }
  r->state = COMM_READY;
  timer_stop(&r->tx_timer);
  r->status = COMM_TX_DONE;
  return true;
}

// State 12: the chunk went out; account for it.
Step tx_chunk_done(CommRecord* r) {
  const uint32_t port_status = r->ops->get_status(r->channel);
  if (port_status == PORT_STATUS_WRITING) return Step::wait;
  if (port_status != PORT_STATUS_WRITE_DONE) {
    map_port_error(r, false);
    r->status = COMM_TX_FAILED;
    r->state = COMM_ERROR;
    if (r->tx_done != nullptr) r->tx_done(r->channel);
    return Step::wait;
  }
  // A chunk of which nothing went out is offered again in the next pass, not at once, so a full
  // device buffer doesn't keep the pass spinning.
  if (!advance_transmit(r)) return r->tx_last != 0 ? Step::next : Step::wait;
  if (r->tx_done != nullptr) r->tx_done(r->channel);
  return Step::wait;
}

// State 11: the next chunk; progress re-arms the timer.
Step tx_next_chunk(CommRecord* r) {
  // A chunk without progress leaves the timer running, which bounds how long the same bytes are
  // offered again.
  if (r->tx_last != 0) timer_start_sec(&r->tx_timer, dll_settings().transfer_timeout_s);
  r->state = COMM_TX_STARTED;
  return Step::next;
}

// State 15: stays until the upper layer gives up and resets.
Step tx_timeout(CommRecord* r) {
  // No callback is made here; the upper layer finds the timeout through COMM_status and
  // COMM_sub_status.
  r->status = COMM_TX_TIMED_OUT;
  r->sub_status = COMM_SUB_TX_TIMEOUT;
  return Step::wait;
}

// State 17.
Step tx_delay(CommRecord* r) {
  if (!timer_expired(&r->delay_timer)) return Step::wait;
  timer_stop(&r->delay_timer);
  r->state = COMM_TX_CHUNK_DONE;
  return Step::next;
}

// Answers the caller: a transmit that went out whole inside the call is
// done and owes no callback; anything else finishes in a later pass.
uint32_t answer_transmit(CommRecord* r) {
  if (r->state == COMM_ERROR) return r->status = COMM_TX_FAILED;
  // If all 100 of 100 bytes went out, the job is closed here and the answer is COMM_TX_DONE. If
  // only 60 did, nothing is counted yet: tx_chunk_done takes off the 60 in a later pass and the
  // other 40 follow.
  if (r->state == COMM_TX_CHUNK_DONE && r->tx_last == r->tx_remaining && advance_transmit(r)) return r->status;
  return r->status = COMM_TX_PENDING;
}

// A receive that has taken nothing yet gives way to a transmit (the caller
// asks for it again afterwards): one waiting for its bytes, or on a USB boot
// channel, whose port reads at once, one between two empty reads.
bool receive_untouched(const CommRecord* r) {
  if (r->state == COMM_RX_WAIT_BYTES) return true;
  return r->flags.usb_boot && r->state == COMM_RX_NEXT_CHUNK && r->rx_total == 0;
}

// A transmit asked for in the channel's current state; the job is stored
// when the state allows one.
uint32_t transmit_start(CommRecord* r) {
  if (r->kind != KIND_READY) {
    r->state = COMM_ERROR;
    return refuse(r, TEXT_TX_NOT_ALLOWED, COMM_NOT_ALLOWED, r->sub_status);
  }
  if (r->ops == nullptr) return refuse(r, TEXT_TX_NOT_READY, COMM_TX_FAILED, COMM_SUB_NOT_READY);
  // A receive that gives way is handled as COMM_READY. Its job is simply dropped without a call to
  // rx_done, because the state field now belongs to the transmit.
  switch (receive_untouched(r) ? COMM_READY : r->state) {
    case COMM_IDLE:
      r->state = COMM_ERROR;
      return refuse(r, TEXT_TX_NOT_READY, COMM_TX_FAILED, COMM_SUB_NOT_READY);
    case COMM_READY:
      r->state = COMM_TX_SETUP;
      tx_setup(r);
      tx_started(r);
      return answer_transmit(r);
    // Continues the stored job with its next chunk. COMM_transmit doesn't store new data in this
    // state, so the pointer and length of the repeated call have no effect.
    case COMM_TX_NEXT_CHUNK:
      tx_next_chunk(r);
      tx_started(r);
      return answer_transmit(r);
    case COMM_RX_SETUP:
      r->state = COMM_ERROR;
      refuse(r, TEXT_TX_BUSY, COMM_TX_FAILED, COMM_SUB_BUSY);
      // An answer of 0 here would read as success.
      return r->status = COMM_TX_FAILED;
    case COMM_TX_SETUP:
      r->state = COMM_ERROR;
      return refuse(r, TEXT_TX_WRONG_STATE, COMM_TX_FAILED, COMM_SUB_WRONG_STATE);
    case COMM_ERROR: return refuse(r, TEXT_COMPORT_ERROR_SEND, COMM_TX_FAILED, COMM_SUB_IN_ERROR);
    // Transfers under way, such as COMM_TX_RUNNING or COMM_RX_RUNNING, end up here. The new
    // request fails, but the state stays, so the running transfer goes on.
    default: r->sub_status = COMM_SUB_UNKNOWN_STATE; return r->status = COMM_TX_FAILED;
  }
}

// ---- the two handlers ----

void check_overall_timers(CommRecord* r) {
  // Checked before the handler of each step, so an expired transfer ends even if its chunk has
  // just completed. The setup states and COMM_TX_STARTED are left out: the first arm the timer,
  // and the other goes straight to the port.
  switch (r->state) {
    case COMM_RX_RUNNING:
    case COMM_RX_WAIT_BYTES:
    case COMM_RX_NEXT_CHUNK:
    case COMM_RX_CHUNK_DONE:
      if (timer_expired(&r->rx_timer)) r->state = COMM_RX_TIMEOUT;
      break;
    case COMM_TX_RUNNING:
    case COMM_TX_NEXT_CHUNK:
    case COMM_TX_CHUNK_DONE:
    case COMM_TX_DELAY:
      if (timer_expired(&r->tx_timer)) r->state = COMM_TX_TIMEOUT;
      break;
    default: break;
  }
}

Step transmit_step(CommRecord* r) {
  switch (r->state) {
    case COMM_TX_SETUP: return tx_setup(r);
    case COMM_TX_STARTED: return tx_started_in_pass(r);
    case COMM_TX_RUNNING: return tx_running(r);
    case COMM_TX_NEXT_CHUNK: return tx_next_chunk(r);
    case COMM_TX_CHUNK_DONE: return tx_chunk_done(r);
    case COMM_TX_TIMEOUT: return tx_timeout(r);
    case COMM_TX_DELAY: return tx_delay(r);
    default: return Step::wait;  // idle, ready, error
  }
}

Step normal_step(CommRecord* r) {
  check_overall_timers(r);
  switch (r->state) {
    case COMM_RX_SETUP: return rx_setup(r);
    case COMM_RX_RUNNING: return rx_running(r);
    case COMM_RX_WAIT_BYTES: return rx_wait_bytes(r);
    case COMM_RX_NEXT_CHUNK: return rx_next_chunk(r);
    case COMM_RX_CHUNK_DONE: return rx_chunk_done(r);
    case COMM_RX_TIMEOUT: return rx_timeout(r);
    default: return transmit_step(r);
  }
}

// Stores only the count and leaves the state alone; at_reading finds the end of the read by asking
// the port for its status.
void at_rx_done(uint8_t channel, uint32_t count) {
  CommRecord* r = record(channel);
  if (r != nullptr) r->rx_last = count;
}

void at_hand_over(CommRecord* r, uint32_t count) {
  r->rx_total += count;
  host_report_at_data(r->channel, r->at_buffer, count);
}

// The host hears of the failed read as an AT receive error.
Step at_fail(CommRecord* r) {
  map_port_error(r, true);
  host_report_at_data(r->channel, nullptr, 0);
  r->status = COMM_RX_FAILED;
  r->state = COMM_ERROR;
  return Step::wait;
}

// AT state 1: hand over whatever the module sent, one report per pass.
Step at_ready(CommRecord* r) {
  uint32_t waiting = r->ops->rx_used(r->channel);
  if (waiting == 0) return Step::wait;
  // Let a reply that still arrives finish, within the buffer and a time limit.
  const uint64_t start = platform::now_ms();
  // With a buffer of 64 and fill levels of 20, 45 and 45, the loop stops at the third reading and
  // 45 bytes are read. The sleep holds up the whole COMM_clock pass, so the other channels wait
  // too.
  while (waiting < r->at_size && platform::now_ms() - start < kAtAccumulateLimitMs) {
    platform::sleep_ms(kAtAccumulateStepMs);
    const uint32_t now_waiting = r->ops->rx_used(r->channel);
    if (now_waiting <= waiting) break;
    waiting = now_waiting;
  }
  const uint32_t want = std::min(waiting, r->at_size);
  r->rx_last = 0;
  r->state = COMM_RX_RUNNING;
  const uint32_t answer = r->ops->rx(r->channel, r->at_buffer, want, &r->rx_last, at_rx_done);
  if (answer == PORT_PENDING) {
    r->status = COMM_RX_PENDING;
    return Step::wait;
  }
  if (answer != PORT_DONE) return at_fail(r);
  // Back to COMM_READY before the report, so that a command sent in answer to it is accepted.
  r->state = COMM_READY;
  at_hand_over(r, std::min(r->rx_last, want));
  r->status = COMM_RX_DONE;
  return Step::wait;
}

// AT state 3: a read the port had to finish later.
Step at_reading(CommRecord* r) {
  r->ops->process_communication(r->channel);
  const uint32_t port_status = r->ops->get_status(r->channel);
  if (port_status == PORT_STATUS_READING) return Step::wait;
  if (port_status != PORT_STATUS_READ_DONE) return at_fail(r);
  r->state = COMM_READY;
  at_hand_over(r, std::min(r->rx_last, r->at_size));
  r->status = COMM_RX_DONE;
  return Step::wait;
}

Step at_step(CommRecord* r) {
  check_overall_timers(r);
  switch (r->state) {
    case COMM_READY: return at_ready(r);
    case COMM_RX_RUNNING: return at_reading(r);
    default: return transmit_step(r);
  }
}

uint32_t close_record(uint8_t channel, bool checked) {
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_CLOSED;
  uint32_t answer = COMM_CLOSED;
  // The port is closed whether or not the result is checked, since the call stands first in the
  // condition; it answers 0 for failure. It has to come before the record is dropped, because the
  // port may still hold addresses inside it.
  if (r->ops != nullptr && r->ops->close(channel) == 0 && checked) {
    r->sub_status = COMM_SUB_CLOSE;
    comm_error(channel, TEXT_CLOSE_FAILED, __LINE__);
    answer = COMM_CLOSE_FAILED;
  }
  // The record goes even when the port failed to close, so the channel number can be opened again.
  g_records[channel].reset();
  rebuild_poll_list();
  return answer;
}

}  // namespace

uint32_t COMM_open_port(uint8_t channel, const char* port_name, uint32_t baud) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* existing = record(channel);
  const PortChannelFlags named = COMPORT_classify_name(port_name);
  // A USB boot channel that is still waiting for its port may be opened again, and then keeps its
  // record; any other existing record is refused.
  if (existing != nullptr && !(existing->flags.usb_boot && existing->ops == nullptr)) return COMM_ALREADY_OPEN;
  if (existing == nullptr) {
    g_records[channel] = std::make_unique<CommRecord>();
    existing = g_records[channel].get();
  }
  CommRecord* r = existing;
  r->channel = channel;
  PortRequest request;
  request.channel = channel;
  util_strncpy_s(request.name, sizeof(request.name), port_name != nullptr ? port_name : "", -1);
  request.baud = baud;
  r->ops = COMPORT_open(channel, request, port_error);
  // Without an open port the flags come from the name alone, which is enough to see whether this
  // is a USB boot port that may appear later.
  r->flags = r->ops != nullptr ? COMPORT_flags(channel) : named;
  if (r->ops == nullptr) {
    // The record stays, but without a port: COMM_clock skips it, transfers are refused, and
    // COMM_port_is_open tells it apart from a channel that is really open.
    if (r->flags.usb_boot && !dll_settings().strict_port_open) {
      r->kind = KIND_READY;  // opened later, when the port appears
      return r->status = COMM_ALREADY_OPEN;
    }
    log_message(kLogModule, 0, "%s:%d: COMM_open_comport failed\n", __func__, __LINE__);
    g_records[channel].reset();
    rebuild_poll_list();
    return COMM_OPEN_FAILED;
  }
  // The match is case-sensitive and may be anywhere in the name. Other ports start in COMM_IDLE,
  // where transfers are refused until COMM_reset makes them ready.
  r->state = std::strstr(request.name, "Vekt") != nullptr ? COMM_READY : COMM_IDLE;
  r->kind = r->flags.usb_boot ? KIND_READY : KIND_OPENED;
  const char* name = "";
  const uint32_t size = default_chunk_size(r, &name);
  log_message(kLogModule, 2, "%s:%d:  *** Setting default %s buffer size to %u *** \n", __func__, __LINE__, name,
              size);
  set_buffer_sizes(r, size, size);
  return r->status = COMM_OK;
}

uint32_t COMM_add_channel(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) {
    channel_status_set_first(channel, text_format(TEXT_TABLE_LAYER, TEXT_ADD_BEFORE_OPEN, channel));
    return COMM_NOT_ALLOWED;
  }
  // A second add is refused for an ordinary channel, because its kind is no longer KIND_OPENED.
  // USB boot channels may be added repeatedly, which is why the list is searched before the
  // channel goes in.
  if (r->kind != KIND_OPENED && !r->flags.usb_boot) return refuse(r, TEXT_NOT_CREATED, COMM_NOT_ALLOWED, r->sub_status);
  r->kind = KIND_READY;
  r->at_mode = false;
  if (std::find(g_poll_list.begin(), g_poll_list.end(), channel) == g_poll_list.end()) g_poll_list.push_back(channel);
  return r->status = COMM_ADDED;
}

// Drops the current job without calling rx_done or tx_done, so the caller has to clean up after
// it. This is also the way out of COMM_ERROR and COMM_TX_TIMEOUT.
uint32_t COMM_reset(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->ops != nullptr && !r->flags.usb_boot) {
    r->ops->flush_rx(channel);
    r->ops->flush_tx(channel);
  }
  r->state = COMM_READY;
  r->rx_remaining = r->rx_total = r->rx_last = r->rx_chunk = 0;
  r->tx_remaining = r->tx_total = r->tx_last = r->tx_chunk = 0;
  timer_stop(&r->rx_timer);
  timer_stop(&r->tx_timer);
  timer_stop(&r->delay_timer);
  r->sub_status = COMM_SUB_NONE;
  return r->status = COMM_RESET_DONE;
}

// Closing a channel that has no record answers COMM_CLOSED, so a repeated close does no harm.
uint32_t COMM_close(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  return close_record(channel, true);
}

// Unlike COMM_close, ignores a failure of the port to close and answers COMM_DELETED for any
// channel in range.
uint32_t COMM_delete(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  close_record(channel, false);
  return COMM_DELETED;
}

uint32_t COMM_receive(uint8_t channel, uint8_t* buffer, uint32_t length, CommRxDone done) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // The job is stored only in COMM_READY, so a repeated call can't replace the buffer of a receive
  // in progress. The buffer has to hold length bytes and stay valid until the receive ends.
  if (r->state == COMM_READY) {
    r->rx_buffer = buffer;
    r->rx_length = r->rx_remaining = length;
    r->rx_total = 0;
    r->rx_last = 0;
    r->rx_done = done;
  }
  return receive_start(r);
}

uint32_t COMM_transmit(uint8_t channel, const uint8_t* data, uint32_t length, CommTxDone done) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // Only the pointer is kept, so the data has to stay valid until the transmit ends. The condition
  // matches the one in transmit_start that accepts a new job.
  if (r->state == COMM_READY || receive_untouched(r)) {
    r->tx_data = data;
    r->tx_remaining = length;
    r->tx_total = 0;
    r->tx_last = 0;
    r->tx_done = done;
  }
  return transmit_start(r);
}

uint32_t COMM_set_baudrate(uint8_t channel, uint32_t baud) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->kind != KIND_READY && r->kind != KIND_OPENED) {
    r->state = COMM_ERROR;
    return refuse(r, TEXT_BAUD_BEFORE_OPEN, COMM_NOT_ALLOWED, r->sub_status);
  }
  // The port answers 255 for success. A channel still without a port also answers COMM_BAUD_SET,
  // though nothing has been set.
  if (r->ops == nullptr || r->ops->set_baudrate(channel, baud) == 255) return r->status = COMM_BAUD_SET;
  r->state = COMM_ERROR;
  return r->status = COMM_BAUD_REFUSED;
}

uint32_t COMM_set_buffer_size(uint8_t channel, uint32_t rx_size, uint32_t tx_size) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->kind != KIND_READY && r->kind != KIND_OPENED) return r->status = COMM_NOT_ALLOWED;
  return set_buffer_sizes(r, rx_size, tx_size);
}

namespace {
uint32_t set_line(uint8_t channel, int level, bool rts) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (level != 0 && level != 1) {
    r->sub_status = rts ? COMM_SUB_BAD_RTS : COMM_SUB_BAD_DTR;
    return r->status = COMM_BAD_LEVEL;
  }
  if (r->ops != nullptr) {
    const int done = rts ? r->ops->set_rts(channel, level) : r->ops->set_dtr(channel, level);
    // A line the port refused is not reported as set.
    if (done == 0) {
      r->sub_status = rts ? COMM_SUB_BAD_RTS : COMM_SUB_BAD_DTR;
      return r->status = COMM_BAD_LEVEL;
    }
  }
  return r->status = COMM_OK;
}

uint32_t flush(uint8_t channel, bool rx) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // A channel without a port has nothing to flush and counts as flushed.
  const uint8_t done = r->ops == nullptr ? 255 : (rx ? r->ops->flush_rx(channel) : r->ops->flush_tx(channel));
  if (done != 255) {
    r->sub_status = COMM_SUB_FLUSH;
    return r->status = COMM_FLUSH_FAILED;
  }
  return r->status = COMM_FLUSHED;
}
}  // namespace

uint32_t COMM_set_rts(uint8_t channel, int level) { return set_line(channel, level, true); }
uint32_t COMM_set_dtr(uint8_t channel, int level) { return set_line(channel, level, false); }
uint32_t COMM_flush_rx(uint8_t channel) { return flush(channel, true); }
uint32_t COMM_flush_tx(uint8_t channel) { return flush(channel, false); }

// Either output may be null. Without a port the bytes are zero and input_set is false; the
// channel's own status is left as it was.
uint32_t COMM_line_status(uint8_t channel, uint8_t status[6], bool* input_set) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
  const int set = r->ops != nullptr ? r->ops->get_line_status(channel, bytes) : 0;
  if (status != nullptr) std::memcpy(status, bytes, sizeof(bytes));
  if (input_set != nullptr) *input_set = set != 0;
  return COMM_OK;
}

uint32_t COMM_status(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  return r != nullptr ? r->status : COMM_NO_RECORD;
}

uint32_t COMM_sub_status(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  return r != nullptr ? r->sub_status : COMM_NO_RECORD;
}

int COMM_state(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

bool COMM_rx_untouched(uint8_t channel) {
  const CommRecord* r = record(channel);
  // COMM_RX_WAIT_BYTES also comes between two chunks, so the total is needed to tell that no byte
  // has been taken.
  return r != nullptr && receive_untouched(r) && r->rx_total == 0;
}

bool COMM_port_is_open(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr && r->ops != nullptr;
}

uint32_t COMM_rx_chunk_size(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->rx_limit : 0;
}

uint32_t COMM_tx_chunk_size(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->tx_limit : 0;
}

// Takes effect only on a ready channel with an open port and a usable buffer; otherwise the mode
// is unchanged and the answer is still COMM_OK. The buffer is borrowed until COMM_stop_AT_mode.
uint32_t COMM_start_AT_mode(uint8_t channel, uint8_t* buffer, uint32_t size) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->state != COMM_READY || r->ops == nullptr || buffer == nullptr || size == 0) return COMM_OK;
  r->at_mode = true;
  r->at_buffer = buffer;
  r->at_size = size;
  r->rx_total = r->rx_last = 0;
  r->tx_total = r->tx_last = 0;
  return COMM_OK;
}

uint32_t COMM_stop_AT_mode(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  r->at_mode = false;
  r->at_buffer = nullptr;
  r->at_size = 0;
  COMM_reset(channel);
  return COMM_OK;
}

uint32_t COMM_AT_send(uint8_t channel, const uint8_t* data, uint32_t length, CommTxDone done) {
  if (channel < 1 || channel > kMaxChannel) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // With a job still in progress nothing is copied, because tx_data may point into tx_copy and
  // assigning to it could pull the bytes away from the port.
  if (r->state != COMM_READY) return transmit_start(r);
  // The copy lets the caller release its data at once. A null pointer gives an empty job whatever
  // the length says.
  r->tx_copy.assign(data, data + (data != nullptr ? length : 0));
  r->tx_data = r->tx_copy.data();
  r->tx_remaining = static_cast<uint32_t>(r->tx_copy.size());
  r->tx_total = r->tx_last = 0;
  r->tx_done = done;
  // What the module sent before this command is not its reply: drop it now,
  // before the command goes out, so that a reply arriving at once is kept.
  if (r->ops != nullptr && !r->flags.usb_boot) r->ops->flush_rx(channel);
  // Lets transmit_start make the refusal, so it leaves the same status and text as for
  // COMM_transmit.
  if (r->kind != KIND_READY || r->ops == nullptr) return transmit_start(r);
  // The sender waits for its callback: a write done at once still reports
  // through it, from the next pass.
  r->state = COMM_TX_SETUP;
  tx_setup(r);
  tx_started(r);
  return r->state == COMM_ERROR ? r->status : r->status = COMM_TX_PENDING;
}

void COMM_clock() {
  // A snapshot on the stack: a handler may close its channel.
  uint8_t list[kMaxChannel];
  const size_t count = g_poll_list.size();
  std::copy(g_poll_list.begin(), g_poll_list.end(), list);
  // Runs from the back of the list. Each record is looked up anew, since a handler that ran
  // earlier in this pass may have closed the channel.
  for (size_t i = count; i-- > 0;) {
    CommRecord* r = record(list[i]);
    if (r == nullptr || r->ops == nullptr) continue;
    engine::run_states(r, r->at_mode ? at_step : normal_step);
  }
}

void COMM_set_control_port_name(const char* name) { COMPORT_set_control_port_name(name); }

void COMM_raise_technology(uint8_t channel) { COMPORT_raise_technology(channel); }

bool COMM_names_usb_boot_port(const char* port_name) { return COMPORT_classify_name(port_name).usb_boot; }

// Returns 0 for none, which is never a valid channel. A USB boot channel still waiting for its
// port counts as well, since it has a record.
int COMM_first_open_channel() {
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    if (g_records[channel] != nullptr) return channel;
  }
  return 0;
}

void COMM_stop_all() {
  // The counter is 8 bits wide, so kMaxChannel has to stay below 255 or the loop would never end.
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) close_record(channel, false);
  g_poll_list.clear();
}
