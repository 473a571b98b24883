/*
 * Runs one exchange at a time on each channel as a small state machine fed from two sides: comm's
 * callbacks report finished transfers, and PROT_clock checks timers and takes the next step. A
 * send is framed in the caller's buffer and passed to comm in one piece. A receive takes two
 * reads, first the header, then, from the clock, the rest whose size the header gives. Failures
 * found after a call has returned park the channel in state 5, where the clock calls the callbacks
 * still owed. Sends and receives are accepted only in the idle state, so a failed channel needs
 * PROT_reset_channel before its next exchange.
 */
#include "prot.h"

#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "core/state_machine.h"
#include "core/texts.h"
#include "core/trace.h"
#include "frame.h"
#include "ports/port.h"
#include "target_error.h"
#include "util_log.h"
#include "util_timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kLogModule = 5;
// At most this many bytes of a receive buffer are zeroed before use; bytes beyond them may still
// hold old data.
constexpr uint32_t kClearedOnReceive = 1024;

// The values are indexes into the layer text table, so they must change together with that table.
enum LayerText : int {
  TEXT_BAD_CHANNEL = 150,
  TEXT_NO_INSTANCE = 152,
  TEXT_NO_MEMORY = 153,
  TEXT_TX_TIMEOUT = 154,
  TEXT_RX_TIMEOUT = 155,
  TEXT_TX_ERROR = 156,
  TEXT_RX_ERROR = 157,
  TEXT_IN_TRANSMIT = 158,
  TEXT_IN_RECEIVE = 159,
  TEXT_UNKNOWN = 160,
  TEXT_IN_ERROR = 161,
};

struct ProtRecord {
  uint8_t channel = 0;
  int state = PROT_IDLE;
  // The state last written to the log by step. Changes between two clocks collapse into one line,
  // so a send that finishes at once may never show up.
  int logged_state = PROT_IDLE;
  uint16_t header = HEADER_1_16;
  uint16_t last_sent = 0;
  uint32_t package_size = kDefaultPackageSize;
  uint32_t alignment = 1;
  uint16_t technology = 0;
  bool unconfirmed_writes = false;
  bool answer_waived = false;  // the last send needs no answer

  PackageRecord* package = nullptr;
  uint8_t* payload = nullptr;
  uint32_t capacity = 0;
  // Callbacks still owed to the caller; each is called once and cleared.
  ProtDone send_done = nullptr;
  ProtDone rx_done = nullptr;

  uint8_t* frame_start = nullptr;  // first byte on the wire (prefix included)
  uint32_t frame_count = 0;
  // Alignment can make this larger than prefix plus header; the surplus bytes are then already the
  // start of the payload or trailer.
  uint32_t header_count = 0;   // bytes asked for in the header phase
  uint32_t payload_asked = 0;  // bytes asked for after the header; 0 until then

  TimerRecord tx_timer;
  TimerRecord rx_timer;
  uint32_t status = PROT_DONE;
  uint32_t detail = 0;
};

// Indexed directly by channel number, so entry 0 stays empty.
std::unique_ptr<ProtRecord> g_records[kMaxChannel + 1];
// Channels that have a record, in ascending order; rebuilt whenever one is added or deleted.
std::vector<uint8_t> g_active;
ProtTimeoutSource g_timeout_source = nullptr;

bool in_range(uint8_t channel) { return channel >= 1 && channel <= kMaxChannel; }
ProtRecord* record(uint8_t channel) { return in_range(channel) ? g_records[channel].get() : nullptr; }

void rebuild_active() {
  g_active.clear();
  // The counter is a uint8_t, so kMaxChannel must stay below 255 or this loop would never end.
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) {
    if (g_records[channel] != nullptr) g_active.push_back(channel);
  }
}

void report(uint8_t channel, const char* text) {
  channel_status_set_first(channel, text);
  log_message(kLogModule, 1, "%s\n", text);
}
void report_text(uint8_t channel, int index) { report(channel, text_format(TEXT_TABLE_LAYER, index, channel)); }

