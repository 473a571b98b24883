/*
 * Runs receive and transmit transfers on numbered channels as one state machine per channel, on
 * top of a port's table of functions. A channel is opened, added to the poll list and, for most
 * ports, reset before it accepts a transfer. `COMM_receive` and `COMM_transmit` start the first
 * chunk, the port's callbacks note how much went through, and `COMM_clock` does the accounting,
 * starts the next chunk and watches the timers. A single `state` serves both directions, so a
 * channel works on one transfer at a time. In AT mode the clock instead reads whatever arrives and
 * hands it to the host.
 */
#include "comm.h"

#include "channel_status.h"
#include "comport.h"
#include "host_report.h"
#include "params.h"
#include "platform/clock.h"
#include "texts.h"
#include "util_log.h"
#include "util_string_s.h"
#include "util_timer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLogModule = 7;
// Transfers need `KIND_READY`, which `COMM_add_channel` grants. USB boot ports have it from the
// moment they are opened.
enum ChannelKind { KIND_READY = 0, KIND_OPENED = 2 };

// Everything known about one open channel. The port is given the addresses of `rx_last` and
// `tx_port_count`, so the record lives on the heap, where it does not move, and must not be freed
// before the port is closed.
struct CommRecord {
  uint8_t channel = 0;
  int state = COMM_IDLE;
  int kind = KIND_OPENED;
  bool at_mode = false;
  // Null while a USB boot port has not appeared yet. Code that uses it must check first or be
  // reached only through `COMM_clock`, which skips such records.
  const PortOps* ops = nullptr;
  PortChannelFlags flags;

  // Belongs to the caller and moves forward with each chunk. It must stay valid until the transfer
  // ends.
  uint8_t* rx_buffer = nullptr;
  uint32_t rx_length = 0;
  uint32_t rx_remaining = 0;
  uint32_t rx_chunk = 0;
  uint32_t rx_total = 0;
  uint32_t rx_last = 0;
  CommRxDone rx_done = nullptr;

  const uint8_t* tx_data = nullptr;
  uint32_t tx_remaining = 0;
  uint32_t tx_chunk = 0;
  uint32_t tx_last = 0;
  uint32_t tx_total = 0;
  uint32_t tx_port_count = 0;  // the port may write it until the transfer ends
  CommTxDone tx_done = nullptr;
  // Holds the bytes of `COMM_AT_send`, whose caller need not keep its own. `COMM_transmit` does
  // not copy and sends from the caller's memory.
  std::vector<uint8_t> tx_copy;

  TimerRecord rx_timer;
  TimerRecord tx_timer;
  TimerRecord delay_timer;
  // The largest chunk for one port call. 0x8000 stays in force if the port refuses the sizes
  // chosen at opening.
  uint32_t rx_limit = 0x8000;
  uint32_t tx_limit = 0x8000;

  uint32_t status = COMM_OK;
  uint32_t sub_status = COMM_SUB_NONE;

  uint8_t* at_buffer = nullptr;
  uint32_t at_size = 0;
};

// Indexed by channel number. Channels start at 1, so entry 0 stays empty.
std::unique_ptr<CommRecord> g_records[kMaxChannels + 1];
std::vector<uint8_t> g_poll_list;

// Null for a number out of range as well as for a channel that is not open, so callers that must
// tell the two apart check the range themselves.
CommRecord* record(uint8_t channel) {
  return channel >= 1 && channel <= kMaxChannels ? g_records[channel].get() : nullptr;
}

// Drops channels whose record is gone, so it has to run after the record is reset and not before.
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
  const char* message = text_format(TEXT_TABLE_LAYER, text, r->channel);
  channel_status_set_first(r->channel, message);
  log_message(kLogModule, 1, "%s\n", message);
  r->sub_status = sub_status;
  r->status = answer;
  return answer;
}

