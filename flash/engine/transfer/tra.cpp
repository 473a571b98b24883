#include "tra.h"

#include "FileIO.h"
#include "byte_order.h"
#include "channel_status.h"
#include "frame.h"
#include "host_report.h"
#include "package.h"
#include "params.h"
#include "port.h"
#include "prot.h"
#include "texts.h"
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

struct RepeatRecord {
  uint16_t type = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  std::vector<uint8_t> owned;
};

struct Buffer {
  uint8_t* block = nullptr;
  uint32_t capacity = 0;  // payload bytes
  uint8_t* payload() const { return block + kPackageHeadroom; }
};

struct TraRecord {
  uint8_t channel = 0;
  int state = TRA_IDLE;
  int logged_state = TRA_IDLE;
  uint32_t skip_prefix = 0;
  Buffer tx;
  Buffer rx;

  // Send side.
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
  bool reply_per_block = false;
  bool next_prepared = false;
  uint32_t last_block = 0;

  // Receive side.
  uint16_t rx_type = 0;
  int rx_target = ENDPOINT_NONE;
  uint32_t rx_total = 0;
  uint32_t rx_remaining = 0;
  uint32_t rx_block = 0;
  uint8_t* rx_write = nullptr;
  uint8_t* rx_start = nullptr;
  std::FILE* rx_file = nullptr;
  PackageRecord rx_package;
  bool rx_progress = false;
  TraDone rx_done = nullptr;

  std::unique_ptr<RepeatRecord> repeat;
  bool checksum_on = false;
  uint16_t checksum = 0;
  uint16_t skipped = 0;
  uint16_t carried = 0;
  uint32_t last_progress = 255;

  ~TraRecord() {
    MEM_free(tx.block);
    MEM_free(rx.block);
    if (tx_file != nullptr) file_io_close(tx_file);
    if (rx_file != nullptr) file_io_close(rx_file);
  }
};

std::unique_ptr<TraRecord> g_records[kMaxChannels + 1];

bool in_range(uint8_t channel) { return channel >= 1 && channel <= kMaxChannels; }
TraRecord* record(uint8_t channel) { return in_range(channel) ? g_records[channel].get() : nullptr; }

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

uint32_t receive_limit(const TraRecord* r) {
  return std::min(frame_receive_limit(PROT_header_type(r->channel), package_size(r)), r->rx.capacity);
}

