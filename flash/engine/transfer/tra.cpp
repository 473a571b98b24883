/*
 * Runs package transfers on numbered channels, cutting what a caller sends from memory or a file
 * into blocks and gathering the answer into memory or a file. An expected answer is recorded
 * before the send starts, because starting the send decides from it whether blocks are answered
 * one by one or the request is repeated. Each channel has one record holding its buffers,
 * counters, callbacks and state. The protocol layer's callbacks do no more than change that state;
 * TRA_clock then acts on it by sending the next block, storing an answer or finishing. Failures
 * seen while a transfer is being started come back as return values, later ones through the
 * caller's callbacks.
 */
#include "tra.h"

#include "FileIO.h"
#include "byte_order.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/state_machine.h"
#include "core/texts.h"
#include "ports/port.h"
#include "protocol/frame.h"
#include "protocol/package.h"
#include "protocol/prot.h"
#include "transfer_blocks.h"
#include "util_log.h"
#include "util_mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kLogModule = 5;

enum LayerText : int {
  TEXT_BAD_CHANNEL = 100,
  TEXT_ALREADY_RECEIVING = 101,
  TEXT_OPENED_TWICE = 102,
  TEXT_BUSY = 103,
  TEXT_NO_CHANNEL = 104,
  TEXT_IN_USE = 105,
  TEXT_CANNOT_WRITE = 106,
  TEXT_FILE_WHILE_RECEIVING = 107,
  TEXT_NO_MEMORY = 109,
  TEXT_FILE_NOT_FOUND = 111,
  TEXT_SEEK_ERROR = 112,
  TEXT_FILE_ERROR = 113,
  TEXT_READ_ERROR = 114,
};

enum Endpoint { ENDPOINT_NONE, ENDPOINT_MEMORY, ENDPOINT_FILE };

// What send_repeat puts out again. The data pointer refers either to the owned copy of the request
// or to the caller's reply buffer, so a copied record would still point into the vector of the
// first one.
struct RepeatRecord {
  uint16_t type = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  std::vector<uint8_t> owned;
};

// The payload starts kPackageHeadroom bytes into the block, and capacity leaves out both headroom
// and tailroom. MEM_free needs the block pointer, not the payload pointer.
struct Buffer {
  uint8_t* block = nullptr;
  uint32_t capacity = 0;  // payload bytes
  uint8_t* payload() const { return block + kPackageHeadroom; }
};

// How the answer of a send is shaped: once after the last block, once per
// block sent, or in blocks that each need the request sent again.
enum ReplyShape {
  REPLY_AFTER_LAST,
  REPLY_PER_BLOCK_SENT,
  REQUEST_PER_REPLY_BLOCK,
};

// Everything one channel knows about its transfer. A record must not be copied, since the
// destructor frees the buffers and closes the files, and two copies would do so twice.
struct TraRecord {
  uint8_t channel = 0;
  int state = TRA_IDLE;
  int logged_state = TRA_IDLE;
  uint32_t skip_prefix = 0;
  Buffer tx;
  Buffer rx;

  // Send side: the caller's send is active until its last block is out.
  bool send_active = false;
  uint16_t tx_type = 0;
  int tx_source = ENDPOINT_NONE;
  uint32_t tx_total = 0;
  uint32_t tx_remaining = 0;  // not yet sent or skipped
  uint32_t tx_unread = 0;     // not yet copied into the package
  const uint8_t* tx_read = nullptr;
  std::FILE* tx_file = nullptr;
  PackageRecord tx_package;
  bool tx_progress = false;
  TraDone tx_done = nullptr;
  ReplyShape shape = REPLY_AFTER_LAST;

  // Receive side.
  uint16_t rx_type = 0;
  int rx_target = ENDPOINT_NONE;
  uint32_t rx_total = 0;
  uint32_t rx_remaining = 0;
  uint32_t rx_block = 0;
  uint8_t* rx_write = nullptr;
  // Stays at the start of the caller's buffer while rx_write moves on, so that restart_reply can
  // go back to it.
  uint8_t* rx_start = nullptr;
  std::FILE* rx_file = nullptr;
  PackageRecord rx_package;
  bool rx_progress = false;
  TraDone rx_done = nullptr;

