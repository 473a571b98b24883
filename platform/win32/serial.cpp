/*
 * Opens a Windows COM port for overlapped I/O and moves bytes through it with a time limit per
 * call. ComPort keeps its handles in Impl, and read and write both go through Impl::transfer,
 * which gives each direction its own OVERLAPPED and event. open has to succeed before configure
 * sets the line, and the transfers come after that. A port equal to INVALID_HANDLE_VALUE means
 * closed, which is what is_open and close test.
 */
#include "platform/serial.h"

#include <windows.h>

#include <string>

namespace platform {

struct ComPort::Impl {
  HANDLE port = INVALID_HANDLE_VALUE;
  OVERLAPPED read_io{};
  OVERLAPPED write_io{};

  // Runs one overlapped transfer; on a time-out the request is cancelled and
  // waited for, so the buffer is free again and the count is the real one.
  size_t transfer(bool reading, void* buffer, DWORD size, uint32_t timeout_ms) {
    OVERLAPPED& io = reading ? read_io : write_io;
    // The event is manual-reset, so a signal left by the previous transfer would end the wait
    // below at once.
    ResetEvent(io.hEvent);
    io.Offset = io.OffsetHigh = 0;
    DWORD count = 0;
    const BOOL done = reading ? ReadFile(port, buffer, size, &count, &io) : WriteFile(port, buffer, size, &count, &io);
    if (done) return count;
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    // If the transfer finishes just before the cancel, nothing is lost: the call below still
    // fetches its full count.
    if (WaitForSingleObject(io.hEvent, timeout_ms) != WAIT_OBJECT_0) CancelIoEx(port, &io);
    if (!GetOverlappedResult(port, &io, &count, TRUE)) return count;
    return count;
  }
};

ComPort::ComPort() : impl_(new Impl) {}
ComPort::~ComPort() { close(); }

bool ComPort::open(int number) {
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
  HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (port == nullptr || port == INVALID_HANDLE_VALUE) return false;
  impl_->port = port;
  impl_->read_io = OVERLAPPED{};
  impl_->write_io = OVERLAPPED{};
  impl_->read_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl_->write_io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return true;
}

bool ComPort::is_open() const { return impl_->port != INVALID_HANDLE_VALUE; }

// Returns nullptr on success, otherwise the name of the call that failed; steps done before it
// stay in force.
const wchar_t* ComPort::configure(uint32_t baud) {
  // A read may take 1000 ms per requested byte plus 1000 ms, so 11 s for 10 bytes, unless the
  // caller's timeout_ms ends it earlier.
  COMMTIMEOUTS timeouts{1000, 1000, 1000, 1000, 1000};
  if (!SetCommTimeouts(impl_->port, &timeouts)) return L"SetCommTimeouts()";
  if (!SetCommMask(impl_->port, EV_RXCHAR | EV_CTS)) return L"SetCommMask()";
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(impl_->port, &dcb)) return L"GetCommState()";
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
  if (!BuildCommDCBA(description.c_str(), &dcb)) return L"BuildCommDCB()";
  // BuildCommDCBA only fills the structure; the port changes here.
  if (!SetCommState(impl_->port, &dcb)) return L"SetCommState()";
  return nullptr;
}

size_t ComPort::write(const uint8_t* data, size_t size, uint32_t timeout_ms) {
  return impl_->transfer(false, const_cast<uint8_t*>(data), static_cast<DWORD>(size), timeout_ms);
}

size_t ComPort::queued() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(impl_->port, &errors, &status)) return 0;
  return status.cbInQue;
}

size_t ComPort::read(uint8_t* buffer, size_t size, uint32_t timeout_ms) {
  return impl_->transfer(true, buffer, static_cast<DWORD>(size), timeout_ms);
}

void ComPort::close() {
  // Makes a second close, such as the destructor's after an explicit one, do nothing.
  if (impl_->port == INVALID_HANDLE_VALUE) return;
  CloseHandle(impl_->read_io.hEvent);
  CloseHandle(impl_->write_io.hEvent);
  CloseHandle(impl_->port);
  impl_->port = INVALID_HANDLE_VALUE;
}

}  // namespace platform