void comm_error(uint8_t channel, uint32_t code, int line) {
  // On a secure channel text 268 is set first and so stays as the status text. The host still gets
  // both messages.
  if (channel_status_secure(channel)) {
    const char* secure = text_format(TEXT_TABLE_LAYER, 268);
    channel_status_set_first(channel, secure);
    notify_host(channel, HOST_ERROR, secure);
  }
  const char* message = text_format(TEXT_TABLE_LAYER, 266, static_cast<int>(code), line);
  channel_status_set_first(channel, message);
  notify_host(channel, HOST_ERROR, message);
}

void port_error(uint8_t owner, uint32_t error, int line) { comm_error(owner, error, line); }

// Sorts the port's last error into the channel's sub-status: 0 to 6 and 13 are errors of the
// transfer, while 8 to 10, 15 and 16 mean the port is gone. `kPortErrorUnknown` says nothing new,
// so an earlier sub-status is kept.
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

// The first match wins, so the order matters: a WinUSB port that is also a USB boot port gets
// 0x6400000 and not 0x8000. Each return stores the name first and then yields the number after the
// comma.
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
  // The last three digits of the two timeouts double as tuning values. A boot timeout of 5010 ms
  // gives a pause of 10 ms between packets, and a comm timeout of 3512 ms gives chunks of 512
  // bytes. The settings are shared, so this affects every channel.
  settings.tx_packet_delay_ms = settings.boot_timeout_ms % 1000;
  settings.tx_size_override = settings.comm_timeout_ms % 1000;
  // An override of 0 would make every transmit zero bytes long.
  if (settings.tx_packet_delay_ms != 0 && settings.tx_size_override != 0) tx_size = settings.tx_size_override;
  // The port answers 255 for success. The limits below change only after that, so a refusal leaves
  // the old ones in use.
  if (r->ops != nullptr && r->ops->set_buffer_size(r->channel, rx_size, tx_size) != 255) {
    r->sub_status = COMM_SUB_BUFFERS;
    return r->status = COMM_BUFFERS_FAILED;
  }
  r->rx_limit = rx_size;
  r->tx_limit = tx_size;
  return r->status = COMM_ADDED;
}

// ---- receive ----

void rx_port_done(uint8_t channel, uint32_t count) {
  CommRecord* r = record(channel);
  if (r == nullptr || r->at_mode) return;
  // Data that comes in after the time limit is not counted. The next clock turns this state into a
  // failure.
  if (timer_expired(&r->rx_timer)) {
    r->state = COMM_RX_TIMEOUT;
    return;
  }
  r->rx_last = count;
  r->state = COMM_RX_CHUNK_DONE;
}

// The caller gets a count of 0 even if earlier chunks had arrived. Its callback comes last because
// it may close the channel, after which `r` no longer exists.
void fail_receive(CommRecord* r) {
  map_port_error(r, true);
  r->status = COMM_RX_FAILED;
  r->state = COMM_ERROR;
  if (r->rx_done != nullptr) r->rx_done(r->channel, 0);
}

uint32_t start_port_read(CommRecord* r) {
  // Set before the call, because the port may run the callback inside it and the state that leaves
  // must not be overwritten.
  r->state = COMM_RX_RUNNING;
  const uint32_t answer = r->ops->rx(r->channel, r->rx_buffer, r->rx_chunk, &r->rx_last, rx_port_done);
  if (answer != PORT_DONE && answer != PORT_PENDING) {
    fail_receive(r);
    // Returns the constant and not `r->status`, since the callback in `fail_receive` may have
    // closed the channel.
    return COMM_RX_FAILED;
  }
  // Pending even if the port has already finished: the bytes are counted on a later clock.
  return r->status = COMM_RX_PENDING;
}

// Starts the read once enough bytes wait (USB boot ports read at once).
uint32_t read_when_available(CommRecord* r) {
  if (r->ops == nullptr) return refuse(r, 262, COMM_RX_FAILED, COMM_SUB_NOT_READY);
  if (!r->flags.usb_boot && r->ops->rx_used(r->channel) < r->rx_chunk) {
    r->state = COMM_RX_WAIT_BYTES;
    return r->status = COMM_RX_PENDING;
  }
  return start_port_read(r);
}