  // What is sent again for every block of the answer.
  RepeatRecord repeat;
  bool checksum_on = false;
  uint16_t checksum = 0;
  uint16_t skipped = 0;  // erased blocks skipped since the last package sent
  uint16_t carried = 0;  // the count the last package carried
  // 255 lies outside the 0 to 100 that report_progress produces, so the first value is always
  // reported.
  uint32_t last_progress = 255;
  uint32_t timeout_factor = 1;

  ~TraRecord() {
    MEM_free(tx.block);
    MEM_free(rx.block);
    if (tx_file != nullptr) file_io_close(tx_file);
    if (rx_file != nullptr) file_io_close(rx_file);
  }
};

// Indexed by channel number directly. Slot 0 stays empty because channels count from 1.
std::unique_ptr<TraRecord> g_records[kMaxChannel + 1];

bool in_range(uint8_t channel) { return channel >= 1 && channel <= kMaxChannel; }
// Gives null without reporting anything, which suits callbacks and getters. Calls that must report
// a bad or unopened channel go through checked.
TraRecord* record(uint8_t channel) { return in_range(channel) ? g_records[channel].get() : nullptr; }

// Returns TRA_FAILED so that a caller can report and return in one statement.
uint32_t fail_text(uint8_t channel, const char* text) {
  channel_status_set_first(channel, text);
  log_message(kLogModule, 1, "%s\n", text);
  return TRA_FAILED;
}

uint32_t fail(uint8_t channel, int index) { return fail_text(channel, text_format(TEXT_TABLE_LAYER, index, channel)); }

uint32_t fail_with(uint8_t channel, int index, const char* argument) {
  return fail_text(channel, text_format(TEXT_TABLE_LAYER, index, argument));
}

TraRecord* checked(uint8_t channel) {
  if (!in_range(channel)) {
    fail(channel, TEXT_BAD_CHANNEL);
    return nullptr;
  }
  TraRecord* r = record(channel);
  if (r == nullptr) fail(channel, TEXT_NO_CHANNEL);
  return r;
}

// The new block is obtained before the old one is freed, so a failed allocation leaves the buffer
// as it was. The old contents are not carried over.
bool allocate(Buffer* buffer, uint32_t capacity) {
  auto* block = static_cast<uint8_t*>(MEM_malloc(size_t{capacity} + kPackageHeadroom + kPackageTailroom));
  if (block == nullptr) return false;
  MEM_free(buffer->block);
  buffer->block = block;
  buffer->capacity = capacity;
  return true;
}

// The package size P is the protocol layer's, read at each block: the
// handler may change it after the buffers were sized.
uint32_t package_size(const TraRecord* r) { return PROT_package_size(r->channel); }

uint32_t block_limit(const TraRecord* r) {
  return frame_block_limit(PROT_header_type(r->channel), package_size(r), r->skip_prefix);
}

// Capped by the buffer as well, because the package size can grow after the buffer was allocated.
uint32_t receive_limit(const TraRecord* r) {
  return std::min(frame_receive_limit(PROT_header_type(r->channel), package_size(r)), r->rx.capacity);
}

void report_progress(TraRecord* r, uint32_t remaining, uint32_t total) {
  // More remaining than total counts as 0 percent, and the result is capped at 100. An unchanged
  // percentage is not sent to the host again.
  const uint32_t percent = remaining > total ? 0 : std::min<uint32_t>(progress_percent(remaining, total), 100);
  if (percent == r->last_progress) return;
  r->last_progress = percent;
  char text[16];
  std::snprintf(text, sizeof(text), "%i", static_cast<int>(percent));
  notify_host(r->channel, HOST_PROGRESS, text);
}

void close_send_file(TraRecord* r) {
  if (r->tx_file != nullptr) file_io_close(r->tx_file);
  r->tx_file = nullptr;
}

void close_files(TraRecord* r) {
  close_send_file(r);
  if (r->rx_file != nullptr) file_io_close(r->rx_file);
  r->rx_file = nullptr;
}

// Back to idle with nothing expected; callbacks are the caller's to take.
void clear_transfer(TraRecord* r) {
  // Buffers, skip prefix, timeout factor and checksum survive, so they also hold for the next
  // transfer.
  close_files(r);
  r->repeat = RepeatRecord{};
  r->state = TRA_IDLE;
  r->send_active = false;
  r->tx_source = ENDPOINT_NONE;
  r->rx_target = ENDPOINT_NONE;
  r->rx_total = r->rx_remaining = 0;
  r->shape = REPLY_AFTER_LAST;
  r->skipped = 0;
  r->carried = 0;
}

