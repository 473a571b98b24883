// A numbered serial (COM) port: Win32 overlapped comm I/O, termios on posix.
// Posix maps port N to <K270_ROOT>/dosdevices/comN when K270_ROOT is set (as
// Wine does), else to /dev/ttyS<N-1>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class ComPort {
 public:
  ComPort();
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // Opens the port for exclusive read and write; false when it cannot.
  bool open(int number);
  bool is_open() const;
  // 8N1 at baud, no flow control, 1,000 ms time-outs. Null on success, else
  // the name of the first step that failed ("SetCommTimeouts()", ...); the
  // steps after it are skipped.
  const wchar_t* configure(uint32_t baud);
  // Bytes the port took within timeout_ms. An unfinished write is cancelled
  // and waited for before returning, so the count is the real one.
  size_t write(const uint8_t* data, size_t size, uint32_t timeout_ms);
  // Bytes waiting in the input queue.
  size_t queued();
  // Bytes read within timeout_ms (same cancelling rule as write).
  size_t read(uint8_t* buffer, size_t size, uint32_t timeout_ms);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
