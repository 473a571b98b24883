/*
 * Drives a serial port through a handle opened for overlapped I/O. A write waits for its own
 * completion before it returns, while a read is split into start_read, wait_read and cancel_read,
 * which share one OVERLAPPED and so allow one read at a time. Line settings are changed on top of
 * the DCB last read from the port. A failed system call leaves its error code for last_error.
 */
#include "platform/comm_port.h"

#include <windows.h>

namespace platform {
namespace {

class Win32CommPort final : public CommPort {
 public:
  explicit Win32CommPort(HANDLE handle) : handle_(handle) {}
  // The read has to be over before the object goes, because until then the system may still write
  // to read_ and to the caller's buffer.
  ~Win32CommPort() override {
    cancel_read();
    CloseHandle(handle_);
  }

  bool set_timeouts(const CommTimeouts& timeouts) override {
    COMMTIMEOUTS values{};
    values.ReadIntervalTimeout = timeouts.read_interval_ms;
    values.ReadTotalTimeoutMultiplier = timeouts.read_total_multiplier_ms;
    values.ReadTotalTimeoutConstant = timeouts.read_total_constant_ms;
    values.WriteTotalTimeoutMultiplier = timeouts.write_total_multiplier_ms;
    values.WriteTotalTimeoutConstant = timeouts.write_total_constant_ms;
    // fail() records the error and returns false, so this form yields true on success and stores
    // the code otherwise.
    return SetCommTimeouts(handle_, &values) || fail();
  }
  // The whole DCB is kept for set_settings. dtr_on and rts_on are true only for the plain "enable"
  // mode, so a line under handshake control reads as off.
  bool get_settings(CommSettings& out) override {
    dcb_ = DCB{};
    dcb_.DCBlength = sizeof dcb_;
    if (!GetCommState(handle_, &dcb_)) return fail();
    have_dcb_ = true;
    out.baud = dcb_.BaudRate;
    out.dtr_on = dcb_.fDtrControl == DTR_CONTROL_ENABLE;
    out.rts_on = dcb_.fRtsControl == RTS_CONTROL_ENABLE;
    out.cts_output_flow = dcb_.fOutxCtsFlow != 0;
    out.dsr_output_flow = dcb_.fOutxDsrFlow != 0;
    return true;
  }
  // Only the five fields below are replaced; the rest, such as parity and byte size, keep the
  // values the port reported. That is why the DCB must have been read once before the first
  // change.
  bool set_settings(const CommSettings& settings) override {
    if (!have_dcb_) {
      CommSettings ignored;
      if (!get_settings(ignored)) return false;
    }
    dcb_.BaudRate = settings.baud;
    dcb_.fDtrControl = settings.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb_.fRtsControl = settings.rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb_.fOutxCtsFlow = settings.cts_output_flow ? TRUE : FALSE;
    dcb_.fOutxDsrFlow = settings.dsr_output_flow ? TRUE : FALSE;
    return SetCommState(handle_, &dcb_) || fail();
  }
  bool clear_break() override { return ClearCommBreak(handle_) || fail(); }
  bool clear_errors() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(handle_, &errors, &status) || fail();
  }

  bool write(const void* data, size_t size, size_t& written) override {
    written = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return fail();
    DWORD put = 0;
    bool ok = WriteFile(handle_, data, static_cast<DWORD>(size), &put, &overlapped) != FALSE;
    // A pending write is waited for without a limit here, so only the port's own write time-outs
    // bound it. It must end before return, since the OVERLAPPED lives on this stack frame.
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle_, &overlapped, &put, TRUE) != FALSE;
    // The error is saved before CloseHandle, which could replace it.
    if (!ok) fail();
    CloseHandle(overlapped.hEvent);
    written = put;
    return ok;
  }
  // The buffer must stay valid until wait_read returns done, or until cancel_read has run. A
  // second start while a read is pending fails and leaves last_error unchanged.
  CommRead start_read(void* buffer, size_t size) override {
    if (pending_) return CommRead::failed;
    read_ = OVERLAPPED{};
    read_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (read_.hEvent == nullptr) {
      fail();
      return CommRead::failed;
    }
    // A read that ends at once still signals the event: one road for both.
    if (ReadFile(handle_, buffer, static_cast<DWORD>(size), nullptr, &read_) || GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return CommRead::started;
    }
    fail();
    CloseHandle(read_.hEvent);
    read_.hEvent = nullptr;
    return CommRead::failed;
  }
  // After timed_out the read is still pending, so the caller may wait again or cancel it.
  CommWait wait_read(uint32_t limit_ms, size_t& count) override {
    count = 0;
    if (!pending_) return CommWait::failed;
    const DWORD waited = WaitForSingleObject(read_.hEvent, limit_ms == kCommWaitForever ? INFINITE : limit_ms);
    if (waited == WAIT_TIMEOUT) return CommWait::timed_out;
    if (waited != WAIT_OBJECT_0) {
      fail();
      return CommWait::failed;
    }
    DWORD got = 0;
    // No waiting is asked for, because the signalled event already says that the read has ended.
    bool ok = GetOverlappedResult(handle_, &read_, &got, FALSE) != FALSE;
    // Windows ends a read whose time-outs ran out as done, with what came;
    // Wine ends it with a time-out status instead.
    if (!ok && GetLastError() == ERROR_TIMEOUT) ok = true;
    if (!ok) fail();
    finish_read();
    count = got;
    return ok ? CommWait::done : CommWait::failed;
  }
  void cancel_read() override {
    if (!pending_) return;
    CancelIoEx(handle_, &read_);
    DWORD ignored = 0;
    // Cancelling is only a request, so this waits until the read has really ended and the buffer
    // is released. Bytes that still arrived are dropped.
    GetOverlappedResult(handle_, &read_, &ignored, TRUE);
    finish_read();
  }
  bool read_pending() const override { return pending_; }
  uint32_t last_error() const override { return last_error_; }

 private:
  bool fail() {
    last_error_ = GetLastError();
    return false;
  }
  void finish_read() {
    CloseHandle(read_.hEvent);
    read_.hEvent = nullptr;
    pending_ = false;
  }

  HANDLE handle_;
  DCB dcb_{};
  bool have_dcb_ = false;
  OVERLAPPED read_{};
  bool pending_ = false;
  uint32_t last_error_ = 0;
};

}  // namespace

// The share mode of 0 makes the open exclusive, and the overlapped flag is what the reads and
// writes above depend on. The error is set only on failure.
std::unique_ptr<CommPort> CommPort::open(const std::string& name, uint32_t& error) {
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32CommPort>(handle);
}

}  // namespace platform
