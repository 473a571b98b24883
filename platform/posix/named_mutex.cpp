/*
 * Builds a mutex shared between processes from flock locks on two files per name in a per-user
 * folder. A shared lock on the .exists file marks the name as in use for as long as the object is
 * open, and an exclusive lock on the .lock file is ownership. create must succeed before wait can
 * acquire. Closing the descriptors drops the locks, so the files themselves can stay behind.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace platform {

struct NamedMutex::Impl {
  int exists_fd = -1;
  int lock_fd = -1;
  bool owned = false;
};

namespace {

std::string session_folder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  return base + "/k270-named-objects-" + std::to_string(getuid());
}

// Windows takes "Local\" and "Global\" as namespaces and refuses any other "\".
bool file_name_for(const std::string& name, std::string& file_name) {
  std::string plain = name;
  for (const char* prefix : {"Local\\", "Global\\"}) {
    if (plain.rfind(prefix, 0) == 0) plain = plain.substr(std::string(prefix).size());
  }
  if (plain.empty() || plain.find('\\') != std::string::npos) return false;
  file_name.clear();
  // Escaping the percent sign too keeps names distinct: a/b becomes a%2Fb, while a literal a%2Fb
  // becomes a%252Fb.
  for (char c : plain) {
    if (c == '/' || c == '%' || c == '.') {
      static const char* const kHex = "0123456789ABCDEF";
      file_name += '%';
      file_name += kHex[static_cast<unsigned char>(c) >> 4];
      file_name += kHex[c & 15];
    } else {
      file_name += c;
    }
  }
  return true;
}

int open_file(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

}  // namespace

NamedMutex::NamedMutex() : impl_(new Impl) {}
NamedMutex::~NamedMutex() { close(); }

bool NamedMutex::create(const std::string& name, bool& already_existed) {
  close();
  already_existed = false;
  std::string file_name;
  if (!file_name_for(name, file_name)) return false;
  const std::string folder = session_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Creations are serialised so that "did it exist" and "it exists now" are one step.
  const int creation = open_file(folder + "/.create");
  if (creation < 0) return false;
  flock(creation, LOCK_EX);
  const int exists = open_file(folder + "/" + file_name + ".exists");
  const int lock = open_file(folder + "/" + file_name + ".lock");
  bool made = exists >= 0 && lock >= 0;
  if (made) {
    // The exclusive attempt fails while another opener holds its shared lock, which means the name
    // exists. The next call leaves this descriptor with the shared lock that later creators will
    // meet.
    already_existed = flock(exists, LOCK_EX | LOCK_NB) != 0;
    made = flock(exists, LOCK_SH) == 0;
  }
  flock(creation, LOCK_UN);
  ::close(creation);
  if (!made) {
    if (exists >= 0) ::close(exists);
    if (lock >= 0) ::close(lock);
    return false;
  }
  impl_->exists_fd = exists;
  impl_->lock_fd = lock;
  return true;
}

bool NamedMutex::is_open() const { return impl_->lock_fd >= 0; }

void NamedMutex::close() {
  if (impl_->lock_fd < 0) return;
  release();
  ::close(impl_->lock_fd);
  ::close(impl_->exists_fd);
  impl_->lock_fd = impl_->exists_fd = -1;
}

MutexWait NamedMutex::wait(uint32_t timeout_ms) {
  if (impl_->lock_fd < 0) return MutexWait::failed;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // flock has no timeout, so the lock is tried about once a millisecond. The time is checked
    // after the attempt, so a timeout of zero still tries once.
    if (flock(impl_->lock_fd, LOCK_EX | LOCK_NB) == 0) {
      impl_->owned = true;
      return MutexWait::acquired;
    }
    if (timeout_ms != kWaitForever &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) {
      return MutexWait::timed_out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void NamedMutex::release() {
  // A release without ownership does nothing, which lets close call it unconditionally.
  if (impl_->lock_fd < 0 || !impl_->owned) return;
  impl_->owned = false;
  flock(impl_->lock_fd, LOCK_UN);
}

}  // namespace platform
