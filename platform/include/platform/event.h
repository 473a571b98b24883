// A Win32-style event (manual or auto reset) whose time-outs run on the
// platform clock, so tests reach long waits through a fake clock.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Event {
 public:
  explicit Event(bool manual_reset);
  // A named event (Windows: a kernel object of the session, opened when the
  // name exists); posix keeps it in-process and the name unused.
  Event(bool manual_reset, const char* name);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event was signalled within timeout_ms of the platform clock;
  // an auto-reset event is consumed by a successful wait.
  bool wait(uint32_t timeout_ms);
  // Waits without time limit.
  void wait_forever();

 private:
  struct Impl;
  // One real wait of at most milliseconds; true when signalled.
  bool wait_real(uint32_t milliseconds);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