// Empties the slot before the callback runs, so it cannot be called twice and the callback may
// register a new one.
TraDone take(TraDone* done) {
  TraDone taken = *done;
  *done = nullptr;
  return taken;
}

void call(TraDone done, uint8_t channel, bool failed, const char* text) {
  if (done != nullptr) done(channel, failed, text);
}

// The protocol layer's callbacks only move the state.
void on_prot_sent(uint8_t channel, bool ok) {
  TraRecord* r = record(channel);
  // An answer counts just while the channel is waiting for it. One that comes in when the channel
  // has been reset or deleted is dropped.
  if (r != nullptr && r->state == TRA_SENDING) r->state = ok ? TRA_SENT : TRA_SEND_FAILED;
}

void on_prot_received(uint8_t channel, bool ok) {
  TraRecord* r = record(channel);
  if (r != nullptr && r->state == TRA_RECEIVING) r->state = ok ? TRA_RECEIVED : TRA_RECEIVE_FAILED;
}

// ---- the send side ----

// Copies the next block behind the skip prefix; false when the file fails.
bool prepare_block(TraRecord* r) {
  if (r->tx_progress) report_progress(r, r->tx_remaining, r->tx_total);
  const uint32_t block = std::min(r->tx_unread, block_limit(r));
  // The data goes behind the room for the prefix, so send_block can write the skip count in front
  // without moving it.
  uint8_t* data = r->tx.payload() + r->skip_prefix;
  if (r->tx_source == ENDPOINT_MEMORY) {
    std::memcpy(data, r->tx_read, block);
    r->tx_read += block;
  } else if (file_io_read(r->tx_file, data, block) != FILE_IO_OK) {
    return false;
  }
  // Only tx_unread drops here; tx_remaining follows in send_block. Between the two calls they
  // differ by the block in the buffer.
  r->tx_unread -= block;
  r->tx_package.type = r->tx_type;
  r->tx_package.length = block;
  return true;
}

void hand_to_protocol(TraRecord* r) {
  // Set before the call, so that a callback arriving from inside PROT_send finds the state it
  // checks for. With PROT_TX_UNDER_WAY the state is left as it is, which keeps such an early
  // result.
  r->state = TRA_SENDING;
  const uint32_t answer = PROT_send(r->channel, &r->tx_package, r->tx.payload(), on_prot_sent);
  if (answer == PROT_TX_DONE_AT_ONCE) {
    r->state = TRA_SENT;
  } else if (answer != PROT_TX_UNDER_WAY) {
    r->state = TRA_SEND_FAILED;
  }
}

// Sends the block in the package buffer, or skips it when it is erased and
// the target counts skipped blocks. Leaves state 1, 2 or 3.
void send_block(TraRecord* r) {
  const uint32_t block = r->tx_package.length;
  const uint8_t* data = r->tx.payload() + r->skip_prefix;
  r->tx_remaining -= block;
  // The last block always goes out, so the target learns where the data ends.
  if (r->skip_prefix != 0 && r->tx_remaining > 0 && r->skipped < 0xFFFF && block_is_erased(data, block)) {
    ++r->skipped;
    r->state = TRA_SENT;
    return;
  }
  // Folds in the data without the prefix. Skipped blocks have already returned above and are not
  // part of the checksum.
  if (r->checksum_on) r->checksum = xor16_fold(r->checksum, data, block);
  r->carried = 0;
  if (r->skip_prefix != 0) {
    r->tx_package.length = block + r->skip_prefix;
    // The prefix is the number of blocks skipped just before this one, low byte first, then two
    // zero bytes. After three erased blocks it reads 03 00 00 00.
    write_le16(r->tx.payload(), r->skipped);
    r->tx.payload()[2] = r->tx.payload()[3] = 0;
    // The count is kept for TRA_package_timeout, which needs it while this package is under way,
    // when skipped is already back at 0.
    r->carried = r->skipped;
    r->skipped = 0;
  }
  hand_to_protocol(r);
}

void send_next_block(TraRecord* r) {
  if (!prepare_block(r)) {
    fail_with(r->channel, TEXT_READ_ERROR, "");
    r->state = TRA_SEND_FAILED;
    return;
  }
  send_block(r);
}

// The answer to the next block lands again at the reply's start.
void restart_reply(TraRecord* r) {
  r->rx_write = r->rx_start;
  r->rx_remaining = r->rx_total;
}

