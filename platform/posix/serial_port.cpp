#include "platform/serial_port.h"

#include "platform/stand_in_root.h"
#include "terminal_hang_up.h"

#include <cctype>
#include <cerrno>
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

speed_t speed_of(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    case 4000000: return B4000000;
    default: return B0;
  }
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
  bool set_timeouts(const SerialTimeouts&) override { return fd_ >= 0; }
  // A device that went away fails here, as the comm API does on Windows.
  bool clear_errors(uint32_t& flags) override {
    flags = 0;
    if (fd_ < 0) return fail(EBADF);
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
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = speed_of(line.baud);
    if (speed != B0) {
      cfsetispeed(&tio, speed);
      cfsetospeed(&tio, speed);
    }
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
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
  SerialIo start_read(void* buffer, size_t size, size_t& count) override {
    count = 0;
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) {
      count = static_cast<size_t>(got);
      return SerialIo::done;
    }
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
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return SerialIo::done;
    fail(errno);
    return SerialIo::failed;
  }
  SerialIo poll_write(size_t& count) override {
    count = 0;
    return SerialIo::done;
  }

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

  uint32_t last_error() const override { return last_error_; }
  intptr_t native_handle() const override { return fd_; }
  bool close() override {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || fail(errno);
  }

 private:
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
  uint32_t refused_ = 0;
};

}  // namespace

std::string com_port_path(int number) {
  const std::string root = stand_in_root();
  if (!root.empty()) return root + "/dosdevices/com" + std::to_string(number);
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string device_name_path(const std::string& name) {
  if (name.rfind("\\\\?\\", 0) != 0 && name.rfind("\\\\.\\", 0) != 0) return name;
  const std::string root = stand_in_root();
  std::string device = name.substr(4);
  if (root.empty() || device.empty() || device.find('/') != std::string::npos) return name;
  for (char& c : device) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return root + "/dosdevices/" + device;
}

std::unique_ptr<SerialPort> SerialPort::open(const char* name, uint32_t& error) {
  if (name == nullptr) {
    error = kErrFileNotFound;
    return nullptr;
  }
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
  return std::make_unique<PosixSerialPort>(fd);
}

}  // namespace platform
