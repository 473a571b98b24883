/*
 * Drives a numbered COM port as a raw terminal device with 8 data bits, no parity and one stop
 * bit, opened without blocking. open has to succeed before configure or a transfer, since these
 * work on the descriptor kept in Impl. write and read loop until the full size is moved, waiting
 * in poll when the device isn't ready, and return a short count on a time-out or error. configure
 * answers with the name of the Windows step that failed, or null.
 */
#include "platform/serial.h"
#include "platform/stand_in_root.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// COM numbers start at 1, ttyS numbers at 0: without a root, 3 gives "/dev/ttyS2".
std::string port_path(int number) {
  const std::string root = stand_in_root();
  if (!root.empty()) return root + "/dosdevices/com" + std::to_string(number);
  return "/dev/ttyS" + std::to_string(number - 1);
}

bool wait_for(int fd, short events, uint32_t timeout_ms) {
  pollfd entry{fd, events, 0};
  int rc;
  do {
    rc = poll(&entry, 1, static_cast<int>(timeout_ms));
  } while (rc < 0 && errno == EINTR);
  // A hang-up or error alone sets other bits and counts as not ready.
  return rc > 0 && (entry.revents & events) != 0;
}

}  // namespace

struct ComPort::Impl {
  int fd = -1;
};

ComPort::ComPort() : impl_(new Impl) {}
ComPort::~ComPort() { close(); }

bool ComPort::open(int number) {
  if (number <= 0) return false;
  const int fd = ::open(port_path(number).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Plain files and pipes are refused, as the termios calls need a terminal.
  if (!isatty(fd)) {
    ::close(fd);
    return false;
  }
  impl_->fd = fd;
  return true;
}

bool ComPort::is_open() const { return impl_->fd >= 0; }

const wchar_t* ComPort::configure(uint32_t baud) {
  termios settings{};
  if (tcgetattr(impl_->fd, &settings) != 0) return L"GetCommState()";
  cfmakeraw(&settings);
  settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Any rate but 115200 runs at 9600.
  const speed_t speed = baud == 115200 ? B115200 : B9600;
  if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return L"BuildCommDCB()";
  if (tcsetattr(impl_->fd, TCSANOW, &settings) != 0) return L"SetCommState()";
  return nullptr;
}

size_t ComPort::write(const uint8_t* data, size_t size, uint32_t timeout_ms) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(impl_->fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The time-out covers one wait, not the whole transfer: it starts afresh after each piece
      // taken.
      if (!wait_for(impl_->fd, POLLOUT, timeout_ms)) break;
    } else {
      break;
    }
  }
  return done;
}

size_t ComPort::queued() {
  int count = 0;
  if (ioctl(impl_->fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t ComPort::read(uint8_t* buffer, size_t size, uint32_t timeout_ms) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(impl_->fd, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(impl_->fd, POLLIN, timeout_ms)) break;
    } else {
      break;
    }
  }
  return done;
}

void ComPort::close() {
  // A second close does nothing, which lets the destructor call it regardless.
  if (impl_->fd >= 0) ::close(impl_->fd);
  impl_->fd = -1;
}

}  // namespace platform
