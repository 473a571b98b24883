/*
 * Runs serial ports through platform::SerialPort objects, with one record per channel, behind a
 * table of functions that SYSPORT_open hands out. A record enters the channel table only after the
 * device was opened and fully set up, and every table function then finds its state by channel
 * number. A read or write either finishes inside its call or stays pending; a pending one moves on
 * only when sys_process_communication is called, which polls it and runs the completion callback.
 * One status field serves both directions, so it also tells which operation is being polled.
 * Errors are stored as raw system codes and translated when sys_get_last_error is asked.
 */
#include "port_system.h"

#include "comport.h"
#include "platform/serial_port.h"
#include "util_hex.h"
#include "util_log.h"
#include "util_os.h"

#include <cstring>
#include <memory>

namespace {

constexpr int kLogModule = 7;
// Both the fallback and the upper bound for queue sizes a driver reports: 0x8000 is 32768 bytes.
constexpr uint32_t kDefaultQueue = 0x8000;
// On PCIe this replaces the driver's figures in both directions; 0x20000 is 131072 bytes, four
// times the default.
constexpr uint32_t kPcieQueue = 0x20000;
constexpr size_t kLoggedBytes = 25;

// State of one open channel. It owns the port object, so dropping the record destroys the port as
// well. The callbacks and rx_count belong to the caller and are kept here only so that a pending
// operation can finish later.
struct SysRecord {
  uint8_t channel = 0;
  std::unique_ptr<platform::SerialPort> port;
  PortErrorCallback on_error = nullptr;
  uint32_t last_error = 0;
  uint32_t status = PORT_STATUS_NONE;
  // The status before the latest set_status call, kept for the failure path in sys_rx.
  uint32_t previous_status = PORT_STATUS_NONE;
  // The two queue sizes settled at open act as ceilings for later sys_set_buffer_size calls.
  uint32_t rx_queue = kDefaultQueue;
  uint32_t tx_queue = kDefaultQueue;
  platform::SerialProperties properties;
  bool usb = false;
  // Written when a pending read completes, so the caller's variable must live until then.
  uint32_t* rx_count = nullptr;
  PortRxDone rx_done = nullptr;
  PortTxDone tx_done = nullptr;
  uint32_t rx_wanted = 0;
};

// Indexed by the channel number itself, so slot 0 stays empty.
std::unique_ptr<SysRecord> g_records[kMaxChannel + 1];
SerialOpener g_opener = platform::SerialPort::open;

// A bad channel number and a closed channel both give null, so callers need a single test.
SysRecord* record(uint8_t channel) {
  return channel >= 1 && channel <= kMaxChannel ? g_records[channel].get() : nullptr;
}

void set_status(SysRecord* r, uint32_t status) {
  r->previous_status = r->status;
  r->status = status;
}

// The error is stored before the callback runs, so a callback that asks sys_get_last_error already
// sees it. The callback itself gets the untranslated code.
void report(SysRecord* r, uint32_t error, int line) {
  r->last_error = error;
  if (r->on_error != nullptr) r->on_error(r->channel, error, line);
}

void report_system_error(SysRecord* r, int line) { report(r, r->port->last_error(), line); }

bool is_usb_name(const char* name) {
  return std::strncmp(name, "USB", 3) == 0 || (std::strlen(name) >= 7 && std::strncmp(name + 4, "USB", 3) == 0) ||
         std::strncmp(name, "\\\\?", 3) == 0;
}

// Returns 255 for success and 0 for failure. A device that cannot change its rate counts as a
// success and is left alone.
uint8_t sys_set_baudrate(uint8_t channel, uint32_t baud) {
  SysRecord* r = record(channel);
  if (r == nullptr) return 0;
  if (!r->properties.can_set_baud) return 255;
  if (!r->port->set_baudrate(baud)) {
    report_system_error(r, __LINE__);
    return 0;
  }
  if (r->properties.interval_timeouts && !r->port->set_nonblocking_timeouts()) {
    report_system_error(r, __LINE__);
    return 0;
  }
  return 255;
}

int sys_get_line_status(uint8_t channel, uint8_t status[6]) {
  SysRecord* r = record(channel);
  return r != nullptr && r->port->line_status(status) ? 1 : 0;
}

int sys_close(uint8_t channel) {
  SysRecord* r = record(channel);
  if (r == nullptr) return 0;
  const bool closed = r->port->close();
  if (!closed) {
    report_system_error(r, __LINE__);
    report_system_error(r, __LINE__);
  }
  // The record goes even when the close failed, so the channel can be opened again. r dangles from
  // here on, which is why the result was saved first.
  g_records[channel].reset();
  return closed ? 1 : 0;
}

// Requests are cut to the ceilings from open: with rx_queue at 0x8000, asking for 0x10000 sets
// 0x8000, while 0x1000 passes unchanged.
uint8_t sys_set_buffer_size(uint8_t channel, uint32_t rx_size, uint32_t tx_size) {
  SysRecord* r = record(channel);
  if (r == nullptr) return 0;
  const uint32_t rx = rx_size < r->rx_queue ? rx_size : r->rx_queue;
  const uint32_t tx = tx_size < r->tx_queue ? tx_size : r->tx_queue;
  if (!r->port->setup_queues(rx, tx)) {
    report_system_error(r, __LINE__);
    return 0;
  }
  return 255;
}

uint32_t sys_rx_used(uint8_t channel) {
  SysRecord* r = record(channel);
  return r != nullptr ? r->port->rx_waiting() : 0;
}

// Starts a read: 0 means it finished in the call, 1 that it is pending. A pending read keeps using
// buffer and count, so both must stay valid until sys_process_communication completes it.
uint32_t sys_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* count, PortRxDone done) {
  SysRecord* r = record(channel);
  if (r == nullptr) return 0;
  // A second read is not started over a pending one; the first keeps its buffer, counter and
  // callback.
  if (r->status == PORT_STATUS_READING) return r->status;
  if (!technology_is_iat()) {
    uint32_t flags = 0;
    if (!r->port->clear_errors(flags)) {
      report_system_error(r, __LINE__);
      set_status(r, PORT_STATUS_READ_FAILED);
      return r->previous_status == 0 ? PORT_STATUS_READ_FAILED : r->previous_status;
    }
    if (flags & platform::kCommErrorBreak) {
      // A break ends the receive at once instead of leaving it to the timer.
      log_message(kLogModule, 1, "%s:%d: Break on the line, read ended\n", __func__, __LINE__);
      set_status(r, PORT_STATUS_READ_FAILED);
      report(r, platform::kCommErrorBreak, __LINE__);
      return PORT_STATUS_READ_FAILED;
    }
  }
  // Stored before the read starts, because sys_process_communication needs them if it ends up
  // pending.
  r->rx_done = done;
  r->rx_count = count;
  r->rx_wanted = size;
  size_t got = 0;
  switch (r->port->start_read(buffer, size, got)) {
    case platform::SerialIo::done:
      if (log_enabled(kLogModule, 4)) {
        log_message(kLogModule, 4, "%s:%d:  %s() Read %d/%d bytes [ %s ] \n", "COMPORT", __LINE__, __func__,
                    static_cast<int>(got), static_cast<int>(size),
                    hex_dump(buffer, got < kLoggedBytes ? got : kLoggedBytes));
      }
      if (count != nullptr) *count = static_cast<uint32_t>(got);
      set_status(r, PORT_STATUS_READ_DONE);
      // The callback runs last, so whatever state it leaves, such as a newly started read, is not
      // overwritten.
      if (done != nullptr) done(channel, static_cast<uint32_t>(got));
      return 0;
    case platform::SerialIo::pending:
      set_status(r, PORT_STATUS_READING);
      return 1;
    case platform::SerialIo::failed:
    default:
      set_status(r, PORT_STATUS_READ_FAILED);
      log_message(kLogModule, 1, "%s:%d:  %s() Failed to read %d bytes: %s \n", "COMPORT", __LINE__, __func__,
                  static_cast<int>(size), os_error_text(r->port->last_error()));
      report_system_error(r, __LINE__);
      return PORT_STATUS_READ_FAILED;
  }
}

