// A COM port for one command-and-reply exchange: opened exclusive and
// overlapped, with the comm time-outs and a few line settings chosen by the
// caller, one write waited for, and one read at a time that can be waited
// for within a limit and cancelled. Windows: the comm API with overlapped
// file I/O. Posix: termios on a non-blocking descriptor, with the read
// time-outs played the way Windows applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct CommTimeouts {
  uint32_t read_interval_ms = 0;
  uint32_t read_total_multiplier_ms = 0;
  uint32_t read_total_constant_ms = 0;
  uint32_t write_total_multiplier_ms = 0;
  uint32_t write_total_constant_ms = 0;
};

// The line settings a caller may change; the port's other settings stay as
// they are.
struct CommSettings {
  uint32_t baud = 0;
  bool dtr_on = false;
  bool rts_on = false;
  bool cts_output_flow = false;
  bool dsr_output_flow = false;
};

enum class CommRead { started, failed };
enum class CommWait { done, timed_out, failed };

constexpr uint32_t kCommWaitForever = 0xFFFFFFFFu;

class CommPort {
 public:
  virtual ~CommPort() = default;

  // "COM5", "\\.\COM12" or a device path. Posix finds COMn as
  // <K270_ROOT>/dosdevices/comn, as Wine does. Null and the system error
  // (a Windows code) on failure.
  static std::unique_ptr<CommPort> open(const std::string& name, uint32_t& error);

  virtual bool set_timeouts(const CommTimeouts& timeouts) = 0;
  // Reads the port's whole state; set_settings writes that state back with
  // the given fields changed.
  virtual bool get_settings(CommSettings& out) = 0;
  virtual bool set_settings(const CommSettings& settings) = 0;
  virtual bool clear_break() = 0;
  virtual bool clear_errors() = 0;

  // Writes and waits until the write has ended (the write time-outs bound
  // it); written is what the port took.
  virtual bool write(const void* data, size_t size, size_t& written) = 0;
  // Starts a read of up to size bytes into buffer, which must stay valid
  // until the read is done or cancelled.
  virtual CommRead start_read(void* buffer, size_t size) = 0;
  // Waits at most limit_ms (kCommWaitForever: no limit) for the started read.
  virtual CommWait wait_read(uint32_t limit_ms, size_t& count) = 0;
  // Cancels a started read and waits until the buffer is no longer in use.
  virtual void cancel_read() = 0;
  virtual bool read_pending() const = 0;

  // The system error of the last failed step (a Windows code).
  virtual uint32_t last_error() const = 0;
};

}  // namespace platform
