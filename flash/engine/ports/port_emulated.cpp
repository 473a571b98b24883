/*
 * Serves a channel's port without hardware by passing reads and writes to callbacks that the host
 * supplies in the settings. EMU_open creates one record per channel and returns the operation
 * table, whose functions find their record again by channel number. A read completes inside its
 * call. A write normally reports its end only when the channel's communication is next processed,
 * so that function must keep being called for writes to finish. Closing the channel destroys the
 * record and with it any completion still outstanding.
 */
#include "port_emulated.h"

#include "core/params.h"
#include "util_hex.h"
#include "util_log.h"

#include <memory>

namespace {

constexpr int kLogModule = 7;
constexpr uint32_t kQueueSize = 0x8000;
constexpr size_t kLoggedBytes = 25;

struct EmuRecord {
  uint8_t channel = 0;
  bool valid = false;
  PortRequest line;
  uint32_t rx_queue = kQueueSize;
  uint32_t tx_queue = kQueueSize;
  uint8_t rts = 0;
  uint8_t dtr = 0;
  uint32_t baud = 0;
  PortRxDone rx_done = nullptr;
  uint32_t* rx_count = nullptr;
  bool rx_pending = false;
  PortTxDone tx_done = nullptr;
  uint32_t* tx_count = nullptr;
  // Bytes the host took from the last write, held back until the completion is reported.
  uint32_t tx_kept = 0;
  bool tx_pending = false;
  uint32_t status = PORT_STATUS_NONE;
  uint32_t previous_status = PORT_STATUS_NONE;
  PortErrorCallback on_error = nullptr;
};

// Owns the records. An empty pointer means the channel is not open, and index 0 stays empty.
std::unique_ptr<EmuRecord> g_records[kMaxChannel + 1];
// One setting for all channels, read at each write.
EmuWriteCompletion g_write_completion = EmuWriteCompletion::next_clock;

// The common entry check: a number out of range, a channel never opened and a closed one all give
// null, and each operation turns that into its own failure answer.
EmuRecord* record(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  EmuRecord* r = g_records[channel].get();
  return r != nullptr && r->valid ? r : nullptr;
}

void set_status(EmuRecord* r, uint32_t status) {
  r->previous_status = r->status;
  r->status = status;
}

uint8_t emu_set_baudrate(uint8_t channel, uint32_t baud) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->baud = baud;
  return 255;
}

// Only the last two bytes carry anything, the RTS and DTR levels as 0 or 255; the first four are
// 0. The return value follows DTR alone, so 0 can mean either a low DTR or a channel that is not
// open, in which case status is left unwritten.
int emu_get_line_status(uint8_t channel, uint8_t status[6]) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  for (int i = 0; i < 6; ++i) status[i] = 0;
  status[4] = r->rts;
  status[5] = r->dtr;
  return r->dtr != 0;
}

int emu_close(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel || g_records[channel] == nullptr) return 0;
  g_records[channel].reset();
  return 1;
}

// Larger requests are cut to kQueueSize and still succeed: 0x10000 is kept as 0x8000, while 0x1000
// stays as it is.
uint8_t emu_set_buffer_size(uint8_t channel, uint32_t rx_size, uint32_t tx_size) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->rx_queue = rx_size < kQueueSize ? rx_size : kQueueSize;
  r->tx_queue = tx_size < kQueueSize ? tx_size : kQueueSize;
  return 255;
}

// The number comes straight from the host, and the host is not asked for a channel that is not
// open.
uint32_t emu_rx_used(uint8_t channel) {
  EmuRxAvailCallback available = dll_settings().emu_rx_avail;
  if (record(channel) == nullptr || available == nullptr) return 0;
  return available(channel);
}

uint32_t emu_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* count, PortRxDone done) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return PORT_FAILED;
  if (r->rx_pending) return 1;
  EmuRxCallback receive = dll_settings().emu_rx;
  if (receive == nullptr) {
    set_status(r, PORT_STATUS_READ_FAILED);
    return PORT_FAILED;
  }
  r->rx_done = done;
  r->rx_count = count;
  log_message(kLogModule, 4, "Reading %d bytes...\n", static_cast<int>(size));
  // Starts at 0 so that a host function that reports nothing counts as a finished read of no
  // bytes.
  uint32_t got = 0;
  receive(channel, buffer, size, &got);
  // The host may claim more than was asked; never more than the buffer holds.
  if (got > size) got = size;
  // The check avoids building the hex text when the level is off. At most 25 bytes are shown,
  // while the logged number is the full count.
  if (log_enabled(kLogModule, 4)) {
    log_message(kLogModule, 4, "%s:%d: Read %d bytes [ %s ]\n", __func__, __LINE__, static_cast<int>(got),
                hex_dump(buffer, got < kLoggedBytes ? got : kLoggedBytes));
  }
  if (count != nullptr) *count = got;
  set_status(r, PORT_STATUS_READ_DONE);
  // Called last, after count and status are set, so the callback sees the finished read. The
  // record is not used afterwards, which allows the callback to close the channel.
  if (done != nullptr) done(channel, got);
  return 0;
}

