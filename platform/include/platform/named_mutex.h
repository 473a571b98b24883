// A mutex named across the processes of a session (CreateMutex by name).
// Windows: the kernel object. Posix: lock files in a folder of the session
// ("$TMPDIR/k270-named-objects-<uid>", /tmp without TMPDIR): a shared lock on
// "<name>.exists" while a handle is open tells whether the name existed, an
// exclusive lock on "<name>.lock" is the ownership. An owner that dies
// releases it (Windows: the next wait takes it over as abandoned).
// Unlike a Windows mutex, a posix owner cannot take it again recursively.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr uint32_t kWaitForever = 0xFFFFFFFF;

enum class MutexWait { acquired, abandoned, timed_out, failed };

class NamedMutex {
 public:
  NamedMutex();
  ~NamedMutex();  // closes the handle (releasing ownership first when held)
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates or opens the mutex, not owned. False when it cannot be made (an
  // invalid name: Windows refuses a "\" outside the "Local\" and "Global\"
  // prefixes). already_existed tells whether another handle had it open.
  bool create(const std::string& name, bool& already_existed);
  bool is_open() const;
  void close();

  // Waits on the real clock (kWaitForever: no limit).
  MutexWait wait(uint32_t timeout_ms);
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
