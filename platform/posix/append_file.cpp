#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool append_to_file(const std::string& path, const char* data, size_t size) {
  // O_APPEND makes each write land at the end as one piece.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t written = write(fd, data, size);
  close(fd);
  return written == static_cast<ssize_t>(size);
}

}  // namespace platform