void start_reception(TraRecord* r) {
  r->rx_package.type = r->rx_type;
  // Set ahead of PROT_receive for the same reason as in hand_to_protocol: an early callback must
  // find this state.
  r->state = TRA_RECEIVING;
  const uint32_t answer = PROT_receive(r->channel, &r->rx_package, r->rx.payload(), receive_limit(r), on_prot_received);
  if (answer == PROT_EXCHANGE_DONE) {
    r->state = TRA_RECEIVED;
  } else if (answer != PROT_RX_UNDER_WAY) {
    r->state = TRA_RECEIVE_FAILED;
  }
}

// The request of a reply in blocks, sent again for the next block: its
// first uint16 asks for that block's size. No send callback is owed for it.
void send_repeat(TraRecord* r) {
  const RepeatRecord& repeat = r->repeat;
  uint8_t* data = r->tx.payload() + r->skip_prefix;
  const uint32_t length = std::min(repeat.length, r->tx.capacity);
  std::memcpy(data, repeat.data, length);
  // With a request for 1000 bytes and an answer of 2500, the first repeat has 1500 left and asks
  // for 1000, the second has 500 left and asks for 500. A request shorter than two bytes has no
  // size field and goes out unchanged.
  if (length >= 2) write_le16(data, std::min<uint32_t>(read_le16(repeat.data), r->rx_remaining));
  r->tx_package.type = repeat.type;
  r->tx_package.length = length;
  // Equal to the package length, so send_block brings it to 0. The repeat is thus never skipped as
  // erased, and sent goes straight on to the reception.
  r->tx_remaining = length;
  r->tx_unread = 0;
  r->send_active = false;
  r->tx_done = nullptr;
  send_block(r);
}

bool store_block(TraRecord* r) {
  // An answer of 2500 bytes in blocks of 1000 is stored as 1000, 1000 and 500. Bytes beyond what
  // is still expected are ignored.
  const uint32_t store = std::min({r->rx_block, r->rx_remaining, r->rx.capacity});
  // A short answer is never padded: the missing bytes would be whatever the
  // buffer held before. Write confirmations are left out: on unconfirmed
  // writes the protocol layer stands in for them with two zero bytes.
  if (r->rx_package.length < store && r->rx_package.type != ReqFlashWriteBlock) {
    char text[128];
    std::snprintf(text, sizeof(text), "Answer too short: %u of %u bytes (package type 0x%03X)",
                  static_cast<unsigned>(r->rx_package.length), static_cast<unsigned>(store),
                  static_cast<unsigned>(r->rx_package.type));
    fail_text(r->channel, text);
    return false;
  }
  if (r->rx_target == ENDPOINT_MEMORY) {
    std::memcpy(r->rx_write, r->rx.payload(), store);
    r->rx_write += store;
  } else if (file_io_write(r->rx_file, r->rx.payload(), store) != FILE_IO_OK) {
    fail_with(r->channel, TEXT_FILE_ERROR, "write");
    return false;
  }
  r->rx_remaining -= store;
  if (r->rx_progress) report_progress(r, r->rx_remaining, r->rx_total);
  return true;
}

// ---- states ----

using engine::Step;

// State 2.
Step send_failed(TraRecord* r) {
  TraDone tx_done = take(&r->tx_done);
  TraDone rx_done = take(&r->rx_done);
  // The channel is idle again before the callbacks run, so a callback can start the next transfer;
  // TRA_send refuses any other state.
  clear_transfer(r);
  call(tx_done, r->channel, true, "");
  call(rx_done, r->channel, true, channel_status_text(r->channel));
  return Step::wait;
}

// State 3: a package went out, or an erased block was skipped.
Step sent(TraRecord* r) {
  if (r->tx_remaining == 0) {
    r->skipped = 0;
    // The reply may be on its way into its own file.
    close_send_file(r);
    r->state = TRA_IDLE;
    // False for a repeated request, which must not report progress for a send that was finished
    // long before.
    const bool finished_send = r->send_active;
    r->send_active = false;
    TraDone done = take(&r->tx_done);
    if (finished_send && r->tx_progress) report_progress(r, 0, r->tx_total);
    // Reception starts before the send callback, so the callback already finds the channel busy
    // when an answer is expected, and idle when none is.
    if (r->rx_target != ENDPOINT_NONE) start_reception(r);
    call(done, r->channel, false, "");
    return Step::next;
  }
  // A block that went out has its own answer; a skipped one has none.
  if (r->shape == REPLY_PER_BLOCK_SENT && r->skipped == 0) {
    restart_reply(r);
    start_reception(r);
    return Step::next;
  }
  send_next_block(r);
  return Step::next;
}