// Serves both a new receive and the clock that carries one on; the state tells which. Refusals
// during a transmit leave the state alone, so the running transmit goes on.
uint32_t receive_start(CommRecord* r) {
  if (r->kind != KIND_READY) {
    r->state = COMM_ERROR;
    return r->status = COMM_NOT_ALLOWED;
  }
  switch (r->state) {
    case COMM_IDLE: return refuse(r, 262, COMM_RX_FAILED, COMM_SUB_NOT_READY);
    case COMM_READY:
      // A request for 40000 bytes with a limit of 32768 is read as 32768 and then 7232.
      r->rx_chunk = std::min(r->rx_remaining, r->rx_limit);
      timer_start_sec(&r->rx_timer, dll_settings().transfer_timeout_s);
      return read_when_available(r);
    // Keeps the chunk and the timer as they are, so waiting for bytes cannot go on longer than the
    // transfer timeout.
    case COMM_RX_WAIT_BYTES: return read_when_available(r);
    case COMM_RX_NEXT_CHUNK:
      r->rx_chunk = std::min(r->rx_remaining, r->rx_limit);
      // Progress re-arms the timer; a silent peer still runs it out.
      if (r->rx_last != 0) timer_start_sec(&r->rx_timer, dll_settings().transfer_timeout_s);
      return read_when_available(r);
    case COMM_TX_SETUP:
    case COMM_TX_RUNNING:
    case COMM_TX_NEXT_CHUNK:
    case COMM_TX_CHUNK_DONE:
    case COMM_TX_DELAY: return refuse(r, 264, COMM_RX_FAILED, COMM_SUB_WRONG_STATE);
    case COMM_RX_SETUP: return refuse(r, 263, COMM_RX_FAILED, COMM_SUB_BUSY);
    case COMM_ERROR: return refuse(r, 265, COMM_RX_FAILED, COMM_SUB_IN_ERROR);
    default: r->sub_status = COMM_SUB_UNKNOWN_STATE; return r->status = COMM_RX_FAILED;
  }
}

// Books a finished chunk. A port that is still reading, or whose callback has not come yet, is
// asked again on the next clock; any other port status fails the receive.
void check_receive(CommRecord* r) {
  const uint32_t port_status = r->ops->get_status(r->channel);
  if (port_status == PORT_STATUS_READING) return;
  if (port_status != PORT_STATUS_READ_DONE || r->state != COMM_RX_CHUNK_DONE) {
    if (port_status == PORT_STATUS_READ_DONE) return;  // callback not yet in
    fail_receive(r);
    return;
  }
  // The cap keeps the unsigned remainder from wrapping if the port reports more than was asked
  // for. A short read is fine: the rest becomes the next chunk.
  const uint32_t count = std::min(r->rx_last, r->rx_remaining);
  r->rx_remaining -= count;
  r->rx_total += count;
  r->rx_buffer += count;
  r->rx_last = count;
  r->status = COMM_RX_DONE;
  if (r->rx_remaining != 0) {
    r->state = COMM_RX_NEXT_CHUNK;
    return;
  }
  // The state is ready again before the callback runs, so the callback may start the next
  // transfer.
  r->state = COMM_READY;
  timer_stop(&r->rx_timer);
  if (r->rx_done != nullptr) r->rx_done(r->channel, r->rx_total);
}

// ---- transmit ----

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
  if (count == 0) {
    r->state = COMM_ERROR;
    comm_error(channel, 260, __LINE__);
    return;
  }
  r->tx_last = count;
  // The pause is counted from the end of the packet. `check_transmit` books the bytes only after
  // it has passed.
  if (dll_settings().tx_packet_delay_ms != 0) {
    timer_start(&r->delay_timer, dll_settings().tx_packet_delay_ms);
    r->state = COMM_TX_DELAY;
  } else {
    r->state = COMM_TX_CHUNK_DONE;
  }
}

