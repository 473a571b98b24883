/*
 * Implements the SerialPort interface on a terminal device and reports errors as Windows codes.
 * SerialPort::open turns a port name into a path, opens it without blocking, sets raw mode and
 * hands the descriptor to a PosixSerialPort, which owns it until close. Transfers come in three
 * styles: single attempts that return at once, loops with a time-out per wait, and waited
 * transfers that follow the stored SerialTimeouts. A waited read is begun with begin_read and
 * carried out by calls to wait_read, which share the pending-read fields.
 */
#include "platform/serial_port.h"

#include "platform/stand_in_root.h"
#include "terminal_hang_up.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

uint32_t windows_error(int code) {
  switch (code) {
    case ENOENT: return kErrFileNotFound;
    case EACCES:
    case EPERM: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENXIO:
    case ENODEV: return kErrNotReady;
    case EBUSY: return kErrBusy;
    case EIO: return kErrIoDevice;
    default: return kErrGenFailure;
  }
}

constexpr uint32_t kErrTimeout = 1460;  // ERROR_TIMEOUT

// Pairs a rate with its termios constant; B9600 is a code, not the number 9600, so both directions
// need the table.
struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
                             {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
                             {230400, B230400},   {460800, B460800},   {921600, B921600},   {1000000, B1000000},
                             {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000}};

// B0 for a rate termios does not know.
speed_t speed_of(uint32_t baud) {
  for (const Speed& speed : kSpeeds) {
    if (speed.baud == baud) return speed.code;
  }
  return B0;
}

// 0 for a code outside the table.
uint32_t baud_of(speed_t code) {
  for (const Speed& speed : kSpeeds) {
    if (speed.code == code) return speed.baud;
  }
  return 0;
}