// Channel checks shared by every operation.
uint32_t check(uint8_t channel, ProtRecord** out) {
  if (!in_range(channel)) {
    report(channel, text_format(TEXT_TABLE_LAYER, TEXT_BAD_CHANNEL, channel));
    return PROT_BAD_CHANNEL;
  }
  *out = record(channel);
  if (*out == nullptr) {
    report_text(channel, TEXT_NO_INSTANCE);
    return PROT_NO_RECORD;
  }
  return PROT_DONE;
}

// Asked anew at each timer start, so a changed timeout takes effect from the next transfer phase,
// not for one already running.
uint32_t package_timeout(uint8_t channel) {
  return g_timeout_source != nullptr ? g_timeout_source(channel) : dll_settings().comm_timeout_ms;
}

bool mipi(const ProtRecord* r) { return r->technology == kMipiTechnology; }
uint32_t prefix_size(const ProtRecord* r) { return mipi(r) ? kMipiPrefixSize : 0; }
// Received frames other than 1.16 carry 4 more bytes after the header on MIPI.
uint32_t received_extra(const ProtRecord* r) {
  return mipi(r) && frame_wire_kind(r->header) != HEADER_1_16 ? kMipiPrefixSize : 0;
}

// 1.32 is left out: a block write in that layout still waits for its answer, even with unconfirmed
// writes switched on.
bool waivable_kind(uint16_t kind) { return frame_wire_kind(kind) == HEADER_1_16 || frame_is_fixed(kind); }

using engine::Step;

// The one failure ending: the text once to the channel's status, state 5.
// Callbacks still owed are called by state 5 (the clock), once.
void end_in_error(ProtRecord* r, uint32_t status, const char* text) {
  if (text != nullptr) report(r->channel, text);
  // Leaving the sending and receiving states is also what makes a late comm callback harmless:
  // on_comm_tx and on_comm_rx return early in state 5.
  r->state = PROT_FAILED;
  r->status = status;
}

// A refused send or receive: the answer carries the failure, no callback.
uint32_t refuse(ProtRecord* r, uint32_t status, const char* text) {
  // The caller learns of the failure from the return value, so both callbacks are dropped first;
  // otherwise state 5 would report the same failure a second time.
  r->send_done = nullptr;
  r->rx_done = nullptr;
  end_in_error(r, status, text);
  return status;
}

const char* layer_text(ProtRecord* r, int index) { return text_format(TEXT_TABLE_LAYER, index, r->channel); }

// Refusal of a send or receive outside the idle state. A callback the
// running exchange still owes is kept: state 5 calls it.
uint32_t refuse_busy(ProtRecord* r) {
  int text = TEXT_UNKNOWN;
  switch (r->state) {
    case PROT_SENDING: text = TEXT_IN_TRANSMIT; break;
    case PROT_RX_HEADER:
    case PROT_RX_PAYLOAD: text = TEXT_IN_RECEIVE; break;
    case PROT_FAILED: text = TEXT_IN_ERROR; break;
    default: break;
  }
  // The refused call also ends the exchange that was running: its channel goes to state 5 and its
  // callback gets false at a later clock. The callback passed with the refused call is never
  // stored.
  end_in_error(r, PROT_ERROR, layer_text(r, text));
  return PROT_ERROR;
}

void call_send_done(ProtRecord* r, bool ok) {
  ProtDone done = r->send_done;
  // Cleared before the call, so that a callback which starts a new send does not have its freshly
  // stored callback wiped afterwards.
  r->send_done = nullptr;
  if (done != nullptr) done(r->channel, ok);
}

void call_rx_done(ProtRecord* r, bool ok, bool keep) {
  ProtDone done = r->rx_done;
  // With keep the callback stays stored after a success. It is then still owed, and state 5 would
  // call it with false, unless a new receive replaces it or a refusal or reset clears it first.
  if (!keep) r->rx_done = nullptr;
  if (done != nullptr) done(r->channel, ok);
}

void trace_received(ProtRecord* r) {
  if (log_trace_level() == 0 || r->package == nullptr) return;
  const uint32_t header_size = frame_header_size(r->header);
  const uint8_t* header = r->frame_start + prefix_size(r);
  uint32_t shown = std::min(r->package->length, r->capacity);
  if (frame_wire_kind(r->header) == HEADER_1_16) shown += kFrameTrailerSize;
  // Header and payload are copied separately because on MIPI 4 extra bytes may lie between them.
  // The 1.16 trailer directly follows the payload, so a larger count is enough to include it.
  std::vector<uint8_t> bytes(header, header + header_size);
  bytes.insert(bytes.end(), r->payload, r->payload + shown);
  trace_write(TRACE_RECEIVED, 0, r->channel, bytes.data(), bytes.size());
}