// Only a pending write runs the done callback, from sys_process_communication. A write that
// finishes in the call reports through its return value and count.
uint32_t sys_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* count, PortTxDone done) {
  SysRecord* r = record(channel);
  if (r == nullptr) return PORT_FAILED;
  r->tx_done = done;
  size_t put = 0;
  switch (r->port->start_write(data, size, put)) {
    case platform::SerialIo::done:
      set_status(r, PORT_STATUS_WRITE_DONE);
      if (count != nullptr) *count = static_cast<uint32_t>(put);
      return PORT_DONE;
    case platform::SerialIo::pending:
      set_status(r, PORT_STATUS_WRITING);
      // Nothing is confirmed yet; the real number goes to the callback later.
      if (count != nullptr) *count = 0;
      return PORT_PENDING;
    case platform::SerialIo::failed:
    default:
      set_status(r, PORT_STATUS_WRITE_FAILED);
      log_message(kLogModule, 1, "%s:%d:  %s() Failed to write %d bytes: %s \n", "COMPORT", __LINE__, __func__,
                  static_cast<int>(size), os_error_text(r->port->last_error()));
      // Stored without running the error callback; PORT_FAILED tells the caller.
      r->last_error = r->port->last_error();
      return PORT_FAILED;
  }
}

int sys_set_rts(uint8_t channel, int level) {
  SysRecord* r = record(channel);
  if (r == nullptr || !r->properties.handshaking) return 0;
  return r->port->set_rts(level != 0) ? 1 : 0;
}

