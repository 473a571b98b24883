/*
 * Drives a terminal device as a Windows-style comm port, with a non-blocking descriptor underneath
 * and the time-outs played by poll loops. CommPort::open maps the name to a path, claims the
 * device, sets raw mode and hands the descriptor to a PosixCommPort, which owns it from then on. A
 * read has two stages: start_read only records the buffer and the start time, and wait_read moves
 * the bytes, over several calls if need be, until the read ends or is cancelled. Failures are kept
 * as Windows error numbers for last_error. The object has no locking of its own.
 */
#include "platform/comm_port.h"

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

constexpr uint32_t kErrFileNotFound = 2;
constexpr uint32_t kErrAccessDenied = 5;
constexpr uint32_t kErrInvalidHandle = 6;
constexpr uint32_t kErrGenFailure = 31;
constexpr uint32_t kErrBusy = 170;
constexpr uint32_t kErrIoDevice = 1117;
constexpr uint32_t kErrTimeout = 1460;

uint32_t windows_error(int code) {
  switch (code) {
    case ENOENT: return kErrFileNotFound;
    case EACCES:
    case EPERM: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case EBUSY: return kErrBusy;
    case EIO: return kErrIoDevice;
    default: return kErrGenFailure;
  }
}

// The steady clock keeps deadlines unaffected by changes to the system time.
uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                             {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                             {230400, B230400}, {460800, B460800}, {921600, B921600}};