void send_succeeded(ProtRecord* r) {
  timer_stop(&r->tx_timer);
  trace_write(TRACE_SENT, 0, r->channel, r->frame_start, r->frame_count);
  // Idle must be set before the callback runs, since the callback may start the receive for this
  // package straight away.
  r->state = PROT_IDLE;
  // Decided only once the frame has gone out; the next PROT_receive uses it up by making the
  // confirmation itself.
  r->answer_waived =
      r->unconfirmed_writes && r->last_sent == ReqFlashWriteBlock && waivable_kind(r->header);
  call_send_done(r, true);
}

// Comm's transmit callback: the frame is out, or the send failed.
void on_comm_tx(uint8_t channel) {
  ProtRecord* r = record(channel);
  // The channel is looked up by number and its state checked, so a callback for a deleted, reset
  // or timed-out send is ignored.
  if (r == nullptr || r->state != PROT_SENDING) return;
  if (COMM_status(channel) == COMM_TX_DONE) {
    send_succeeded(r);
    return;
  }
  r->detail = COMM_sub_status(channel);
  end_in_error(r, PROT_ERROR, layer_text(r, TEXT_TX_ERROR));
}

// The whole frame is in: hand the package up, or fail with the target's words.
void judge_package(ProtRecord* r) {
  timer_stop(&r->rx_timer);
  const uint16_t type = r->package->type;
  if (type == IndErrorMsg) {
    // The length is clamped to the buffer before the error text is read from it.
    const uint32_t length = std::min(r->package->length, r->capacity);
    target_error_report(r->channel, r->payload, length);
    const std::vector<std::string> lines = target_error_lines(r->payload, length);
    trace_received(r);
    // The exchange fails with the target's own words where it gave any.
    end_in_error(r, PROT_ERROR, lines.empty() ? layer_text(r, TEXT_RX_ERROR) : lines.front().c_str());
    return;
  }
  // These types mean that the exchange went wrong on the link. They end it as a failure, and the
  // type is added to the text, for example "(package type 0x001)".
  if (type == RspChecksumError || type == RspRxTimeoutError || type == ReqRetransmission) {
    trace_received(r);
    char text[96];
    std::snprintf(text, sizeof(text), "%s (package type 0x%03X)", layer_text(r, TEXT_RX_ERROR),
                  static_cast<unsigned>(type));
    end_in_error(r, PROT_ERROR, text);
    return;
  }
  r->status = PROT_EXCHANGE_DONE;
  // State and status are final and the trace is written before the callback, which may start the
  // next send and reuse the same buffer.
  r->state = PROT_IDLE;
  trace_received(r);
  const bool keep = r->unconfirmed_writes && r->last_sent == ReqFlashWriteBlock;
  call_rx_done(r, true, keep);
}

// Comm's receive callback: the header (state 3) or the rest (state 4) is in.
void on_comm_rx(uint8_t channel, uint32_t count) {
  ProtRecord* r = record(channel);
  if (r == nullptr || (r->state != PROT_RX_HEADER && r->state != PROT_RX_PAYLOAD)) return;
  // Data that arrives after the deadline still counts as a timeout, even if no clock has noticed
  // the expiry yet.
  if (timer_expired(&r->rx_timer)) {
    end_in_error(r, PROT_RX_TIMED_OUT, layer_text(r, TEXT_RX_TIMEOUT));
    return;
  }
  if (count == 0) {
    r->detail = COMM_sub_status(channel);
    end_in_error(r, PROT_ERROR, layer_text(r, TEXT_RX_ERROR));
    return;
  }
  if (r->state == PROT_RX_HEADER) {
    r->state = PROT_RX_PAYLOAD;
    // Zero tells the next clock that the rest has not been asked for. The second read is started
    // from payload(), not from inside comm's callback.
    r->payload_asked = 0;
    return;
  }
  judge_package(r);
}

// ---- states ----