// The waited transfers are timed by the steady clock, as the comm time-outs
// run on the device's side, not the suite's clock.
uint64_t steady_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override { close(); }

  bool properties(SerialProperties& out) override {
    out = SerialProperties{};
    out.packet_length = 1;
    out.can_set_line = true;
    out.can_set_baud = true;
    out.interval_timeouts = true;
    out.handshaking = true;
    return fd_ >= 0;
  }
  bool setup_queues(uint32_t, uint32_t) override { return fd_ >= 0; }
  bool set_nonblocking_timeouts() override { return fd_ >= 0; }  // O_NONBLOCK already
  // Kept for the waited transfers; the non-blocking ones ignore them.
  bool set_timeouts(const SerialTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return fd_ >= 0;
  }
  // A device that went away fails here, as the comm API does on Windows.
  bool clear_errors(uint32_t& flags) override {
    flags = 0;
    if (fd_ < 0) return fail(EBADF);
    // fail returns false, so "ok || fail(code)" records the error and gives the failing result in
    // one expression.
    return !hung_up() || fail(EIO);
  }
  bool purge(bool rx, bool tx) override {
    if (fd_ < 0) return fail(EBADF);
    const int which = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    return tcflush(fd_, which) == 0 || fail(errno);
  }

  bool apply_line(const SerialLine& line) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    // Starts from raw mode and clears the size, stop, parity and flow bits before setting the
    // wanted ones, so nothing from an earlier setup survives in them.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
    if (line.stop_bits_code != 0) tio.c_cflag |= CSTOPB;
    switch (line.parity_code) {
      case 0: tio.c_cflag |= PARENB; break;                    // even
      case 1: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark: the parity bit always 1
      case 3: tio.c_cflag |= PARENB | PARODD; break;           // odd
      case 4: tio.c_cflag |= PARENB | CMSPAR; break;           // space: always 0
      default: break;                                          // none
    }
    // With both at 0 a read on an idle line returns at once instead of waiting for a byte.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = speed_of(line.baud);
    // An unknown rate leaves the present one in place, whereas set_baudrate refuses it.
    if (speed != B0) {
      cfsetispeed(&tio, speed);
      cfsetospeed(&tio, speed);
    }
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
    // A refused modem line doesn't fail the call, but it raises refused_ and sets last_error_.
    modem_line(TIOCM_RTS, line.rts);
    modem_line(TIOCM_DTR, line.dtr);
    return true;
  }
  bool set_baudrate(uint32_t baud) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    const speed_t speed = speed_of(baud);
    if (speed == B0) return fail(EINVAL);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd_, TCSANOW, &tio) == 0 || fail(errno);
  }
  bool set_rts(bool level) override { return modem_line(TIOCM_RTS, level); }
  bool set_dtr(bool level) override { return modem_line(TIOCM_DTR, level); }
  bool line_status(uint8_t status[6]) override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      // An open device without modem lines reports them all as off, and the call still succeeds.
      ++refused_;
      bits = 0;
    }
    status[0] = (bits & TIOCM_CTS) ? 255 : 0;
    status[1] = (bits & TIOCM_DSR) ? 255 : 0;
    status[2] = (bits & TIOCM_RNG) ? 255 : 0;
    status[3] = (bits & TIOCM_CAR) ? 255 : 0;
    status[4] = 0;
    status[5] = 0;
    return fd_ >= 0;
  }
  uint32_t refused_line_requests() const override { return refused_; }

  uint32_t rx_waiting() override {
    int waiting = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<uint32_t>(waiting);
  }
  // One attempt without waiting. A result of done with a count of 0 means no data yet, so the
  // caller has to look at count as well.
  SerialIo start_read(void* buffer, size_t size, size_t& count) override {
    count = 0;
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) {
      count = static_cast<size_t>(got);
      return SerialIo::done;
    }
    // EAGAIN, EWOULDBLOCK and EINTR mean no data for now and go on to the hang-up check below;
    // other codes are real errors.
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      fail(errno);
      return SerialIo::failed;
    }
    // Nothing read: an idle line, or a device that is gone for good.
    if (hung_up()) {
      fail(EIO);
      return SerialIo::failed;
    }
    return SerialIo::done;
  }
  SerialIo poll_read(size_t& count) override {
    count = 0;
    return SerialIo::done;
  }
  SerialIo start_write(const void* data, size_t size, size_t& count) override {
    count = 0;
    const ssize_t put = ::write(fd_, data, size);
    if (put >= 0) {
      count = static_cast<size_t>(put);
      return SerialIo::done;
    }
    // A full output queue isn't an error: count stays 0 and the bytes are still the caller's to
    // send.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return SerialIo::done;
    fail(errno);
    return SerialIo::failed;
  }
  SerialIo poll_write(size_t& count) override {
    count = 0;
    return SerialIo::done;
  }

  // Returns how much was taken; a short count means a time-out or an error, and only an error
  // changes last_error_. timeout_ms applies to one wait and starts afresh after each piece, so the
  // whole call may last longer.
  size_t write_within(const void* data, size_t size, uint32_t timeout_ms) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, bytes + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (!wait_for(POLLOUT, timeout_ms)) break;
      } else {
        if (n < 0) fail(errno);
        break;
      }
    }
    return done;
  }
  // As in write_within, the time-out is per wait. It waits when the device answers EAGAIN; a read
  // of 0 ends the loop at once with what has come.
  size_t read_within(void* buffer, size_t size, uint32_t timeout_ms) override {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd_, bytes + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (!wait_for(POLLIN, timeout_ms)) break;
      } else {
        if (n < 0) fail(errno);
        break;
      }
    }
    return done;
  }
  const wchar_t* apply_tool_line(uint32_t baud) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(errno), L"GetCommState()";
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    const speed_t speed = speed_of(baud);
    if (speed == B0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return L"BuildCommDCB()";
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno), L"SetCommState()";
    return nullptr;
  }

  bool get_settings(SerialSettings& out) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    out = SerialSettings{};
    // A rate outside the table comes out as 0, and set_settings takes 0 as a request to keep the
    // present rate.
    out.baud = baud_of(cfgetospeed(&tio));
    out.cts_output_flow = (tio.c_cflag & CRTSCTS) != 0;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      out.dtr_on = (bits & TIOCM_DTR) != 0;
      out.rts_on = (bits & TIOCM_RTS) != 0;
    }
    return true;
  }
  bool set_settings(const SerialSettings& settings) override {
    termios tio{};
    // Works on the current settings, so data bits, parity, stop bits and raw mode stay as they
    // were.
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    const speed_t speed = speed_of(settings.baud);
    if (speed != B0) {
      cfsetispeed(&tio, speed);
      cfsetospeed(&tio, speed);
    }
    if (settings.cts_output_flow) {
      tio.c_cflag |= CRTSCTS;
    } else {
      tio.c_cflag &= ~CRTSCTS;
    }
    // Linux has no output flow control on DSR; that setting has no effect.
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
    // A pty has no modem lines: a refused line request is not a failure here.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd_, settings.dtr_on ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(fd_, settings.rts_on ? TIOCMBIS : TIOCMBIC, &rts);
    return true;
  }
  bool clear_break() override {
    ioctl(fd_, TIOCCBRK);  // refused by a pty, which has no break to clear
    return true;
  }

  // Blocks until all is written, the total time-out ends or an error occurs. A time-out still
  // returns true, so the caller has to compare written with size.
  bool write_waited(const void* data, size_t size, size_t& written) override {
    written = 0;
    // A share per byte plus a constant: multiplier 1, 50 bytes and constant 200 allow 250 ms. A
    // result of 0 means no limit. The sum is done in 64 bits so that it doesn't wrap at 32.
    const uint64_t limit = uint64_t{timeouts_.write_total_multiplier} * size + timeouts_.write_total_constant;
    const uint64_t end = steady_ms() + limit;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (written < size) {
      const ssize_t put = ::write(fd_, bytes + written, size - written);
      if (put > 0) {
        written += static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EINTR) return fail(errno);
      int wait = -1;
      if (limit != 0) {
        const uint64_t now = steady_ms();
        if (now >= end) {
          last_error_ = kErrTimeout;
          return true;  // a timed-out write ends with what was taken, as on Windows
        }
        wait = static_cast<int>(end - now);
      }
      pollfd one{fd_, POLLOUT, 0};
      poll(&one, 1, wait);
    }
    return true;
  }

  // Only notes the request; the bytes are fetched in wait_read. buffer must therefore stay valid
  // until the read is done, fails or is cancelled, and just one read can be pending.
  SerialRead begin_read(void* buffer, size_t size) override {
    if (pending_) return SerialRead::failed;
    buffer_ = static_cast<uint8_t*>(buffer);
    size_ = size;
    got_ = 0;
    started_ms_ = steady_ms();
    last_byte_ms_ = started_ms_;
    pending_ = true;
    return SerialRead::started;
  }
  // Carries the begun read forward until it fills, its own time-outs end it, or limit_ms runs out.
  // On timed_out the read stays pending with the bytes so far kept, and a further call goes on;
  // done and failed end it.
  SerialWait wait_read(uint32_t limit_ms, size_t& count) override {
    count = 0;
    if (!pending_) return SerialWait::failed;
    // A limit_ms of 0 takes what is there and answers without sleeping.
    const uint64_t wait_end = limit_ms == kSerialWaitForever ? UINT64_MAX : steady_ms() + limit_ms;
    for (;;) {
      if (got_ < size_) {
        const ssize_t n = ::read(fd_, buffer_ + got_, size_ - got_);
        if (n > 0) {
          got_ += static_cast<size_t>(n);
          last_byte_ms_ = steady_ms();
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          pending_ = false;
          fail(errno);
          return SerialWait::failed;
        }
        // A device that went away reads like an idle line; the read fails
        // at once, as on Windows, after handing over what it already got.
        if (hung_up()) {
          pending_ = false;
          // The partial data goes out as done; a next read starts with got_ at 0 and fails here.
          if (got_ > 0) {
            count = got_;
            return SerialWait::done;
          }
          fail(EIO);
          return SerialWait::failed;
        }
      }
      const uint64_t now = steady_ms();
      const uint64_t read_end = read_ends_at();
      if (got_ == size_ || now >= read_end) {
        pending_ = false;
        count = got_;
        return SerialWait::done;
      }
      if (now >= wait_end) return SerialWait::timed_out;
      // Sleeps to the nearer of the two ends. poll takes an int, so the span is cut to a minute;
      // without time-outs it would be near UINT64_MAX. The loop then just sleeps again.
      const uint64_t next = read_end < wait_end ? read_end : wait_end;
      pollfd one{fd_, POLLIN, 0};
      const uint64_t span = next - now;
      poll(&one, 1, span > 60000 ? 60000 : static_cast<int>(span));
    }
  }
  // Bytes already fetched stay in the buffer, but their count isn't reported.
  void cancel_read() override { pending_ = false; }
  bool read_pending() const override { return pending_; }

  uint32_t last_error() const override { return last_error_; }
  intptr_t native_handle() const override { return fd_; }
  bool close() override {
    pending_ = false;
    if (fd_ < 0) return true;
    // fd_ is cleared before the system call, so even a failing close isn't tried twice on a number
    // that may by then belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || fail(errno);
  }

 private:
  // When the begun read ends by its time-outs, as Windows reckons them: the
  // total from the start, the interval from the last byte once one came.
  uint64_t read_ends_at() const {
    // This combination gives an end of 0, which has passed at any time, so wait_read finishes
    // without sleeping, with or without data.
    if (timeouts_.read_interval == 0xFFFFFFFFu && timeouts_.read_total_multiplier == 0 &&
        timeouts_.read_total_constant == 0) {
      return 0;  // return at once with what is there
    }
    uint64_t end = UINT64_MAX;
    if (timeouts_.read_total_multiplier != 0 || timeouts_.read_total_constant != 0) {
      // With multiplier 2, size 10 and constant 100 the read ends 120 ms after its start.
      end = started_ms_ + uint64_t{timeouts_.read_total_multiplier} * size_ + timeouts_.read_total_constant;
    }
    // The gap counts from the last byte, so it can't end a read that has got nothing. Interval 20
    // and a last byte at 50 ms end the read at 70, unless the total ends sooner.
    if (timeouts_.read_interval != 0 && got_ > 0) {
      const uint64_t gap_end = last_byte_ms_ + timeouts_.read_interval;
      if (gap_end < end) end = gap_end;
    }
    return end;
  }
  bool fail(int code) {
    last_error_ = windows_error(code);
    return false;
  }
  bool hung_up() const { return terminal_hung_up(fd_); }
  bool wait_for(short events, uint32_t timeout_ms) {
    pollfd entry{fd_, events, 0};
    int rc;
    do {
      rc = poll(&entry, 1, static_cast<int>(timeout_ms));
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (entry.revents & events) != 0;
  }
  // A pty has no modem lines: the refusal is counted, not fatal.
  bool modem_line(int bit, bool level) {
    if (ioctl(fd_, level ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    ++refused_;
    return fail(errno);
  }

  int fd_;
  uint32_t last_error_ = 0;
  // Counts the requests refused in modem_line and line_status; set_settings doesn't add to it.
  uint32_t refused_ = 0;
  SerialTimeouts timeouts_{};
  // The begun read.
  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  size_t got_ = 0;
  uint64_t started_ms_ = 0;
  uint64_t last_byte_ms_ = 0;
  bool pending_ = false;
};

// The number of a numbered port name ("COM5", "\\.\COM12", any case);
// false for any other name.
bool numbered_port(const std::string& name, int& number) {
  const std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  // Room for COM and 1 to 9 digits. Nine digits are at most 999999999, which fits an int, so stoi
  // can't overflow.
  if (bare.size() < 4 || bare.size() > 12) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(bare[i])) != "COM"[i]) return false;
  }
  const std::string digits = bare.substr(3);
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  number = std::stoi(digits);
  return true;
}

}  // namespace