uint32_t send_chunk(CommRecord* r) {
  r->tx_chunk = std::min(r->tx_remaining, r->tx_limit);
  r->tx_port_count = 0;
  // Set before the call for the same reason as in `start_port_read`: a callback may already run
  // inside it.
  r->state = COMM_TX_RUNNING;
  const uint32_t answer = r->ops->tx(r->channel, r->tx_data, r->tx_chunk, &r->tx_port_count, tx_port_done);
  if (answer == PORT_FAILED) {
    r->state = COMM_ERROR;
    map_port_error(r, false);
    comm_error(r->channel, 260, __LINE__);
    return r->status = COMM_TX_FAILED;
  }
  if (answer == PORT_PENDING) return r->status = COMM_TX_PENDING;
  // Written at once, perhaps only in part: only what went out is counted.
  const uint32_t written = std::min(r->tx_port_count, r->tx_chunk);
  // Here the answer itself tells the caller that the transfer is over; `tx_done` is called from
  // `check_transmit`. If 10000 of 40000 bytes went out at once, the lines below leave it to the
  // clock to book them and send the other 30000.
  if (written == r->tx_remaining) {
    r->tx_total += written;
    r->tx_remaining = 0;
    r->state = COMM_READY;
    timer_stop(&r->tx_timer);
    return r->status = COMM_TX_DONE;
  }
  r->tx_last = written;
  r->state = COMM_TX_CHUNK_DONE;
  return r->status = COMM_TX_PENDING;
}

// Like `receive_start`, used both for a new transfer and for the clock's next chunk. Unlike there,
// several refusals also put the channel in error, and then `COMM_reset` is needed before it can be
// used again.
uint32_t transmit_start(CommRecord* r) {
  if (r->kind != KIND_READY) {
    r->state = COMM_ERROR;
    return refuse(r, 256, COMM_NOT_ALLOWED, r->sub_status);
  }
  switch (r->state) {
    case COMM_IDLE:
      r->state = COMM_ERROR;
      return refuse(r, 257, COMM_TX_FAILED, COMM_SUB_NOT_READY);
    case COMM_READY:
    // A receive that waits for bytes has no read running at the port, so a transmit may begin.
    // From then on the one state follows the transmit.
    case COMM_RX_WAIT_BYTES:
      timer_start_sec(&r->tx_timer, dll_settings().transfer_timeout_s);
      return send_chunk(r);
    case COMM_TX_NEXT_CHUNK:
      // A chunk that moved nothing does not renew the time, so a port that keeps accepting 0 bytes
      // ends in a timeout.
      if (r->tx_last != 0) timer_start_sec(&r->tx_timer, dll_settings().transfer_timeout_s);
      return send_chunk(r);
    case COMM_RX_SETUP:
      r->state = COMM_ERROR;
      refuse(r, 258, COMM_TX_FAILED, COMM_SUB_BUSY);
      // An answer of 0 here would read as success.
      return r->status = COMM_TX_FAILED;
    case COMM_TX_SETUP:
      r->state = COMM_ERROR;
      return refuse(r, 259, COMM_TX_FAILED, COMM_SUB_WRONG_STATE);
    case COMM_ERROR: return refuse(r, 260, COMM_TX_FAILED, COMM_SUB_IN_ERROR);
    // Also reached when a transfer is already running. The call fails, but the state is untouched
    // and the running transfer continues.
    default: r->sub_status = COMM_SUB_UNKNOWN_STATE; return r->status = COMM_TX_FAILED;
  }
}