// State 2: the frame is with comm; only the timer can end it here.
Step sending(ProtRecord* r) {
  if (!timer_expired(&r->tx_timer)) return Step::wait;
  end_in_error(r, PROT_TX_TIMED_OUT, layer_text(r, TEXT_TX_TIMEOUT));
  return Step::next;
}

// State 3, and state 4 once the rest is asked for.
Step receiving(ProtRecord* r) {
  if (!timer_expired(&r->rx_timer)) return Step::wait;
  end_in_error(r, PROT_RX_TIMED_OUT, layer_text(r, TEXT_RX_TIMEOUT));
  return Step::next;
}

// State 4: the header is in; bound its length, then ask for the rest.
Step payload(ProtRecord* r) {
  // The first clock in state 4 reads the header and asks for the rest; later clocks only watch the
  // timer.
  if (r->payload_asked != 0) return receiving(r);
  const uint32_t prefix = prefix_size(r);
  const uint32_t header_size = frame_header_size(r->header);
  const FrameHeader header = frame_read_header(r->header, r->frame_start + prefix);
  r->package->type = header.type;
  r->package->length = header.length;
  const uint32_t limit = std::min(r->capacity, frame_receive_limit(r->header, r->package_size));
  // A fixed frame always delivers its full package area, so the buffer must hold all of it: a
  // 100-byte payload with a package size of 2048 is refused for a capacity of 1024.
  if (header.length > limit || (frame_is_fixed(r->header) && r->capacity < r->package_size)) {
    char text[128];
    std::snprintf(text, sizeof(text), "Received package length %u exceeds the limit %u (type 0x%03X)",
                  static_cast<unsigned>(header.length), static_cast<unsigned>(limit),
                  static_cast<unsigned>(header.type));
    // Keeps the caller's record from announcing more bytes than were accepted.
    r->package->length = 0;
    end_in_error(r, PROT_ERROR, text);
    return Step::next;
  }
  // Body bytes that came in with the header. For 1.16 at alignment 4 the header read is 6 + 2 = 8
  // bytes, so 2 are already here; a 10-byte payload has a body of 14 and leaves 12 to ask for. The
  // subtraction cannot go below zero, as even an empty 1.16 body has 4 bytes.
  const uint32_t already = r->header_count - prefix - header_size;
  const uint32_t body = frame_body_size(r->header, header.length, r->package_size) + received_extra(r);
  r->payload_asked = frame_aligned(body - already, r->alignment);
  if (received_extra(r) != 0) {
    log_message(kLogModule, 4, "Adding MIPI header to expected payload (%d+4)\n", static_cast<int>(body - 4));
  }
  // Restarted here, so the header and the rest each get the full timeout.
  timer_start(&r->rx_timer, package_timeout(r->channel));
  const uint32_t answer = COMM_receive(r->channel, r->frame_start + r->header_count, r->payload_asked, on_comm_rx);
  if (answer != COMM_RX_PENDING && answer != COMM_RX_DONE) {
    r->detail = COMM_sub_status(r->channel);
    end_in_error(r, PROT_ERROR, layer_text(r, TEXT_RX_ERROR));
    return Step::next;
  }
  return Step::wait;
}

// State 5: whichever callback is still owed hears of the failure, once.
Step failed(ProtRecord* r) {
  // Runs at every clock while the channel stays in state 5; the callbacks are cleared as they are
  // called, so repeats do nothing.
  call_send_done(r, false);
  call_rx_done(r, false, false);
  return Step::wait;
}

Step step(ProtRecord* r) {
  if (r->state != r->logged_state) {
    log_message(kLogModule, 4, "PROT state: %d -> %d\n", r->logged_state, r->state);
    r->logged_state = r->state;
  }
  switch (r->state) {
    case PROT_SENDING: return sending(r);
    case PROT_RX_HEADER: return receiving(r);
    case PROT_RX_PAYLOAD: return payload(r);
    case PROT_FAILED: return failed(r);
    default: return Step::wait;  // idle
  }
}

}  // namespace