// Builds the same paths as port_path in serial.cpp: without a root, 1 gives "/dev/ttyS0".
std::string com_port_path(int number) {
  const std::string root = stand_in_root();
  if (!root.empty()) return root + "/dosdevices/com" + std::to_string(number);
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string device_name_path(const std::string& name) {
  int number = 0;
  if (numbered_port(name, number)) return com_port_path(number);
  if (name.rfind("\\\\?\\", 0) != 0 && name.rfind("\\\\.\\", 0) != 0) return name;
  const std::string root = stand_in_root();
  std::string device = name.substr(4);
  // A slash would lead to somewhere other than an entry straight in dosdevices, so such a name is
  // returned unchanged. With a root, "\\?\USB#A" becomes "<root>/dosdevices/usb#a".
  if (root.empty() || device.empty() || device.find('/') != std::string::npos) return name;
  for (char& c : device) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return root + "/dosdevices/" + device;
}

// error is written on failure only. On success the descriptor belongs to the returned port.
std::unique_ptr<SerialPort> SerialPort::open(const char* name, uint32_t& error) {
  if (name == nullptr) {
    error = kErrFileNotFound;
    return nullptr;
  }
  // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK lets the transfers
  // return at once, and O_CLOEXEC keeps programs started later from inheriting it.
  const int fd = ::open(device_name_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = windows_error(errno);
    return nullptr;
  }
  // Exclusive like a Windows COM port: a second open by another process fails.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    error = windows_error(errno);
    ::close(fd);
    return nullptr;
  }
  // A Windows COM port has no line discipline: bytes pass as they are.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    const speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
  }
  return std::make_unique<PosixSerialPort>(fd);
}

}  // namespace platform
