/*
 * Polls once without waiting and requests no events, since poll reports hang-up, error and invalid
 * descriptor unasked.
 */
#include "terminal_hang_up.h"

#include <cerrno>
#include <poll.h>

namespace platform {

bool terminal_hung_up(int fd) {
  pollfd entry{fd, 0, 0};
  int rc;
  do {
    rc = poll(&entry, 1, 0);
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace platform