uint32_t PROT_add_channel(uint8_t channel) {
  // The null pointer is never written: check returns for a channel out of range before it touches
  // its output.
  if (!in_range(channel)) return check(channel, nullptr);
  if (g_records[channel] != nullptr) return PROT_EXISTS;
  std::unique_ptr<ProtRecord> r(new (std::nothrow) ProtRecord);
  if (r == nullptr) {
    report_text(channel, TEXT_NO_MEMORY);
    return PROT_NO_MEMORY;
  }
  r->channel = channel;
  g_records[channel] = std::move(r);
  rebuild_active();
  return PROT_DONE;
}

uint32_t PROT_delete_channel(uint8_t channel) {
  if (!in_range(channel)) return check(channel, nullptr);
  if (g_records[channel] == nullptr) return PROT_NOTHING_TO_DELETE;
  // Callbacks still owed are dropped without being called, and late comm callbacks find no record.
  g_records[channel].reset();
  rebuild_active();
  return PROT_DONE;
}

uint32_t PROT_reset_channel(uint8_t channel) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  // Only the running exchange is cleared. Header kind, package size, alignment, technology and the
  // unconfirmed-writes setting survive, and owed callbacks are dropped uncalled.
  r->state = PROT_IDLE;
  r->payload_asked = 0;
  r->answer_waived = false;
  r->send_done = r->rx_done = nullptr;
  timer_stop(&r->tx_timer);
  timer_stop(&r->rx_timer);
  return r->status = PROT_DONE;
}

uint32_t PROT_set_header_type(uint8_t channel, uint16_t code) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  // Stored as given: PROT_header_type returns 0x320 for such a channel, although its frames are
  // built as 0x220.
  r->header = code;
  return PROT_DONE;
}

uint16_t PROT_header_type(uint8_t channel) {
  const ProtRecord* r = record(channel);
  return r != nullptr ? r->header : static_cast<uint16_t>(HEADER_1_16);
}

uint32_t PROT_set_package_size(uint8_t channel, uint32_t size) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  // Zero selects the default of 2048.
  r->package_size = size != 0 ? size : kDefaultPackageSize;
  return PROT_DONE;
}

uint32_t PROT_package_size(uint8_t channel) {
  const ProtRecord* r = record(channel);
  return r != nullptr ? r->package_size : kDefaultPackageSize;
}

uint32_t PROT_set_alignment(uint8_t channel, uint32_t alignment) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  // Padding is m mod a bytes: any other alignment could run past the
  // buffer's tail room.
  if (alignment != 1 && alignment != 4) {
    char text[96];
    std::snprintf(text, sizeof(text), "Transfer alignment %u is not supported (1 or 4)",
                  static_cast<unsigned>(alignment));
    report(channel, text);
    // The previous alignment stays in force and the channel's state does not change.
    return r->status = PROT_ERROR;
  }
  r->alignment = alignment;
  return PROT_DONE;
}

uint32_t PROT_set_technology(uint8_t channel, uint16_t code) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  r->technology = code;
  return PROT_DONE;
}

uint32_t PROT_set_unconfirmed_writes(uint8_t channel, bool on) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  r->unconfirmed_writes = on;
  return PROT_DONE;
}

void PROT_set_timeout_source(ProtTimeoutSource source) { g_timeout_source = source; }

