/*
 * Implements the SerialPort interface on a Windows serial handle opened for overlapped I/O.
 * SerialPort::open creates the handle and hands it to a Win32SerialPort, which owns it together
 * with one event per direction. Reads can be started and polled, begun and waited for, or run
 * under a time limit, and they share a single OVERLAPPED, so one read must end before another
 * starts; writes share the other in the same way. Failing calls pass through fail(), which keeps
 * the Windows error code for last_error().
 */
#include "platform/serial_port.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {
    // Manual-reset events stay signalled until the next ResetEvent, so a finished transfer can be
    // seen by a wait and then have its result fetched.
    read_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    write_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~Win32SerialPort() override { close(); }

  // Has to be checked after construction, because the constructor cannot report that CreateEventA
  // returned null.
  bool events_ready() const { return read_.hEvent != nullptr && write_.hEvent != nullptr; }

  bool properties(SerialProperties& out) override {
    COMMPROP prop{};
    if (!GetCommProperties(handle_, &prop)) return fail();
    out = SerialProperties{};
    out.packet_length = prop.wPacketLength;
    out.max_rx_queue = prop.dwMaxRxQueue;
    out.max_tx_queue = prop.dwMaxTxQueue;
    const DWORD all = SP_BAUD | SP_PARITY | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    // True only if all six settings can be changed. A driver lacking just SP_PARITY_CHECK gives
    // false here but still true for can_set_baud.
    out.can_set_line = (prop.dwSettableParams & all) == all;
    out.can_set_baud = (prop.dwSettableParams & SP_BAUD) != 0;
    // Both capabilities are required here, while for handshaking below either DTR/DSR or RTS/CTS
    // is enough.
    out.interval_timeouts = (prop.dwProvCapabilities & (PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS)) ==
                            (PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS);
    out.handshaking = (prop.dwProvCapabilities & PCF_DTRDSR) != 0 || (prop.dwProvCapabilities & PCF_RTSCTS) != 0;
    return true;
  }
  bool setup_queues(uint32_t rx_size, uint32_t tx_size) override {
    // The pattern used throughout: fail() returns false, so the expression is true on success, and
    // on failure records the error and yields false.
    return SetupComm(handle_, rx_size, tx_size) || fail();
  }
  bool set_nonblocking_timeouts() override {
    COMMTIMEOUTS timeouts{};
    // MAXDWORD with both read totals zero makes a read return at once with the bytes already
    // received, even if there are none. The zero write totals mean that writes have no driver time
    // limit.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(handle_, &timeouts) || fail();
  }
  bool set_timeouts(const SerialTimeouts& timeouts) override {
    COMMTIMEOUTS comm{timeouts.read_interval, timeouts.read_total_multiplier, timeouts.read_total_constant,
                      timeouts.write_total_multiplier, timeouts.write_total_constant};
    return SetCommTimeouts(handle_, &comm) || fail();
  }
  // Reading the flags also resets them in the driver, so each error is reported once; flags is
  // left untouched on failure.
  bool clear_errors(uint32_t& flags) override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return fail();
    flags = errors;
    return true;
  }
  bool purge(bool rx, bool tx) override {
    DWORD which = 0;
    // The ABORT bit ends outstanding reads, the CLEAR bit empties the input buffer; the transmit
    // pair does the same for writes.
    if (rx) which |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (tx) which |= PURGE_TXABORT | PURGE_TXCLEAR;
    return PurgeComm(handle_, which) || fail();
  }

  bool apply_line(const SerialLine& line) override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // Starts from the current state so that the fields not set below, such as the flow control
    // flags, keep their values.
    if (!GetCommState(handle_, &dcb)) return fail();
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.data_bits;
    dcb.Parity = parity_of(line.parity_code);
    // Code 2 gives two stop bits, 1 gives one and a half, and any other value gives one.
    dcb.StopBits = line.stop_bits_code == 2 ? TWOSTOPBITS : (line.stop_bits_code == 1 ? ONE5STOPBITS : ONESTOPBIT);
    dcb.fRtsControl = line.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDtrControl = line.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    return SetCommState(handle_, &dcb) || fail();
  }
  bool set_baudrate(uint32_t baud) override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle_, &dcb)) return fail();
    dcb.BaudRate = baud;
    dcb.XonLim = 0x4000;
    dcb.XoffLim = 0x1000;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.EvtChar = 0;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return SetCommState(handle_, &dcb) || fail();
  }
  bool set_rts(bool level) override { return line_escape(level ? SETRTS : CLRRTS, true); }
  bool set_dtr(bool level) override { return line_escape(level ? SETDTR : CLRDTR, false); }
  // Each entry is 255 for on and 0 for off. The first four are the input lines CTS, DSR, RING and
  // RLSD; the last two tell whether the driver runs RTS and DTR as handshake lines, not what level
  // they have.
  bool line_status(uint8_t status[6]) override {
    DWORD bits = 0;
    if (!GetCommModemStatus(handle_, &bits)) return fail();
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(handle_, &dcb);
    status[0] = (bits & MS_CTS_ON) ? 255 : 0;
    status[1] = (bits & MS_DSR_ON) ? 255 : 0;
    status[2] = (bits & MS_RING_ON) ? 255 : 0;
    status[3] = (bits & MS_RLSD_ON) ? 255 : 0;
    status[4] = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? 255 : 0;
    status[5] = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ? 255 : 0;
    return true;
  }
  uint32_t refused_line_requests() const override { return 0; }

  // Returns 0 both for an empty queue and for a failed query. ClearCommError resets the error
  // flags as well, so call clear_errors first where they matter.
  uint32_t rx_waiting() override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbInQue;
  }
  // On pending, the buffer has to stay valid until poll_read reports done or failed, because
  // Windows writes into it meanwhile. count is non-zero only when the read ended at once with
  // data.
  SerialIo start_read(void* buffer, size_t size, size_t& count) override {
    count = 0;
    ResetEvent(read_.hEvent);
    DWORD got = 0;
    if (ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, &read_)) {
      count = got;
      return SerialIo::done;
    }
    if (GetLastError() == ERROR_IO_PENDING) return SerialIo::pending;
    fail();
    return SerialIo::failed;
  }
  SerialIo poll_read(size_t& count) override { return poll(read_, count); }
  // As with start_read, a pending write still uses the caller's data until poll_write reports its
  // end.
  SerialIo start_write(const void* data, size_t size, size_t& count) override {
    count = 0;
    ResetEvent(write_.hEvent);
    DWORD put = 0;
    if (WriteFile(handle_, data, static_cast<DWORD>(size), &put, &write_)) {
      count = put;
      return SerialIo::done;
    }
    if (GetLastError() == ERROR_IO_PENDING) return SerialIo::pending;
    fail();
    return SerialIo::failed;
  }
  SerialIo poll_write(size_t& count) override { return poll(write_, count); }

  // Returns the bytes really sent, which may be fewer than size; 0 can mean a failure or that
  // nothing went out in time.
  size_t write_within(const void* data, size_t size, uint32_t timeout_ms) override {
    return transfer(write_, false, const_cast<void*>(data), static_cast<DWORD>(size), timeout_ms);
  }
  size_t read_within(void* buffer, size_t size, uint32_t timeout_ms) override {
    return transfer(read_, true, buffer, static_cast<DWORD>(size), timeout_ms);
  }
  // Returns nullptr on success or the name of the failing call. The comma expressions run fail()
  // first, so the error code is saved before the name is returned.
  const wchar_t* apply_tool_line(uint32_t baud) override {
    // Total read limit is 1000 ms per byte plus 1000 ms: 5000 ms for a 4-byte read. read_within
    // cuts it shorter when its own timeout_ms is smaller.
    COMMTIMEOUTS timeouts{1000, 1000, 1000, 1000, 1000};
    if (!SetCommTimeouts(handle_, &timeouts)) return fail(), L"SetCommTimeouts()";
    if (!SetCommMask(handle_, EV_RXCHAR | EV_CTS)) return fail(), L"SetCommMask()";
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return fail(), L"GetCommState()";
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 256;
    dcb.XoffLim = 256;
    dcb.XonChar = 0x11;
    dcb.EofChar = 0x5C;
    dcb.ErrorChar = 0;
    dcb.EvtChar = 0;
    const std::string description = "baud=" + std::to_string(baud) + " parity=N data=8 stop=1";
    // Only parses the text into dcb; the port takes the new settings with SetCommState.
    if (!BuildCommDCBA(description.c_str(), &dcb)) return fail(), L"BuildCommDCB()";
    if (!SetCommState(handle_, &dcb)) return fail(), L"SetCommState()";
    return nullptr;
  }

  bool get_settings(SerialSettings& out) override {
    DCB dcb{};
    if (!read_state(dcb)) return false;
    out.baud = dcb.BaudRate;
    // True only for the plain enabled mode. A line under handshake control reads as off, so
    // passing these settings back through set_settings would switch it to disabled.
    out.dtr_on = dcb.fDtrControl == DTR_CONTROL_ENABLE;
    out.rts_on = dcb.fRtsControl == RTS_CONTROL_ENABLE;
    out.cts_output_flow = dcb.fOutxCtsFlow != 0;
    out.dsr_output_flow = dcb.fOutxDsrFlow != 0;
    return true;
  }
  // The port's whole state read again, with the given fields changed.
  bool set_settings(const SerialSettings& settings) override {
    DCB dcb{};
    if (!read_state(dcb)) return false;
    dcb.BaudRate = settings.baud;
    dcb.fDtrControl = settings.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = settings.rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fOutxCtsFlow = settings.cts_output_flow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = settings.dsr_output_flow ? TRUE : FALSE;
    return SetCommState(handle_, &dcb) || fail();
  }
  bool clear_break() override { return ClearCommBreak(handle_) || fail(); }

  // Blocks until the write ends, with no limit of its own; only the driver's write time-outs bound
  // it. written is filled in on failure too, so a partial count is not lost.
  bool write_waited(const void* data, size_t size, size_t& written) override {
    written = 0;
    ResetEvent(write_.hEvent);
    write_.Offset = write_.OffsetHigh = 0;
    DWORD put = 0;
    bool ok = WriteFile(handle_, data, static_cast<DWORD>(size), &put, &write_) != FALSE;
    // TRUE makes the call wait for completion, which turns a pending write into a finished one.
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle_, &write_, &put, TRUE) != FALSE;
    if (!ok) fail();
    written = put;
    return ok;
  }
  // Starts a read that wait_read must finish or cancel_read must drop; until then the buffer
  // belongs to Windows. A second begin_read in that time is refused without touching the running
  // one or last_error().
  SerialRead begin_read(void* buffer, size_t size) override {
    if (pending_) return SerialRead::failed;
    ResetEvent(read_.hEvent);
    read_.Offset = read_.OffsetHigh = 0;
    // A read that ends at once still signals the event: one road for both.
    if (ReadFile(handle_, buffer, static_cast<DWORD>(size), nullptr, &read_) || GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return SerialRead::started;
    }
    fail();
    return SerialRead::failed;
  }
  // timed_out leaves the read running, so the caller may wait again or cancel it. A failed wait
  // also keeps it pending, while a fetched result, good or bad, ends it.
  SerialWait wait_read(uint32_t limit_ms, size_t& count) override {
    count = 0;
    if (!pending_) return SerialWait::failed;
    const DWORD waited = WaitForSingleObject(read_.hEvent, limit_ms == kSerialWaitForever ? INFINITE : limit_ms);
    if (waited == WAIT_TIMEOUT) return SerialWait::timed_out;
    if (waited != WAIT_OBJECT_0) {
      fail();
      return SerialWait::failed;
    }
    DWORD got = 0;
    // No waiting is needed here, as the event has already been signalled.
    bool ok = GetOverlappedResult(handle_, &read_, &got, FALSE) != FALSE;
    // Windows ends a read whose time-outs ran out as done, with what came;
    // Wine ends it with a time-out status instead.
    if (!ok && GetLastError() == ERROR_TIMEOUT) ok = true;
    if (!ok) fail();
    pending_ = false;
    count = got;
    return ok ? SerialWait::done : SerialWait::failed;
  }
  // Returns only when Windows has let go of the buffer and of read_, which is why the result is
  // waited for after the cancel. The count is dropped.
  void cancel_read() override {
    if (!pending_) return;
    CancelIoEx(handle_, &read_);
    DWORD ignored = 0;
    GetOverlappedResult(handle_, &read_, &ignored, TRUE);
    pending_ = false;
  }
  bool read_pending() const override { return pending_; }

  uint32_t last_error() const override { return last_error_; }
  intptr_t native_handle() const override { return reinterpret_cast<intptr_t>(handle_); }
  bool close() override {
    if (read_.hEvent != nullptr) CloseHandle(read_.hEvent);
    if (write_.hEvent != nullptr) CloseHandle(write_.hEvent);
    read_.hEvent = write_.hEvent = nullptr;
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    HANDLE handle = handle_;
    // Cleared before closing, so that the destructor's call after an explicit close() returns
    // early and does not close the handle twice.
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) || fail();
  }

 private:
  // Maps the interface's parity codes, which differ from the Windows constants; a code without a
  // case, such as 2, means no parity.
  static BYTE parity_of(uint8_t code) {
    switch (code) {
      case 0: return EVENPARITY;
      case 1: return MARKPARITY;
      case 3: return ODDPARITY;
      case 4: return SPACEPARITY;
      default: return NOPARITY;
    }
  }
  // Must run straight after the failing call, since another Windows call may overwrite the
  // thread's error code.
  bool fail() {
    last_error_ = GetLastError();
    return false;
  }
  bool read_state(DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(handle_, &dcb) || fail();
  }
  // Switches the line at once, then writes the same level into the port's state. Methods such as
  // set_baudrate read that state and write it back whole, so it has to agree with the line.
  bool line_escape(DWORD function, bool rts) {
    if (!EscapeCommFunction(handle_, function)) return fail();
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle_, &dcb)) return fail();
    if (rts) {
      dcb.fRtsControl = function == SETRTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    } else {
      dcb.fDtrControl = function == SETDTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    }
    return SetCommState(handle_, &dcb) || fail();
  }
  // One overlapped transfer waited for; on a time-out it is cancelled and
  // waited for, so the buffer is free again and the count is the real one.
  size_t transfer(OVERLAPPED& io, bool reading, void* buffer, DWORD size, uint32_t timeout_ms) {
    ResetEvent(io.hEvent);
    io.Offset = io.OffsetHigh = 0;
    DWORD count = 0;
    const BOOL done = reading ? ReadFile(handle_, buffer, size, &count, &io)
                              : WriteFile(handle_, buffer, size, &count, &io);
    if (done) return count;
    if (GetLastError() != ERROR_IO_PENDING) return fail(), 0;
    // A cancel that comes too late does no harm: the transfer is complete and its full count is
    // fetched next.
    if (WaitForSingleObject(io.hEvent, timeout_ms) != WAIT_OBJECT_0) CancelIoEx(handle_, &io);
    // The result is not checked because a cancelled transfer reports failure here, yet count still
    // holds what was moved: 3 if 3 of 8 bytes came in time.
    GetOverlappedResult(handle_, &io, &count, TRUE);
    return count;
  }
  // Asks without blocking. ERROR_IO_INCOMPLETE is the normal answer for a transfer still running
  // and is not recorded as an error.
  SerialIo poll(OVERLAPPED& overlapped, size_t& count) {
    count = 0;
    DWORD done = 0;
    if (GetOverlappedResult(handle_, &overlapped, &done, FALSE)) {
      count = done;
      return SerialIo::done;
    }
    if (GetLastError() == ERROR_IO_INCOMPLETE) return SerialIo::pending;
    fail();
    return SerialIo::failed;
  }

  HANDLE handle_;
  OVERLAPPED read_{};
  OVERLAPPED write_{};
  // Success does not reset it, so it is meaningful only right after a call that reported failure.
  uint32_t last_error_ = 0;
  // A read begun by begin_read.
  bool pending_ = false;
};

}  // namespace

std::string com_port_path(int number) { return "\\\\.\\COM" + std::to_string(number); }

std::string device_name_path(const std::string& name) { return name; }

std::unique_ptr<SerialPort> SerialPort::open(const char* name, uint32_t& error) {
  // Share mode 0 gives exclusive use of the port, and FILE_FLAG_OVERLAPPED is what lets reads and
  // writes run in the background through an OVERLAPPED.
  HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  auto port = std::make_unique<Win32SerialPort>(handle);
  if (!port->events_ready()) {
    // Read before the return destroys port, whose destructor closes handles and could change the
    // error code.
    error = GetLastError();
    return nullptr;
  }
  return port;
}

}  // namespace platform