// State 6: one block of the answer is in.
Step received(TraRecord* r) {
  if (!store_block(r)) {
    r->state = TRA_RECEIVE_FAILED;
    return Step::next;
  }
  // Complete once the whole answer is in and no block is left to send.
  if (r->rx_remaining == 0 && (r->shape != REPLY_PER_BLOCK_SENT || r->tx_remaining == 0)) {
    TraDone done = take(&r->rx_done);
    clear_transfer(r);
    call(done, r->channel, false, "");
    return Step::wait;
  }
  // This block's answer is complete but data is left, so the next block goes out and its answer
  // starts at the front again.
  if (r->rx_remaining == 0) {
    restart_reply(r);
    send_next_block(r);
  } else if (r->shape != REPLY_AFTER_LAST) {
    send_repeat(r);
  } else {
    // Without a request to repeat, the rest of the answer cannot be asked for. TRA_receive_now
    // with 3000 bytes expected and a block of 1000 ends here after the first block.
    r->state = TRA_RECEIVE_FAILED;
  }
  return Step::next;
}

// State 5.
Step receive_failed(TraRecord* r) {
  TraDone rx_done = take(&r->rx_done);
  clear_transfer(r);
  call(rx_done, r->channel, true, channel_status_text(r->channel));
  return Step::wait;
}

// Handles one state per call. Step::next asks for another round because the state may have moved
// on, Step::wait ends the run until the next clock.
Step step(TraRecord* r) {
  if (r->state != r->logged_state) {
    log_message(kLogModule, 4, "TRA State: %d -> %d\n", r->logged_state, r->state);
    r->logged_state = r->state;
  }
  switch (r->state) {
    case TRA_SEND_FAILED: return send_failed(r);
    case TRA_SENT: return sent(r);
    case TRA_RECEIVED: return received(r);
    case TRA_RECEIVE_FAILED: return receive_failed(r);
    default: return Step::wait;  // idle, sending, receiving
  }
}

// ---- starting ----

// Where an expected answer goes: memory (buffer) or an open file.
uint32_t record_reply(TraRecord* r, uint16_t type, int target, uint8_t* buffer, std::FILE* file, uint32_t total,
                      uint32_t block, bool progress, TraDone done) {
  r->rx_type = type;
  r->rx_target = target;
  r->rx_file = file;
  r->rx_total = r->rx_remaining = total;
  r->rx_block = std::min(receive_limit(r), block);
  r->rx_start = r->rx_write = buffer;
  r->rx_progress = progress;
  r->rx_done = done;
  return TRA_OK;
}

// One answer can be expected per channel at a time. Nothing in the record is changed here, so a
// refused call leaves the earlier expectation intact.
uint32_t check_reply(TraRecord* r, uint32_t length) {
  if (r->rx_target != ENDPOINT_NONE) return fail(r->channel, TEXT_ALREADY_RECEIVING);
  if (length > kTraMaxReply) {
    char text[96];
    std::snprintf(text, sizeof(text), "Expected answer of %u bytes is too large.", static_cast<unsigned>(length));
    return fail_text(r->channel, text);
  }
  return TRA_OK;
}