// "COM5" and "\\.\COM5" are numbered ports; anything else is a device path.
std::string device_path(const std::string& name) {
  // Drops the four-character device prefix, so "\\.\COM12" is examined as "COM12".
  std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  if (bare.size() > 3 && std::toupper(static_cast<unsigned char>(bare[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(bare[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(bare[2])) == 'M') {
    const std::string digits = bare.substr(3);
    bool numbered = true;
    for (char c : digits) numbered = numbered && std::isdigit(static_cast<unsigned char>(c));
    // COM5 becomes com5 below the root's dosdevices folder, or /dev/ttyS4 without a root, as ttyS
    // numbers start at 0.
    if (numbered) {
      const std::string root = stand_in_root();
      if (!root.empty()) return root + "/dosdevices/com" + digits;
      return "/dev/ttyS" + std::to_string(std::stoul(digits) - 1);
    }
  }
  return name;
}

class PosixCommPort final : public CommPort {
 public:
  explicit PosixCommPort(int fd) : fd_(fd) {}
  ~PosixCommPort() override { ::close(fd_); }

  // Nothing is sent to the device. A pending read picks up new values too, as wait_read works out
  // its end afresh on each pass.
  bool set_timeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }
  bool get_settings(CommSettings& out) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    out = CommSettings{};
    const speed_t code = cfgetospeed(&tio);
    for (const Speed& speed : kSpeeds) {
      // A speed outside the table leaves baud at its default.
      if (speed.code == code) out.baud = speed.baud;
    }
    out.cts_output_flow = (tio.c_cflag & CRTSCTS) != 0;
    int bits = 0;
    // A device without modem lines refuses this request; DTR and RTS then keep their defaults and
    // the call still succeeds.
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      out.dtr_on = (bits & TIOCM_DTR) != 0;
      out.rts_on = (bits & TIOCM_RTS) != 0;
    }
    return true;
  }
  bool set_settings(const CommSettings& settings) override {
    termios tio{};
    // Starts from the device's present state, so settings not named here are written back
    // unchanged.
    if (tcgetattr(fd_, &tio) != 0) return fail(errno);
    for (const Speed& speed : kSpeeds) {
      if (speed.baud == settings.baud) {
        cfsetispeed(&tio, speed.code);
        cfsetospeed(&tio, speed.code);
      }
    }
    if (settings.cts_output_flow) {
      tio.c_cflag |= CRTSCTS;
    } else {
      tio.c_cflag &= ~CRTSCTS;
    }
    // Linux has no output flow control on DSR; that setting has no effect.
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
    // A pty has no modem lines: a refused line request is not a failure.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    // These requests set or clear just the named line and leave the other modem lines alone.
    ioctl(fd_, settings.dtr_on ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(fd_, settings.rts_on ? TIOCMBIS : TIOCMBIC, &rts);
    return true;
  }
  bool clear_break() override {
    ioctl(fd_, TIOCCBRK);  // refused by a pty, which has no break to clear
    return true;
  }
  bool clear_errors() override { return true; }

  bool write(const void* data, size_t size, size_t& written) override {
    written = 0;
    // The limit grows with the size: multiplier 2, 100 bytes and constant 50 give 250 ms. Both
    // values zero mean no limit, and poll then waits with -1.
    const uint64_t limit = uint64_t{timeouts_.write_total_multiplier_ms} * size + timeouts_.write_total_constant_ms;
    const uint64_t end = now_ms() + limit;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (written < size) {
      const ssize_t put = ::write(fd_, bytes + written, size - written);
      if (put > 0) {
        written += static_cast<size_t>(put);
        continue;
      }
      // A full output queue or a signal is no failure; the loop waits for room and tries again.
      // After a real error, written still tells what was taken before it.
      if (put < 0 && errno != EAGAIN && errno != EINTR) return fail(errno);
      int wait = -1;
      if (limit != 0) {
        const uint64_t now = now_ms();
        if (now >= end) {
          // The result is true even though written is below size, so callers must compare the two.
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

  CommRead start_read(void* buffer, size_t size) override {
    // The members describe one read only, so a second is refused until the first ends. The buffer
    // must stay valid until then.
    if (pending_) return CommRead::failed;
    buffer_ = static_cast<uint8_t*>(buffer);
    size_ = size;
    got_ = 0;
    started_ms_ = now_ms();
    last_byte_ms_ = started_ms_;
    pending_ = true;
    return CommRead::started;
  }
  // On timed_out the read stays pending with its bytes kept and count at 0, so a later call
  // carries on where this one stopped.
  CommWait wait_read(uint32_t limit_ms, size_t& count) override {
    count = 0;
    if (!pending_) return CommWait::failed;
    const uint64_t wait_end = limit_ms == kCommWaitForever ? UINT64_MAX : now_ms() + limit_ms;
    for (;;) {
      if (got_ < size_) {
        const ssize_t n = ::read(fd_, buffer_ + got_, size_ - got_);
        if (n > 0) {
          got_ += static_cast<size_t>(n);
          last_byte_ms_ = now_ms();
          // Reads on until the device has nothing more, before any deadline is checked, so bytes
          // already waiting are taken even when time is up.
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          pending_ = false;
          fail(errno);
          return CommWait::failed;
        }
        // A device that went away reads like an idle line; the read fails
        // at once, as on Windows, after handing over what it already got.
        if (terminal_hung_up(fd_)) {
          pending_ = false;
          if (got_ > 0) {
            count = got_;
            return CommWait::done;
          }
          fail(EIO);
          return CommWait::failed;
        }
      }
      const uint64_t now = now_ms();
      const uint64_t read_end = read_ends_at();
      // The read's own end is tested before the caller's limit, so a read that ends at that same
      // moment is reported as done. A read of size 0 finishes here at once.
      if (got_ == size_ || now >= read_end) {
        pending_ = false;
        count = got_;
        return CommWait::done;
      }
      if (now >= wait_end) return CommWait::timed_out;
      const uint64_t next = read_end < wait_end ? read_end : wait_end;
      pollfd one{fd_, POLLIN, 0};
      const uint64_t span = next - now;
      // With no deadline the span is far beyond what an int holds, so poll sleeps a minute at most
      // and the loop checks again.
      poll(&one, 1, span > 60000 ? 60000 : static_cast<int>(span));
    }
  }
  // No transfer runs in the background, so clearing the flag is enough to stop the buffer being
  // used. Bytes already copied into it are not reported.
  void cancel_read() override { pending_ = false; }
  bool read_pending() const override { return pending_; }
  uint32_t last_error() const override { return last_error_; }

 private:
  // When the started read ends by its time-outs, as Windows reckons them:
  // the total from the start, the interval from the last byte once one came.
  uint64_t read_ends_at() const {
    if (timeouts_.read_interval_ms == 0xFFFFFFFFu && timeouts_.read_total_multiplier_ms == 0 &&
        timeouts_.read_total_constant_ms == 0) {
      // Zero is always in the past, so wait_read takes what is waiting and finishes on its first
      // check.
      return 0;  // return at once with what is there
    }
    uint64_t end = UINT64_MAX;
    if (timeouts_.read_total_multiplier_ms != 0 || timeouts_.read_total_constant_ms != 0) {
      // Multiplier 1, 100 bytes and constant 500 end the read 600 ms after its start. With both
      // totals zero there is no total limit.
      end = started_ms_ + uint64_t{timeouts_.read_total_multiplier_ms} * size_ + timeouts_.read_total_constant_ms;
    }
    // The interval counts only after a first byte, so it cannot end a read on a silent line. In
    // the 600 ms example, a last byte at 250 ms and an interval of 50 end the read at 300 ms.
    if (timeouts_.read_interval_ms != 0 && got_ > 0) {
      const uint64_t gap_end = last_byte_ms_ + timeouts_.read_interval_ms;
      if (gap_end < end) end = gap_end;
    }
    return end;
  }
  // Returns false so that callers can record the error and leave in one statement. Pass errno
  // before another call can change it.
  bool fail(int code) {
    last_error_ = windows_error(code);
    return false;
  }

  int fd_;
  CommTimeouts timeouts_{};
  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  size_t got_ = 0;
  uint64_t started_ms_ = 0;
  uint64_t last_byte_ms_ = 0;
  bool pending_ = false;
  uint32_t last_error_ = 0;
};

}  // namespace

std::unique_ptr<CommPort> CommPort::open(const std::string& name, uint32_t& error) {
  // O_NONBLOCK is what lets the read and write loops keep their own deadlines, and O_NOCTTY stops
  // the port becoming the process's controlling terminal.
  const int fd = ::open(device_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = windows_error(errno);
    return nullptr;
  }
  // Exclusive like a Windows COM port.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    // The error is saved before close, which may overwrite errno. ENOTTY and EINVAL do not come
    // here, so a device that lacks the exclusive request still opens.
    error = windows_error(errno);
    ::close(fd);
    return nullptr;
  }
  // A Windows COM port has no line discipline: bytes pass as they are.
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    // The speeds are put back after the switch to raw mode, so opening leaves the line rate as it
    // was found.
    const speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, in);
    cfsetospeed(&tio, out);
    // CLOCAL ignores the modem control lines, so a missing carrier does not hold up the port;
    // CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at zero, read returns at once and gives 0 on an idle line, which wait_read takes
    // as no data yet.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
  }
  return std::make_unique<PosixCommPort>(fd);
}

}  // namespace platform