void report_progress(TraRecord* r, uint32_t remaining, uint32_t total) {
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

void clear_transfer(TraRecord* r) {
  close_files(r);
  r->repeat.reset();
  r->state = TRA_IDLE;
  r->send_active = false;
  r->tx_source = ENDPOINT_NONE;
  r->rx_target = ENDPOINT_NONE;
  r->rx_total = r->rx_remaining = 0;
  r->reply_per_block = false;
  r->next_prepared = false;
  r->skipped = 0;
  r->carried = 0;
}

void call(TraDone done, uint8_t channel, bool failed, const char* text) {
  if (done != nullptr) done(channel, failed, text);
}

void on_prot_sent(uint8_t channel, bool ok) {
  TraRecord* r = record(channel);
  if (r != nullptr && r->state == TRA_SENDING) r->state = ok ? TRA_SENT : TRA_SEND_FAILED;
}

void on_prot_received(uint8_t channel, bool ok) {
  TraRecord* r = record(channel);
  if (r != nullptr && r->state == TRA_RECEIVING) r->state = ok ? TRA_RECEIVED : TRA_RECEIVE_FAILED;
}

bool prepare_block(TraRecord* r) {
  if (r->tx_progress) report_progress(r, r->tx_remaining, r->tx_total);
  const uint32_t block = std::min(r->tx_unread, block_limit(r));
  uint8_t* data = r->tx.payload() + r->skip_prefix;
  if (r->tx_source == ENDPOINT_MEMORY) {
    std::memcpy(data, r->tx_read, block);
    r->tx_read += block;
  } else if (file_io_read(r->tx_file, data, block) != FILE_IO_OK) {
    return false;
  }
  r->tx_unread -= block;
  r->last_block = block;
  r->tx_package.type = r->tx_type;
  r->tx_package.length = block;
  return true;
}

void hand_to_protocol(TraRecord* r) {
  r->state = TRA_SENDING;
  const uint32_t answer = PROT_send(r->channel, &r->tx_package, r->tx.payload(), on_prot_sent);
  if (answer == PROT_TX_DONE_AT_ONCE) {
    r->state = TRA_SENT;
  } else if (answer != PROT_TX_UNDER_WAY) {
    r->state = TRA_SEND_FAILED;
  }
}

void put_prefix(TraRecord* r, uint16_t count) {
  uint8_t* prefix = r->tx.payload();
  write_le16(prefix, count);
  prefix[2] = prefix[3] = 0;
}

void send_prepared(TraRecord* r) {
  const uint32_t block = r->last_block;
  const uint8_t* data = r->tx.payload() + r->skip_prefix;
  r->tx_remaining -= block;
  r->next_prepared = false;
  // The last block always goes out, so the target learns where the data ends.
  if (r->skip_prefix != 0 && r->tx_remaining > 0 && r->skipped < 0xFFFF && block_is_erased(data, block)) {
    ++r->skipped;
    r->state = TRA_SENT;
    return;
  }
  if (r->checksum_on) r->checksum = xor16_fold(r->checksum, data, block);
  r->carried = 0;
  if (r->skip_prefix != 0) {
    r->tx_package.length = block + r->skip_prefix;
    put_prefix(r, r->skipped);
    r->carried = r->skipped;
    r->skipped = 0;
  }
  hand_to_protocol(r);
}

void start_reception(TraRecord* r) {
  r->rx_package.type = r->rx_type;
  r->state = TRA_RECEIVING;
  const uint32_t answer = PROT_receive(r->channel, &r->rx_package, r->rx.payload(), receive_limit(r), on_prot_received);
  if (answer == PROT_EXCHANGE_DONE) {
    r->state = TRA_RECEIVED;
  } else if (answer != PROT_RX_UNDER_WAY) {
    r->state = TRA_RECEIVE_FAILED;
  }
}

void restart_reply(TraRecord* r) {
  r->rx_write = r->rx_start;
  r->rx_remaining = r->repeat != nullptr ? r->repeat->length : r->rx_total;
}

// The next block after a reply or a skipped block.
void continue_send(TraRecord* r) {
  if (r->next_prepared || prepare_block(r)) {
    send_prepared(r);
  } else {
    fail_with(r->channel, TEXT_READ_ERROR, "");
    r->state = TRA_SEND_FAILED;
  }
}

void on_sent(TraRecord* r) {
  if (r->tx_remaining == 0) {
    r->skipped = 0;
    // The reply may be on its way into its own file.
    close_send_file(r);
    r->state = TRA_IDLE;
    TraDone done = r->tx_done;
    const bool was_active = r->send_active;
    r->send_active = false;
    r->tx_done = nullptr;
    if (was_active && r->tx_progress) report_progress(r, 0, r->tx_total);
    if (r->rx_target != ENDPOINT_NONE) {
      r->reply_per_block = false;
      start_reception(r);
    }
    if (was_active) call(done, r->channel, false, "");
    return;
  }
  if (r->reply_per_block && r->skipped == 0) {
    restart_reply(r);
    start_reception(r);
    if (r->state == TRA_RECEIVING || r->state == TRA_RECEIVED) r->next_prepared = prepare_block(r);
    return;
  }
  continue_send(r);
}

bool store_block(TraRecord* r) {
  const uint32_t store = std::min({r->rx_block, r->rx_remaining, r->rx.capacity});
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

void send_repeat(TraRecord* r) {
  const RepeatRecord& repeat = *r->repeat;
  uint8_t* data = r->tx.payload() + r->skip_prefix;
  const uint32_t length = std::min(repeat.length, r->tx.capacity);
  std::memcpy(data, repeat.data, length);
  uint32_t block = length >= 2 ? read_le16(repeat.data) : r->rx_block;
  block = std::min(block, r->rx_remaining);
  if (length >= 2) {
    write_le16(data, block);
  }
  r->tx_package.type = repeat.type;
  r->tx_package.length = length;
  r->last_block = length;
  r->tx_remaining = length;
  r->tx_unread = 0;
  r->send_active = false;
  r->tx_done = nullptr;
  send_prepared(r);
}

void on_received(TraRecord* r) {
  if (!store_block(r)) {
    r->state = TRA_RECEIVE_FAILED;
    return;
  }
  if (r->rx_remaining == 0 && !r->reply_per_block) {
    TraDone done = r->rx_done;
    r->rx_done = nullptr;
    clear_transfer(r);
    call(done, r->channel, false, "");
    return;
  }
  if (r->rx_remaining == 0) {
    restart_reply(r);
    continue_send(r);
    return;
  }
  if (r->repeat != nullptr) {
    send_repeat(r);
    return;
  }
  r->state = TRA_RECEIVE_FAILED;
}

void clock_channel(TraRecord* r) {
  if (r->state != r->logged_state) {
    log_message(kLogModule, 4, "TRA State: %d -> %d\n", r->logged_state, r->state);
    r->logged_state = r->state;
  }
  switch (r->state) {
    case TRA_SEND_FAILED: {
      TraDone tx_done = r->tx_done;
      TraDone rx_done = r->rx_done;
      r->tx_done = r->rx_done = nullptr;
      clear_transfer(r);
      call(tx_done, r->channel, true, "");
      call(rx_done, r->channel, true, channel_status_text(r->channel));
      break;
    }
    case TRA_SENT: on_sent(r); break;
    case TRA_RECEIVED: on_received(r); break;
    case TRA_RECEIVE_FAILED: {
      TraDone rx_done = r->rx_done;
      r->rx_done = nullptr;
      clear_transfer(r);
      call(rx_done, r->channel, true, channel_status_text(r->channel));
      break;
    }
    default: break;
  }
}

uint32_t record_reply(TraRecord* r, uint16_t type, uint8_t* buffer, uint32_t length, bool progress, TraDone done) {
  if (r->rx_target != ENDPOINT_NONE) return fail(r->channel, TEXT_ALREADY_RECEIVING);
  if (length > kTraMaxReply) {
    char text[96];
    std::snprintf(text, sizeof(text), "Expected answer of %u bytes is too large.", static_cast<unsigned>(length));
    return fail_text(r->channel, text);
  }
  r->rx_type = type;
  r->rx_target = ENDPOINT_MEMORY;
  r->rx_total = r->rx_remaining = length;
  r->rx_block = std::min(receive_limit(r), length);
  r->rx_start = r->rx_write = buffer;
  r->rx_progress = progress;
  r->rx_done = done;
  return TRA_OK;
}

uint32_t start_send(TraRecord* r, uint16_t type, uint32_t length, bool progress, TraDone done) {
  r->send_active = true;
  r->tx_type = type;
  r->tx_total = r->tx_remaining = r->tx_unread = length;
  r->tx_progress = progress;
  r->tx_done = done;
  r->checksum = 0;
  r->skipped = r->carried = 0;
  r->repeat.reset();
  r->reply_per_block = false;
  r->next_prepared = false;
  if (r->rx_target != ENDPOINT_NONE) {
    auto repeat = std::make_unique<RepeatRecord>();
    if (length > block_limit(r)) {
      // Each block gets its own answer, landing again at the reply's start.
      repeat->type = r->rx_type;
      repeat->data = r->rx_start;
      repeat->length = r->rx_total;
      r->repeat = std::move(repeat);
      r->reply_per_block = true;
    } else if (r->rx_total > r->rx_block && r->tx_source == ENDPOINT_MEMORY) {
      // The request goes out again for every block of the answer.
      repeat->type = type;
      repeat->owned.assign(r->tx_read, r->tx_read + length);
      repeat->data = repeat->owned.data();
      repeat->length = length;
      r->repeat = std::move(repeat);
      r->reply_per_block = true;
    }
  }
  if (!prepare_block(r)) {
    clear_transfer(r);
    return TRA_FAILED;
  }
  send_prepared(r);
  if (r->state == TRA_SENDING || r->state == TRA_SENT) return TRA_OK;
  clear_transfer(r);
  return TRA_FAILED;
}

}  // namespace

uint32_t TRA_add_channel(uint8_t channel) {
  if (!in_range(channel)) return fail(channel, TEXT_BAD_CHANNEL);
  if (g_records[channel] != nullptr) return fail(channel, TEXT_OPENED_TWICE);
  std::unique_ptr<TraRecord> r(new (std::nothrow) TraRecord);
  if (r == nullptr || !allocate(&r->tx, kTraBufferBase) || !allocate(&r->rx, kTraBufferBase)) {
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
  if (r->state != TRA_IDLE) return fail(channel, TEXT_IN_USE);
  g_records[channel].reset();
  return TRA_OK;
}

uint32_t TRA_reset_channel(uint8_t channel) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  clear_transfer(r);
  r->tx_done = r->rx_done = nullptr;
  r->last_progress = 255;
  return TRA_OK;
}

uint32_t TRA_resize(uint8_t channel, const uint8_t capabilities[12]) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  const uint32_t kib = capabilities[1];
  if (kib != 0) {
    const uint32_t capacity = kib * 1024 + kTraBufferBase;
    if (!allocate(&r->tx, capacity) || !allocate(&r->rx, capacity)) return fail(channel, TEXT_NO_MEMORY);
  }
  r->skip_prefix = capabilities[5] == 1 ? kTraSkipPrefix : 0;
  return TRA_OK;
}