// The source fields must be set before this call. A length of 0 still sends one package, with no
// data in it.
uint32_t start_send(TraRecord* r, uint16_t type, uint32_t length, bool progress, TraDone done) {
  r->send_active = true;
  r->tx_type = type;
  r->tx_total = r->tx_remaining = r->tx_unread = length;
  r->tx_progress = progress;
  r->tx_done = done;
  r->checksum = 0;
  r->skipped = r->carried = 0;
  r->repeat = RepeatRecord{};
  r->shape = REPLY_AFTER_LAST;
  if (r->rx_target != ENDPOINT_NONE) {
    // With a block limit of 1000, a send of 2500 bytes goes out as 1000, 1000 and 500, and each
    // part that is not skipped is answered.
    if (length > block_limit(r)) {
      // Each block gets its own answer, landing again at the reply's start.
      r->repeat.type = r->rx_type;
      r->repeat.data = r->rx_start;
      r->repeat.length = r->rx_total;
      r->shape = REPLY_PER_BLOCK_SENT;
    } else if (r->rx_total > r->rx_block && r->tx_source == ENDPOINT_MEMORY) {
      // The request goes out again for every block of the answer.
      r->repeat.type = type;
      // Copied before prepare_block advances tx_read, so the repeats do not depend on the caller's
      // data. A file source has no such pointer, hence the check for memory above.
      r->repeat.owned.assign(r->tx_read, r->tx_read + length);
      r->repeat.data = r->repeat.owned.data();
      r->repeat.length = length;
      r->shape = REQUEST_PER_REPLY_BLOCK;
    }
  }
  if (!prepare_block(r)) {
    // The caller learns of this failure from the return value, so its callback is dropped without
    // being called.
    r->tx_done = nullptr;
    clear_transfer(r);
    return TRA_FAILED;
  }
  send_block(r);
  // TRA_SENT means the first block is already out or was skipped. The remaining blocks and the
  // callback still wait for TRA_clock.
  if (r->state == TRA_SENDING || r->state == TRA_SENT) return TRA_OK;
  r->tx_done = nullptr;
  clear_transfer(r);
  return TRA_FAILED;
}

}  // namespace

uint32_t TRA_add_channel(uint8_t channel) {
  if (!in_range(channel)) return fail(channel, TEXT_BAD_CHANNEL);
  if (g_records[channel] != nullptr) return fail(channel, TEXT_OPENED_TWICE);
  std::unique_ptr<TraRecord> r(new (std::nothrow) TraRecord);
  if (r == nullptr || !allocate(&r->tx, kTraBufferBase) || !allocate(&r->rx, kTraBufferBase)) {
    // The unique_ptr frees a half-built record here, and the slot in the table stays empty.
    return fail(channel, TEXT_NO_MEMORY);
  }
  r->channel = channel;
  g_records[channel] = std::move(r);
  PROT_set_timeout_source(TRA_package_timeout);
  return TRA_OK;
}

uint32_t TRA_delete_channel(uint8_t channel) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  // Idle covers an expected answer whose send has not started. Its file, if any, is closed by the
  // record's destructor.
  if (r->state != TRA_IDLE) return fail(channel, TEXT_IN_USE);
  g_records[channel].reset();
  return TRA_OK;
}

// Drops a transfer in any state. Pending callbacks are forgotten, not called, while buffer sizes
// and skip prefix are kept.
uint32_t TRA_reset_channel(uint8_t channel) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  clear_transfer(r);
  r->tx_done = r->rx_done = nullptr;
  r->last_progress = 255;
  r->timeout_factor = 1;
  return TRA_OK;
}

uint32_t TRA_resize(uint8_t channel, const uint8_t capabilities[12]) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  // Byte 1 is the extra buffer size in KiB: 4 gives 4096 bytes on top of kTraBufferBase, and 0
  // keeps the present buffers.
  const uint32_t kib = capabilities[1];
  if (kib != 0) {
    const uint32_t capacity = kib * 1024 + kTraBufferBase;
    if (!allocate(&r->tx, capacity) || !allocate(&r->rx, capacity)) return fail(channel, TEXT_NO_MEMORY);
  }
  // The prefix is used just when byte 5 is exactly 1. Without it no block is skipped.
  r->skip_prefix = capabilities[5] == 1 ? kTraSkipPrefix : 0;
  return TRA_OK;
}

uint32_t TRA_expect_reply(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                          TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  // Nothing is recorded for an empty answer, so the callback is never called for it.
  if (length == 0) return TRA_OK;
  if (check_reply(r, length) != TRA_OK) return TRA_FAILED;
  return record_reply(r, type, ENDPOINT_MEMORY, buffer, nullptr, length, length, progress, done);
}

uint32_t TRA_expect_reply_file(uint8_t channel, uint16_t type, const char* path, uint32_t block_length,
                               uint32_t total_length, bool progress, TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (total_length == 0) return TRA_OK;
  // Checked before the file is opened, so a refused call does not touch the file at that path.
  if (check_reply(r, total_length) != TRA_OK) return TRA_FAILED;
  std::FILE* file = file_io_open(path, FILE_IO_REPLACE);
  if (file == nullptr) return fail_with(channel, TEXT_CANNOT_WRITE, path);
  return record_reply(r, type, ENDPOINT_FILE, nullptr, file, total_length, block_length, progress, done);
}