uint32_t emu_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* count, PortTxDone done) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return PORT_FAILED;
  EmuTxCallback transmit = dll_settings().emu_tx;
  if (transmit == nullptr) {
    set_status(r, PORT_STATUS_WRITE_FAILED);
    return PORT_FAILED;
  }
  r->tx_done = done;
  // The pointer is kept past this call and written when the write completes, so in next-clock mode
  // the caller's variable must live until then.
  r->tx_count = count;
  log_message(kLogModule, 4, "Writing %d bytes...\n", static_cast<int>(size));
  uint32_t written = 0;
  // The host gets the data now in both modes; only the report of completion is delayed, so the
  // buffer is not needed after this call.
  transmit(channel, data, size, &written);
  if (written > size) written = size;
  if (log_enabled(kLogModule, 4)) {
    log_message(kLogModule, 4, "%s:%d: Wrote %d bytes [ %s ]\n", __func__, __LINE__, static_cast<int>(written),
                hex_dump(data, written < kLoggedBytes ? written : kLoggedBytes));
  }
  if (g_write_completion == EmuWriteCompletion::at_once) {
    // Done inside the call: the answer says so and no callback follows.
    if (count != nullptr) *count = written;
    set_status(r, PORT_STATUS_WRITE_DONE);
    return PORT_DONE;
  }
  // Completes at the next clock of the channel, never inside this call.
  r->tx_kept = written;
  r->tx_pending = true;
  // Nothing counts as written yet. For a 10-byte write the caller sees 0 and PORT_PENDING here,
  // and 10 only after the next processing.
  if (count != nullptr) *count = 0;
  set_status(r, PORT_STATUS_WRITING);
  return PORT_PENDING;
}

int emu_set_rts(uint8_t channel, int level) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->rts = level != 0 ? 255 : 0;
  return 1;
}

int emu_set_dtr(uint8_t channel, int level) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->dtr = level != 0 ? 255 : 0;
  return 1;
}

uint8_t emu_flush_rx(uint8_t channel) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->rx_queue = kQueueSize;
  r->rx_pending = false;
  r->rx_done = nullptr;
  return 255;
}

// Forgets a completion that is still due, so neither the count nor the callback follows. The bytes
// themselves have already gone to the host.
uint8_t emu_flush_tx(uint8_t channel) {
  EmuRecord* r = record(channel);
  if (r == nullptr) return 0;
  r->tx_queue = kQueueSize;
  r->tx_pending = false;
  r->tx_done = nullptr;
  return 255;
}

// No system error is recorded for an emulated port, so the answer only tells an open channel from
// one without a record.
uint32_t emu_get_last_error(uint8_t channel) { return record(channel) != nullptr ? kPortErrorUnknown : kPortErrorNoRecord; }

uint32_t emu_get_status(uint8_t channel) {
  EmuRecord* r = record(channel);
  return r != nullptr ? r->status : PORT_STATUS_NONE;
}

void emu_process_communication(uint8_t channel) {
  EmuRecord* r = record(channel);
  if (r == nullptr || !r->tx_pending) return;
  // Cleared before the callback runs, because the callback may start the next write. Clearing it
  // afterwards would wipe out that write's pending mark and its completion would not come.
  r->tx_pending = false;
  if (r->tx_count != nullptr) *r->tx_count = r->tx_kept;
  set_status(r, PORT_STATUS_WRITE_DONE);
  if (r->tx_done != nullptr) r->tx_done(channel, r->tx_kept);
}

// The entries are matched by position, so their order must follow the fields of PortOps. Several
// fields share a type, and a swap of those would compile unnoticed.
const PortOps kEmuOps = {emu_set_baudrate, emu_get_line_status, emu_close,   emu_set_buffer_size,
                         emu_rx_used,      emu_rx,              emu_tx,      emu_set_rts,
                         emu_set_dtr,      emu_flush_rx,        emu_flush_tx, emu_get_last_error,
                         emu_get_status,   emu_process_communication};

}  // namespace

// Takes effect with the next write. One already pending still completes when its channel is
// processed.
void EMU_set_write_completion(EmuWriteCompletion completion) { g_write_completion = completion; }

uint32_t EMU_baud(uint8_t channel) {
  const EmuRecord* r = record(channel);
  return r != nullptr ? r->baud : 0;
}

const PortOps* EMU_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error) {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  auto r = std::make_unique<EmuRecord>();
  r->channel = channel;
  r->valid = true;
  r->line = request;
  r->baud = request.baud;
  r->rts = request.rts != 0 ? 255 : 0;
  r->dtr = request.dtr != 0 ? 255 : 0;
  r->on_error = on_error;
  // Opening a channel again replaces its record, so a pending write of the earlier one is dropped
  // without a callback. The new record starts with no status and no transfers.
  g_records[channel] = std::move(r);
  return &kEmuOps;
}