// Books what was sent and decides between next chunk, done and failure. `tx_done` is called for
// the last two alike, so the callback has to look at `COMM_status` to tell them apart.
void check_transmit(CommRecord* r) {
  if (timer_running(&r->delay_timer) && !timer_expired(&r->delay_timer)) return;
  timer_stop(&r->delay_timer);
  const uint32_t port_status = r->ops->get_status(r->channel);
  if (port_status == PORT_STATUS_WRITING) return;
  if (port_status == PORT_STATUS_WRITE_DONE) {
    // Only what the port reported moves the pointer, so the bytes left over from a partial write
    // are sent again from the right place.
    const uint32_t sent = std::min(r->tx_last, r->tx_remaining);
    r->tx_remaining -= sent;
    r->tx_total += sent;
    r->tx_data += sent;
    r->tx_last = sent;
    if (r->tx_remaining != 0) {
      r->state = COMM_TX_NEXT_CHUNK;
      return;
    }
    r->state = COMM_READY;
    timer_stop(&r->tx_timer);
    r->status = COMM_TX_DONE;
    if (r->tx_done != nullptr) r->tx_done(r->channel);
    return;
  }
  map_port_error(r, false);
  r->status = COMM_TX_FAILED;
  r->state = COMM_ERROR;
  if (r->tx_done != nullptr) r->tx_done(r->channel);
}

// ---- handlers ----

bool check_overall_timers(CommRecord* r) {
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
  return true;
}

// Moves a transmit one step per clock and is shared by normal and AT mode.
void handle_common_transmit(CommRecord* r) {
  switch (r->state) {
    case COMM_TX_RUNNING:
      r->ops->process_communication(r->channel);
      // `process_communication` can run the callback, so the state is read afresh. After an error,
      // a timeout or a pause there is nothing to book yet.
      if (r->state == COMM_TX_RUNNING || r->state == COMM_TX_CHUNK_DONE) check_transmit(r);
      break;
    case COMM_TX_CHUNK_DONE: check_transmit(r); break;
    case COMM_TX_NEXT_CHUNK: transmit_start(r); break;
    case COMM_TX_TIMEOUT:
      // The caller learns of this from `COMM_status`, as `tx_done` is not called here. The state
      // remains until `COMM_reset`.
      r->status = COMM_TX_TIMED_OUT;
      r->sub_status = COMM_SUB_TX_TIMEOUT;
      break;
    case COMM_TX_DELAY:
      if (timer_expired(&r->delay_timer)) {
        timer_stop(&r->delay_timer);
        r->state = COMM_TX_CHUNK_DONE;
      }
      break;
    default: break;
  }
}

// One clock step of a channel outside AT mode. The timers come first, so an expired transfer is
// ended without another call to the port.
void normal_handler(CommRecord* r) {
  check_overall_timers(r);
  switch (r->state) {
    case COMM_RX_RUNNING:
      r->ops->process_communication(r->channel);
      if (r->state == COMM_RX_TIMEOUT) break;
      // Asks the port's status as well as the state: a read that failed may bring no callback, and
      // this is where that is noticed.
      if (r->state == COMM_RX_CHUNK_DONE || r->ops->get_status(r->channel) != PORT_STATUS_READING) {
        check_receive(r);
      }
      break;
    case COMM_RX_CHUNK_DONE: check_receive(r); break;
    case COMM_RX_WAIT_BYTES:
    case COMM_RX_NEXT_CHUNK: receive_start(r); break;
    case COMM_RX_TIMEOUT:
      log_message(kLogModule, 1, "%s:%d: Rx Timeout!!!!", __func__, __LINE__);
      // State and status are set before the callback, so that it already sees the failure.
      r->state = COMM_ERROR;
      r->status = COMM_RX_FAILED;
      if (r->rx_done != nullptr) r->rx_done(r->channel, 0);
      break;
    default: handle_common_transmit(r); break;
  }
}

// Leaves the state alone, because `at_handler` goes by the port's status to decide when the read
// is over.
void at_rx_done(uint8_t channel, uint32_t count) {
  CommRecord* r = record(channel);
  if (r != nullptr) r->rx_last = count;
}

void at_hand_over(CommRecord* r, uint32_t count) {
  r->rx_total += count;
  host_report_at_data(r->channel, r->at_buffer, count);
}

// The host hears of the failed read as an AT receive error.
void at_fail(CommRecord* r) {
  map_port_error(r, true);
  host_report_at_data(r->channel, nullptr, 0);
  r->status = COMM_RX_FAILED;
  r->state = COMM_ERROR;
}

