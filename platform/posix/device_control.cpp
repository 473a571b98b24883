/*
 * Opens a device node as a non-blocking descriptor carried in an intptr_t handle and closes it
 * again, while the request call fails with zero bytes returned.
 */
#include "platform/device_control.h"

#include "platform/serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

intptr_t open_device(const char* name, uint32_t& error) {
  // O_NOCTTY keeps a serial line from becoming the controlling terminal.
  const int fd = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    error = errno == ENOENT ? kErrFileNotFound : (errno == EACCES ? kErrAccessDenied : kErrGenFailure);
    return kNoDevice;
  }
  return fd;
}

bool close_device(intptr_t handle) { return handle >= 0 && ::close(static_cast<int>(handle)) == 0; }

// Linux has no vendor requests for these bridges here.
bool device_io_control(intptr_t, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t& returned) {
  returned = 0;
  return false;
}

}  // namespace platform
