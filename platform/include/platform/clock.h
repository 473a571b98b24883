// The one clock of the suite: millisecond ticks and sleeps. Tests replace it
// with a fake clock so long waits take no real time.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps like GetTickCount.
  virtual uint32_t tick_ms() = 0;
  // Monotonic milliseconds that do not wrap.
  virtual uint64_t now_ms() = 0;
  virtual void sleep_ms(uint32_t milliseconds) = 0;
};

// The clock in force: the system clock unless a test installed another.
Clock& clock();

// Installs a clock (null restores the system clock); returns the previous one.
Clock* set_clock(Clock* replacement);

// Shorthands for the clock in force.
inline uint32_t tick_ms() { return clock().tick_ms(); }
inline uint64_t now_ms() { return clock().now_ms(); }
inline void sleep_ms(uint32_t milliseconds) { clock().sleep_ms(milliseconds); }

}  // namespace platform