// In AT mode a ready channel is a listening one: no receive is requested, each clock looks for
// waiting bytes. Transmits take the same path as in normal mode.
void at_handler(CommRecord* r) {
  switch (r->state) {
    case COMM_READY: {
      uint32_t waiting = r->ops->rx_used(r->channel);
      if (waiting == 0) return;
      // Let a reply that still arrives finish, within the buffer and a time limit.
      const uint64_t start = platform::now_ms();
      // Collects a reply in one piece where possible. With 10 bytes waiting, then 30, then still
      // 30, the loop stops and 30 are read. It sleeps inside `COMM_clock`, so the other channels
      // stand still for up to about `kAtAccumulateLimitMs`.
      while (waiting < r->at_size && platform::now_ms() - start < kAtAccumulateLimitMs) {
        platform::sleep_ms(kAtAccumulateStepMs);
        const uint32_t now_waiting = r->ops->rx_used(r->channel);
        if (now_waiting <= waiting) break;
        waiting = now_waiting;
      }
      // Bytes beyond the buffer are not asked for now; a later clock can read them.
      const uint32_t want = std::min(waiting, r->at_size);
      r->rx_last = 0;
      const uint32_t answer = r->ops->rx(r->channel, r->at_buffer, want, &r->rx_last, at_rx_done);
      if (answer == PORT_PENDING) {
        r->status = COMM_RX_PENDING;
        r->state = COMM_RX_RUNNING;
      } else if (answer == PORT_DONE) {
        at_hand_over(r, std::min(r->rx_last, want));
        r->status = COMM_RX_DONE;
      } else {
        at_fail(r);
      }
      break;
    }
    case COMM_RX_RUNNING:
      r->ops->process_communication(r->channel);
      if (r->ops->get_status(r->channel) == PORT_STATUS_READING) break;
      if (r->ops->get_status(r->channel) == PORT_STATUS_READ_DONE) {
        at_hand_over(r, std::min(r->rx_last, r->at_size));
        r->status = COMM_RX_DONE;
        r->state = COMM_READY;
      } else {
        at_fail(r);
      }
      break;
    default:
      check_overall_timers(r);
      handle_common_transmit(r);
      break;
  }
}

// Closes the port before the record is freed, as the port may still write into it. With `checked`
// false a failed close goes unreported; the record is removed either way. An unopened channel
// counts as closed.
uint32_t close_record(uint8_t channel, bool checked) {
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_CLOSED;
  uint32_t answer = COMM_CLOSED;
  if (r->ops != nullptr && r->ops->close(channel) == 0 && checked) {
    r->sub_status = COMM_SUB_CLOSE;
    comm_error(channel, 267, __LINE__);
    answer = COMM_CLOSE_FAILED;
  }
  g_records[channel].reset();
  rebuild_poll_list();
  return answer;
}

}  // namespace

// Opens the port and creates its record. The channel is normally idle afterwards and refuses
// transfers until it has been added and reset.
uint32_t COMM_open_port(uint8_t channel, const char* port_name, uint32_t baud) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* existing = record(channel);
  const PortChannelFlags named = COMPORT_classify_name(port_name);
  // The one record that may be opened again is a USB boot port that had not appeared the first
  // time. It is reused.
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
  r->flags = r->ops != nullptr ? COMPORT_flags(channel) : named;
  if (r->ops == nullptr) {
    // A USB boot device may show up only later, so a missing port is no failure here unless
    // `strict_port_open` is set. The record stays without functions, and the answer is
    // `COMM_ALREADY_OPEN`.
    if (r->flags.usb_boot && !dll_settings().strict_port_open) {
      r->kind = KIND_READY;  // opened later, when the port appears
      return r->status = COMM_ALREADY_OPEN;
    }
    log_message(kLogModule, 0, "%s:%d: COMM_open_comport failed\n", __func__, __LINE__);
    g_records[channel].reset();
    rebuild_poll_list();
    return COMM_OPEN_FAILED;
  }
  // A port with this in its name, case included, can transfer without a reset first.
  r->state = std::strstr(request.name, "Vekt") != nullptr ? COMM_READY : COMM_IDLE;
  r->kind = r->flags.usb_boot ? KIND_READY : KIND_OPENED;
  const char* name = "";
  const uint32_t size = default_chunk_size(r, &name);
  log_message(kLogModule, 2, "%s:%d:  *** Setting default %s buffer size to %u *** \n", __func__, __LINE__, name,
              size);
  set_buffer_sizes(r, size, size);
  return r->status = COMM_OK;
}