uint32_t PROT_send(uint8_t channel, PackageRecord* package, uint8_t* payload, ProtDone done) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  if (r->state != PROT_IDLE) return refuse_busy(r);
  r->last_sent = package->type;
  r->answer_waived = false;
  r->send_done = done;
  // The header goes into the bytes directly in front of payload, so the caller's headroom is
  // overwritten from here on.
  const uint32_t frame = frame_wrap(r->header, package->type, payload, package->length, r->package_size);
  if (frame == 0) {
    char text[128];
    std::snprintf(text, sizeof(text), "Package of %u bytes exceeds the limit %u (type 0x%03X)",
                  static_cast<unsigned>(package->length),
                  static_cast<unsigned>(frame_max_payload(r->header, r->package_size)),
                  static_cast<unsigned>(package->type));
    return refuse(r, PROT_ERROR, text);
  }
  const uint32_t prefix = prefix_size(r);
  r->frame_start = payload - frame_header_size(r->header) - prefix;
  // The prefix holds the frame length in little-endian order, counting neither itself nor any
  // padding: a 20-byte frame gets 14 00 00 00.
  for (uint32_t i = 0; i < prefix; ++i) r->frame_start[i] = static_cast<uint8_t>(frame >> (8 * i));
  r->frame_count = frame + prefix;
  const uint32_t on_wire = frame_aligned(r->frame_count, r->alignment);
  // Padding never carries stale buffer bytes.
  std::memset(r->frame_start + r->frame_count, 0, on_wire - r->frame_count);
  timer_start(&r->tx_timer, package_timeout(channel));
  // Set before comm is called, because on_comm_tx ignores a completion in any other state.
  r->state = PROT_SENDING;
  switch (COMM_transmit(channel, r->frame_start, on_wire, on_comm_tx)) {
    // Here the done callback runs before PROT_send returns, so callers must have their own state
    // ready before they call.
    case COMM_TX_DONE: send_succeeded(r); return r->status = PROT_TX_DONE_AT_ONCE;
    case COMM_TX_PENDING: return r->status = PROT_TX_UNDER_WAY;
    case COMM_TX_TIMED_OUT: return refuse(r, PROT_TX_TIMED_OUT, layer_text(r, TEXT_TX_TIMEOUT));
    default:
      r->detail = COMM_sub_status(channel);
      return refuse(r, PROT_ERROR, layer_text(r, TEXT_TX_ERROR));
  }
}

uint32_t PROT_receive(uint8_t channel, PackageRecord* package, uint8_t* payload, uint32_t capacity, ProtDone done) {
  ProtRecord* r = nullptr;
  if (const uint32_t bad = check(channel, &r)) return bad;
  if (r->state != PROT_IDLE) return refuse_busy(r);
  *package = PackageRecord{};
  std::memset(payload, 0, std::min(capacity, kClearedOnReceive));
  // Handled without comm and without the callback: the caller has to take the finished exchange
  // from the return value. The flag is good for one receive only.
  if (r->answer_waived) {
    // The loader does not answer this write: a confirmation of two zero bytes.
    r->answer_waived = false;
    package->type = ReqFlashWriteBlock;
    package->length = 2;
    return r->status = PROT_EXCHANGE_DONE;
  }
  r->package = package;
  r->payload = payload;
  r->capacity = capacity;
  r->rx_done = done;
  r->payload_asked = 0;
  const uint32_t prefix = prefix_size(r);
  const uint32_t header_size = frame_header_size(r->header);
  // Counted backwards from payload so that the data lands exactly there. For 1.32 on MIPI this is
  // payload - 20: 4 prefix and 12 header bytes in the first read, then 4 extra bytes at the start
  // of the second.
  r->frame_start = payload - received_extra(r) - header_size - prefix;
  r->header_count = frame_aligned(prefix + header_size, r->alignment);
  timer_start(&r->rx_timer, package_timeout(channel));
  r->state = PROT_RX_HEADER;
  const uint32_t answer = COMM_receive(channel, r->frame_start, r->header_count, on_comm_rx);
  // A read that comm finishes at once is still reported as under way; the package itself is judged
  // in on_comm_rx.
  if (answer == COMM_RX_PENDING || answer == COMM_RX_DONE) return r->status = PROT_RX_UNDER_WAY;
  r->detail = COMM_sub_status(channel);
  return refuse(r, PROT_ERROR, layer_text(r, TEXT_RX_ERROR));
}

int PROT_state(uint8_t channel) {
  const ProtRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

uint32_t PROT_status(uint8_t channel) {
  const ProtRecord* r = record(channel);
  return r != nullptr ? r->status : PROT_NO_RECORD;
}

void PROT_clock() {
  // A snapshot on the stack: a callback may delete a channel.
  uint8_t active[kMaxChannel];
  const size_t count = g_active.size();
  // The array is large enough because g_active lists each channel at most once.
  std::copy(g_active.begin(), g_active.end(), active);
  for (size_t i = 0; i < count; ++i) {
    // Looked up again for each entry, so a channel deleted by an earlier callback is skipped; one
    // added meanwhile waits for the next clock.
    ProtRecord* r = record(active[i]);
    if (r != nullptr) engine::run_states(r, step);
  }
}

void PROT_stop_all() {
  // Exchanges under way end without their callbacks being called. The timeout source stays set for
  // channels added later.
  for (auto& r : g_records) r.reset();
  g_active.clear();
}