uint32_t TRA_receive_now(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                         TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (length == 0) return TRA_OK;
  // Reception begins at once without a request, so unlike TRA_expect_reply this needs an idle
  // channel.
  if (r->state != TRA_IDLE) return fail(channel, TEXT_BUSY);
  if (check_reply(r, length) != TRA_OK) return TRA_FAILED;
  record_reply(r, type, ENDPOINT_MEMORY, buffer, nullptr, length, length, progress, done);
  start_reception(r);
  if (r->state == TRA_RECEIVE_FAILED) {
    r->rx_done = nullptr;
    clear_transfer(r);
    return TRA_FAILED;
  }
  return TRA_OK;
}

// The data is read block by block as the transfer proceeds, so it must stay valid until the last
// block has been copied.
uint32_t TRA_send(uint8_t channel, uint16_t type, const uint8_t* data, uint32_t length, bool progress, TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (r->state != TRA_IDLE) return fail(channel, TEXT_BUSY);
  r->tx_source = ENDPOINT_MEMORY;
  r->tx_read = data;
  return start_send(r, type, length, progress, done);
}

uint32_t TRA_send_file(uint8_t channel, uint16_t type, const char* path, uint32_t offset, uint32_t length,
                       bool progress, TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (r->state != TRA_IDLE) return fail(channel, TEXT_BUSY);
  // Only a reply still expected counts; a finished one leaves nothing behind.
  if (r->rx_target == ENDPOINT_FILE || (r->rx_target != ENDPOINT_NONE && r->rx_total > package_size(r))) {
    return fail(channel, TEXT_FILE_WHILE_RECEIVING);
  }
  std::FILE* file = file_io_open(path, FILE_IO_READ);
  if (file == nullptr) return fail_with(channel, TEXT_FILE_NOT_FOUND, path);
  if (file_io_seek(file, offset) != FILE_IO_OK) {
    // Closed by hand because the record does not own the file yet. From the assignment below on,
    // clear_transfer closes it, also when start_send fails.
    file_io_close(file);
    return fail_with(channel, TEXT_SEEK_ERROR, path);
  }
  r->tx_file = file;
  r->tx_source = ENDPOINT_FILE;
  if (start_send(r, type, length, progress, done) != TRA_OK) return fail_with(channel, TEXT_READ_ERROR, path);
  return TRA_OK;
}

void TRA_set_data_checksum(uint8_t channel, bool on) {
  TraRecord* r = record(channel);
  if (r != nullptr) r->checksum_on = on;
}

// Covers the latest send and stays readable after it has finished, since start_send is what sets
// it back to 0.
uint16_t TRA_data_checksum(uint8_t channel) {
  const TraRecord* r = record(channel);
  return r != nullptr ? r->checksum : 0;
}

uint32_t TRA_package_timeout(uint8_t channel) {
  const TraRecord* r = record(channel);
  if (r == nullptr) return kTraUnknownChannelTimeoutMs;
  uint32_t base = dll_settings().comm_timeout_ms;
  // The product is formed in 64 bits and capped at 0xFFFFFFFF; a base of 0x3FFFFFFF or more is not
  // scaled. 2000 ms with factor 3 gives 6000 ms.
  if (r->timeout_factor > 1 && base < 0x3FFFFFFF) {
    base = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{base} * r->timeout_factor, 0xFFFFFFFFu));
  }
  // A package that reports skipped blocks gets 32 ms for each of them plus one second: 10 skipped
  // blocks add 1320 ms.
  if (r->skip_prefix != 0 && r->carried > 0) return base + 32 * uint32_t{r->carried} + 1000;
  return base;
}

void TRA_set_timeout_factor(uint8_t channel, uint32_t factor) {
  TraRecord* r = record(channel);
  if (r != nullptr) r->timeout_factor = factor == 0 ? 1 : factor;
}

int TRA_state(uint8_t channel) {
  const TraRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

// Has to be called again and again, since transfers advance here. The loop counter is a uint8_t,
// so kMaxChannel must stay below 255 for the loop to end.
void TRA_clock() {
  for (uint8_t channel = 1; channel <= kMaxChannel; ++channel) {
    TraRecord* r = record(channel);
    if (r != nullptr) engine::run_states(r, step);
  }
}

// Destroys the records whatever their state, without calling pending callbacks. Protocol callbacks
// that come later find no record and do nothing, and channels must be added again before use.
void TRA_stop_all() {
  for (auto& r : g_records) r.reset();
}