// Lets an opened channel transfer and be polled. Adding it a second time is refused, except for
// USB boot ports, which are ready from the start.
uint32_t COMM_add_channel(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) {
    channel_status_set_first(channel, text_format(TEXT_TABLE_LAYER, 252, channel));
    return COMM_NOT_ALLOWED;
  }
  if (r->kind != KIND_OPENED && !r->flags.usb_boot) return refuse(r, 251, COMM_NOT_ALLOWED, r->sub_status);
  r->kind = KIND_READY;
  r->at_mode = false;
  // One entry per channel keeps the list within `kMaxChannels`, the size of the copy that
  // `COMM_clock` makes.
  if (std::find(g_poll_list.begin(), g_poll_list.end(), channel) == g_poll_list.end()) g_poll_list.push_back(channel);
  return r->status = COMM_ADDED;
}

// Brings a channel from idle, error or timeout back to ready. A transfer in progress is dropped
// without a call to its callback, and AT mode stays as it was. USB boot ports are not flushed.
uint32_t COMM_reset(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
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

uint32_t COMM_close(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  return close_record(channel, true);
}

uint32_t COMM_delete(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  close_record(channel, false);
  return COMM_DELETED;
}

// `buffer` must stay valid until `done` has been called; `done` may be null.
uint32_t COMM_receive(uint8_t channel, uint8_t* buffer, uint32_t length, CommRxDone done) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // The arguments are taken only when the channel is ready. Otherwise they are ignored, so a call
  // made while a receive waits for bytes just checks that older receive again.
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
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->state == COMM_READY || r->state == COMM_RX_WAIT_BYTES) {
    r->tx_data = data;
    r->tx_remaining = length;
    r->tx_total = 0;
    r->tx_last = 0;
    r->tx_done = done;
  }
  return transmit_start(r);
}

uint32_t COMM_set_baudrate(uint8_t channel, uint32_t baud) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->kind != KIND_READY && r->kind != KIND_OPENED) {
    r->state = COMM_ERROR;
    return refuse(r, 255, COMM_NOT_ALLOWED, r->sub_status);
  }
  // 255 is success here too. Without a port the call counts as done although nothing was set,
  // whereas a refusal puts the channel in error until it is reset.
  if (r->ops == nullptr || r->ops->set_baudrate(channel, baud) == 255) return r->status = COMM_BAUD_SET;
  r->state = COMM_ERROR;
  return r->status = COMM_BAUD_REFUSED;
}

uint32_t COMM_set_buffer_size(uint8_t channel, uint32_t rx_size, uint32_t tx_size) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  if (r->kind != KIND_READY && r->kind != KIND_OPENED) return r->status = COMM_NOT_ALLOWED;
  return set_buffer_sizes(r, rx_size, tx_size);
}

namespace {
// Shared by RTS and DTR. For these two the port answers 0 for a refusal, unlike the 255 for
// success used by the baud rate and flush calls.
uint32_t set_line(uint8_t channel, int level, bool rts) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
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
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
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

// Both outputs may be null. Without a port the six bytes are zero and `input_set` is false. The
// channel's stored status is not changed, so this can be called during a transfer.
uint32_t COMM_line_status(uint8_t channel, uint8_t status[6], bool* input_set) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
  const int set = r->ops != nullptr ? r->ops->get_line_status(channel, bytes) : 0;
  if (status != nullptr) std::memcpy(status, bytes, sizeof(bytes));
  if (input_set != nullptr) *input_set = set != 0;
  return COMM_OK;
}