int sys_set_dtr(uint8_t channel, int level) {
  SysRecord* r = record(channel);
  if (r == nullptr || !r->properties.handshaking) return 0;
  return r->port->set_dtr(level != 0) ? 1 : 0;
}

// Purges exactly one direction. USB devices are skipped and reported as success, just as set_up
// leaves them unpurged.
uint8_t sys_flush(uint8_t channel, bool rx) {
  SysRecord* r = record(channel);
  if (r == nullptr) return 0;
  if (r->usb) return 255;
  if (!r->port->purge(rx, !rx)) {
    report_system_error(r, __LINE__);
    return 0;
  }
  return 255;
}
uint8_t sys_flush_rx(uint8_t channel) { return sys_flush(channel, true); }
uint8_t sys_flush_tx(uint8_t channel) { return sys_flush(channel, false); }

uint32_t sys_get_last_error(uint8_t channel) {
  SysRecord* r = record(channel);
  return r != nullptr ? port_error_code(r->last_error) : kPortErrorNoRecord;
}

uint32_t sys_get_status(uint8_t channel) {
  SysRecord* r = record(channel);
  return r != nullptr ? r->status : PORT_STATUS_NONE;
}

// Advances at most one operation per call. While the driver still says pending, nothing changes
// and the next call polls again.
void sys_process_communication(uint8_t channel) {
  SysRecord* r = record(channel);
  if (r == nullptr) return;
  size_t count = 0;
  if (r->status == PORT_STATUS_READING) {
    switch (r->port->poll_read(count)) {
      case platform::SerialIo::done:
        // The status must leave READING before the callback runs, or a callback that starts the
        // next read would be turned away by sys_rx.
        set_status(r, PORT_STATUS_READ_DONE);
        if (r->rx_count != nullptr) *r->rx_count = static_cast<uint32_t>(count);
        if (r->rx_done != nullptr) r->rx_done(channel, static_cast<uint32_t>(count));
        break;
      case platform::SerialIo::pending:
        break;
      case platform::SerialIo::failed:
        set_status(r, PORT_STATUS_READ_FAILED);
        report_system_error(r, __LINE__);
        break;
    }
  } else if (r->status == PORT_STATUS_WRITING) {
    switch (r->port->poll_write(count)) {
      case platform::SerialIo::done:
        set_status(r, PORT_STATUS_WRITE_DONE);
        if (r->tx_done != nullptr) r->tx_done(channel, static_cast<uint32_t>(count));
        break;
      case platform::SerialIo::pending:
        break;
      case platform::SerialIo::failed:
        set_status(r, PORT_STATUS_WRITE_FAILED);
        log_message(kLogModule, 1, "%s:%d:  %s() write failed: %s \n", "COMPORT", __LINE__, __func__,
                    os_error_text(r->port->last_error()));
        report_system_error(r, __LINE__);
        // A failed write still runs its callback, with 0 bytes. A failed read reports only through
        // the error callback.
        if (r->tx_done != nullptr) r->tx_done(channel, 0);
        break;
    }
  } else {
    log_message(kLogModule, 4, " %s() Timeout signal! \n", __func__);
  }
}

// Filled by position, so the order must follow the members of PortOps.
const PortOps kSysOps = {sys_set_baudrate, sys_get_line_status, sys_close,    sys_set_buffer_size,
                         sys_rx_used,      sys_rx,              sys_tx,       sys_set_rts,
                         sys_set_dtr,      sys_flush_rx,        sys_flush_tx, sys_get_last_error,
                         sys_get_status,   sys_process_communication};