uint32_t TRA_expect_reply(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                          TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (length == 0) return TRA_OK;
  return record_reply(r, type, buffer, length, progress, done);
}

uint32_t TRA_expect_reply_file(uint8_t channel, uint16_t type, const char* path, uint32_t block_length,
                               uint32_t total_length, bool progress, TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (total_length == 0) return TRA_OK;
  if (r->rx_target != ENDPOINT_NONE) return fail(channel, TEXT_ALREADY_RECEIVING);
  std::FILE* file = file_io_open(path, FILE_IO_REPLACE);
  if (file == nullptr) return fail_with(channel, TEXT_CANNOT_WRITE, path);
  r->rx_file = file;
  r->rx_type = type;
  r->rx_target = ENDPOINT_FILE;
  r->rx_total = r->rx_remaining = total_length;
  r->rx_block = std::min(receive_limit(r), block_length);
  r->rx_start = r->rx_write = nullptr;
  r->rx_progress = progress;
  r->rx_done = done;
  return TRA_OK;
}

uint32_t TRA_receive_now(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                         TraDone done) {
  TraRecord* r = checked(channel);
  if (r == nullptr) return TRA_FAILED;
  if (length == 0) return TRA_OK;
  if (r->state != TRA_IDLE) return fail(channel, TEXT_BUSY);
  if (record_reply(r, type, buffer, length, progress, done) != TRA_OK) return TRA_FAILED;
  r->rx_block = std::min(r->rx_block, r->rx_remaining);
  start_reception(r);
  if (r->state == TRA_RECEIVE_FAILED) {
    clear_transfer(r);
    r->rx_done = nullptr;
    return TRA_FAILED;
  }
  return TRA_OK;
}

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

uint16_t TRA_data_checksum(uint8_t channel) {
  const TraRecord* r = record(channel);
  return r != nullptr ? r->checksum : 0;
}

uint32_t TRA_package_timeout(uint8_t channel) {
  const TraRecord* r = record(channel);
  if (r == nullptr) return kTraUnknownChannelTimeoutMs;
  const uint32_t base = dll_settings().comm_timeout_ms;
  if (r->skip_prefix != 0 && r->carried > 0) return base + 32 * uint32_t{r->carried} + 1000;
  return base;
}

int TRA_state(uint8_t channel) {
  const TraRecord* r = record(channel);
  return r != nullptr ? r->state : -1;
}

void TRA_clock() {
  for (uint8_t channel = 1; channel <= kMaxChannels; ++channel) {
    TraRecord* r = record(channel);
    if (r != nullptr) clock_channel(r);
  }
}

void TRA_stop_all() {
  for (auto& r : g_records) r.reset();
}