uint32_t COMM_status(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  return r != nullptr ? r->status : COMM_NO_RECORD;
}

uint32_t COMM_sub_status(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  return r != nullptr ? r->sub_status : COMM_NO_RECORD;
}

// -1 covers a bad number as well as a channel that is not open.
int COMM_state(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

uint32_t COMM_rx_chunk_size(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->rx_limit : 0;
}

uint32_t COMM_tx_chunk_size(uint8_t channel) {
  CommRecord* r = record(channel);
  return r != nullptr ? r->tx_limit : 0;
}

uint32_t COMM_start_AT_mode(uint8_t channel, uint8_t* buffer, uint32_t size) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // The answer is `COMM_OK` even when AT mode is not entered, so the caller has to make sure the
  // channel is ready and the buffer is not empty.
  if (r->state != COMM_READY || r->ops == nullptr || buffer == nullptr || size == 0) return COMM_OK;
  r->at_mode = true;
  // The buffer stays the caller's and is read into on later clocks, so it must live until AT mode
  // is stopped.
  r->at_buffer = buffer;
  r->at_size = size;
  r->rx_total = r->rx_last = 0;
  r->tx_total = r->tx_last = 0;
  return COMM_OK;
}

uint32_t COMM_stop_AT_mode(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  r->at_mode = false;
  r->at_buffer = nullptr;
  r->at_size = 0;
  // The reset also flushes the port, so the rest of an AT reply does not end up in the next normal
  // receive.
  COMM_reset(channel);
  return COMM_OK;
}

uint32_t COMM_AT_send(uint8_t channel, const uint8_t* data, uint32_t length, CommTxDone done) {
  if (channel < 1 || channel > kMaxChannels) return COMM_BAD_CHANNEL;
  CommRecord* r = record(channel);
  if (r == nullptr) return COMM_NO_RECORD;
  // Leaves the copy alone unless the channel is ready, because a running write may still be
  // reading from it.
  if (r->state != COMM_READY) return transmit_start(r);
  // Null data gives an empty copy whatever the length says.
  r->tx_copy.assign(data, data + (data != nullptr ? length : 0));
  r->tx_data = r->tx_copy.data();
  r->tx_remaining = static_cast<uint32_t>(r->tx_copy.size());
  r->tx_total = r->tx_last = 0;
  r->tx_done = done;
  const uint32_t answer = transmit_start(r);
  if (answer == COMM_TX_PENDING && r->state == COMM_TX_RUNNING) r->state = COMM_TX_RUNNING;
  return answer;
}

// Moves every polled channel one step, from the last in the list to the first. Nothing here
// advances a transfer by itself, so it must be called regularly.
void COMM_clock() {
  // A snapshot on the stack: a handler may close its channel.
  uint8_t list[kMaxChannels];
  const size_t count = g_poll_list.size();
  std::copy(g_poll_list.begin(), g_poll_list.end(), list);
  for (size_t i = count; i-- > 0;) {
    // Looked up again for each entry, since an earlier handler may have closed this channel.
    // Records without a port are waiting USB boot ports.
    CommRecord* r = record(list[i]);
    if (r == nullptr || r->ops == nullptr) continue;
    if (r->at_mode) {
      at_handler(r);
    } else {
      normal_handler(r);
    }
  }
}

// 0 means that none is open, which is unambiguous because channels start at 1.
int COMM_first_open_channel() {
  for (int channel = 1; channel <= kMaxChannels; ++channel) {
    if (g_records[channel] != nullptr) return channel;
  }
  return 0;
}

// Close failures are not reported here, as the channels go away in any case.
void COMM_stop_all() {
  for (uint8_t channel = 1; channel <= kMaxChannels; ++channel) close_record(channel, false);
  g_poll_list.clear();
}