// Logs before closing, while last_error still belongs to the step that failed. The record is then
// dropped by SYSPORT_open.
bool fail_open(SysRecord* r, int line) {
  log_message(kLogModule, 0, "%s:%d: Error> USIF setup failed %d: %s\n", "COMPORT_open_I", line,
              static_cast<int>(r->port->last_error()), os_error_text(r->port->last_error()));
  r->port->close();
  return false;
}

bool set_up(SysRecord* r, const PortRequest& request) {
  platform::SerialPort& port = *r->port;
  if (!r->usb && !port.purge(true, true)) return fail_open(r, __LINE__);
  if (!port.properties(r->properties)) return fail_open(r, __LINE__);
  // With a packet length of 0 the driver's figures are not used: the default sizes are noted and
  // the queue and time-out set-up is skipped.
  if (r->properties.packet_length != 0) {
    // Keeps 1 to 0x8000 and turns anything else into 0x8000: 4096 stays, while 0 and 65536 both
    // become 32768.
    const auto within = [](uint32_t size) { return size >= 1 && size <= kDefaultQueue ? size : kDefaultQueue; };
    r->rx_queue = within(r->properties.max_rx_queue);
    r->tx_queue = within(r->properties.max_tx_queue);
    // Comes after the clamp, which would otherwise cut the larger PCIe size back to the default.
    if (technology_is_pcie()) r->rx_queue = r->tx_queue = kPcieQueue;
    if (!port.setup_queues(r->rx_queue, r->tx_queue)) return fail_open(r, __LINE__);
    if (!port.set_nonblocking_timeouts()) return fail_open(r, __LINE__);
    uint32_t ignored = 0;
    // Takes away error flags from before the open, so the first sys_rx does not fail on an old
    // break.
    if (!technology_is_iat()) port.clear_errors(ignored);
  } else {
    r->rx_queue = r->tx_queue = kDefaultQueue;
  }
  if (r->properties.can_set_line) {
    platform::SerialLine line;
    line.baud = request.baud;
    line.data_bits = request.data_bits;
    line.stop_bits_code = request.stop_bits_code;
    line.parity_code = request.parity_code;
    line.rts = request.rts != 0;
    line.dtr = request.dtr != 0;
    if (!port.apply_line(line)) return fail_open(r, __LINE__);
  }
  // Drops bytes that arrived while the line was still being configured.
  if (!r->usb && !port.purge(true, true)) return fail_open(r, __LINE__);
  return true;
}

}  // namespace

const PortOps* SYSPORT_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error) {
  if (channel < 1 || channel > kMaxChannel) {
    log_message(kLogModule, 0, "%s:%d: COMPORT_open_I : invalid id 1\n", "COMPORT_open_I", __LINE__);
    return nullptr;
  }
  if (g_records[channel] != nullptr) {
    // Still open from an earlier owner: refuse and release it.
    SysRecord* old = g_records[channel].get();
    // This reaches the callback of the earlier owner, not the one passed in now. The slot is then
    // free, so a further open can succeed.
    report(old, 12, __LINE__);
    old->port->close();
    g_records[channel].reset();
    return nullptr;
  }
  auto r = std::make_unique<SysRecord>();
  r->channel = channel;
  r->on_error = on_error;
  r->usb = is_usb_name(request.name);
  uint32_t error = 0;
  r->port = g_opener(request.name, error);
  if (r->port == nullptr) {
    r->last_error = error;
    log_message(kLogModule, 0, "%s:%d: COMPORT_open_I : Invalid handle value\n", "COMPORT_open_I", __LINE__);
    return nullptr;
  }
  // On failure the local record is destroyed on return and the channel's slot stays empty.
  if (!set_up(r.get(), request)) return nullptr;
  g_records[channel] = std::move(r);
  return &kSysOps;
}

intptr_t SYSPORT_handle(uint8_t channel) {
  SysRecord* r = record(channel);
  return r != nullptr ? r->port->native_handle() : 0;
}

uint32_t SYSPORT_refused_line_requests(uint8_t channel) {
  SysRecord* r = record(channel);
  return r != nullptr ? r->port->refused_line_requests() : 0;
}

// Affects later opens only; ports already open keep the object they have.
void SYSPORT_set_opener(SerialOpener opener) { g_opener = opener != nullptr ? opener : platform::SerialPort::open; }
