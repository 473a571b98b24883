// The serial seam: a serial device (COM port, USB-serial, CDC, PCIe or MIPI
// device path) opened exclusively, for non-blocking transfers (Burnkit's port),
// blocking ones with a time-out (the device tools' numbered COM port) or one
// read at a time that is waited for within a limit and can be cancelled
// (Portkeep's command and reply). Windows: overlapped file I/O and the comm
// API. Posix: termios on a non-blocking descriptor in raw mode, with the
// Windows error codes, and the comm time-outs played the way Windows applies
// them to a waited read or write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Windows error numbers that callers map; posix translates errno into them.
enum : uint32_t {
  kErrFileNotFound = 2,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotReady = 21,
  kErrGenFailure = 31,
  kErrBusy = 170,
  kErrIoDevice = 1117,
};

// Comm error flag of a break condition on the line.
constexpr uint32_t kCommErrorBreak = 0x10;

struct SerialProperties {
  uint32_t packet_length = 0;     // 0: the device reports nothing more
  uint32_t max_rx_queue = 0;
  uint32_t max_tx_queue = 0;
  bool can_set_line = false;      // baud, parity, data bits, stop bits, handshaking, parity check
  bool can_set_baud = false;
  bool interval_timeouts = false;  // total and interval time-outs supported
  bool handshaking = false;        // RTS and DTR can be switched
};

struct SerialLine {
  uint32_t baud = 115200;
  uint8_t data_bits = 8;
  uint8_t stop_bits_code = 0;  // 0 one, 1 one and a half, 2 two
  uint8_t parity_code = 2;     // 0 even, 1 mark, 2 none, 3 odd, 4 space
  bool rts = true;
  bool dtr = true;
};

// The comm time-outs (COMMTIMEOUTS), in milliseconds.
struct SerialTimeouts {
  uint32_t read_interval = 0;  // 0xFFFFFFFF with both read totals 0: reads return at once
  uint32_t read_total_multiplier = 0;
  uint32_t read_total_constant = 0;
  uint32_t write_total_multiplier = 0;
  uint32_t write_total_constant = 0;
};

// The line settings a caller may change through get_settings and
// set_settings; the port's other settings stay as they are.
struct SerialSettings {
  uint32_t baud = 0;
  bool dtr_on = false;
  bool rts_on = false;
  bool cts_output_flow = false;
  bool dsr_output_flow = false;
};

enum class SerialIo { done, pending, failed };
enum class SerialRead { started, failed };
enum class SerialWait { done, timed_out, failed };

constexpr uint32_t kSerialWaitForever = 0xFFFFFFFFu;

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens for reading and writing, exclusive; null and error set on failure.
  // The name is a device path or a Windows device name ("COM5", "\\.\COM12",
  // "\\?\usb#..."), found on posix as device_name_path says.
  static std::unique_ptr<SerialPort> open(const char* name, uint32_t& error);

  virtual bool properties(SerialProperties& out) = 0;
  virtual bool setup_queues(uint32_t rx_size, uint32_t tx_size) = 0;
  // Reads return at once with what is waiting.
  virtual bool set_nonblocking_timeouts() = 0;
  // Bound the waited transfers below (write_waited, begin_read/wait_read);
  // posix non-blocking reads and the *_within transfers do not use them.
  // Ports that keep no time-outs of their own take them as set.
  virtual bool set_timeouts(const SerialTimeouts& timeouts) {
    (void)timeouts;
    return true;
  }
  // Clears the comm error state; flags of what was pending.
  virtual bool clear_errors(uint32_t& flags) = 0;
  virtual bool purge(bool rx, bool tx) = 0;

  virtual bool apply_line(const SerialLine& line) = 0;
  // Raw line, flow control off, Xon/Xoff limits 0x4000/0x1000.
  virtual bool set_baudrate(uint32_t baud) = 0;
  virtual bool set_rts(bool level) = 0;
  virtual bool set_dtr(bool level) = 0;
  // CTS, DSR, ring, carrier (255 when set), RTS and DTR handshaking (255 when on).
  virtual bool line_status(uint8_t status[6]) = 0;
  // Modem-line requests that the device refused without failing the open
  // (a pty has no modem lines).
  virtual uint32_t refused_line_requests() const = 0;

  virtual uint32_t rx_waiting() = 0;
  virtual SerialIo start_read(void* buffer, size_t size, size_t& count) = 0;
  virtual SerialIo poll_read(size_t& count) = 0;
  virtual SerialIo start_write(const void* data, size_t size, size_t& count) = 0;
  virtual SerialIo poll_write(size_t& count) = 0;

  // Blocking transfers: the bytes moved within timeout_ms. An unfinished
  // transfer is cancelled and waited for before returning, so the count is
  // the real one.
  virtual size_t write_within(const void* data, size_t size, uint32_t timeout_ms) = 0;
  virtual size_t read_within(void* buffer, size_t size, uint32_t timeout_ms) = 0;
  // The device tools' line: 8N1 at baud, no flow control, 1,000 ms
  // time-outs. Null on success, else the name of the first step that failed
  // ("SetCommTimeouts()", ...); the steps after it are skipped.
  virtual const wchar_t* apply_tool_line(uint32_t baud) = 0;

  // The command-and-reply exchange's steps. The real ports serve them all;
  // a port without them (a test's stand-in) fails each.
  // Reads the port's whole state; set_settings writes that state back with
  // the given fields changed.
  virtual bool get_settings(SerialSettings& out);
  virtual bool set_settings(const SerialSettings& settings);
  virtual bool clear_break();
  // Writes and waits until the write has ended (the write time-outs bound
  // it); written is what the port took.
  virtual bool write_waited(const void* data, size_t size, size_t& written);
  // Starts a read of up to size bytes into buffer, which must stay valid
  // until the read is done or cancelled; the read time-outs end it.
  virtual SerialRead begin_read(void* buffer, size_t size);
  // Waits at most limit_ms (kSerialWaitForever: no limit) for the begun read.
  virtual SerialWait wait_read(uint32_t limit_ms, size_t& count);
  // Cancels a begun read and waits until the buffer is no longer in use.
  virtual void cancel_read() {}
  virtual bool read_pending() const { return false; }

  virtual uint32_t last_error() const = 0;
  // HANDLE on Windows, descriptor on posix.
  virtual intptr_t native_handle() const = 0;
  virtual bool close() = 0;
};

// Where numbered port N lives: \\.\COMN on Windows; on posix
// <K270_ROOT>/dosdevices/comN when K270_ROOT is set (as Wine does), else
// /dev/ttyS<N-1>.
std::string com_port_path(int number);

// Where a Windows device name opens: on posix, a numbered port ("COM5",
// "\\.\COM12") is com_port_path of its number; "\\?\<device>" and
// "\\.\<device>" are <K270_ROOT>/dosdevices/<device in lower case> when
// K270_ROOT is set (as Wine looks such names up in its prefix); any other
// name, and every name on Windows, opens as it is.
std::string device_name_path(const std::string& name);

// A numbered serial (COM) port with blocking transfers, over the seam above.
class ComPort {
 public:
  ComPort();
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // Opens the port for exclusive read and write; false when it cannot.
  bool open(int number);
  bool is_open() const;
  // See SerialPort::apply_tool_line.
  const wchar_t* configure(uint32_t baud);
  size_t write(const uint8_t* data, size_t size, uint32_t timeout_ms);
  // Bytes waiting in the input queue.
  size_t queued();
  size_t read(uint8_t* buffer, size_t size, uint32_t timeout_ms);
  void close();

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace platform
