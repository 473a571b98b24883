// Millisecond time-out timers and a stopwatch on the suite's clock.
#pragma once

#include <cstdint>

struct TimerRecord {
  uint32_t start = 0;
  uint32_t expiry = 0;    // start + duration, kept for logs
  uint32_t wrapped = 0;   // the expiry lies past the end of the tick range
  uint32_t duration = 0;  // 0: not running
};

struct StopwatchRecord {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t elapsed_ms = 0;
};

void timer_start(TimerRecord* timer, uint32_t milliseconds);
void timer_start_sec(TimerRecord* timer, uint32_t seconds);
void timer_stop(TimerRecord* timer);
bool timer_running(const TimerRecord* timer);
// True once the duration has elapsed; a wrap of the tick counter does not
// matter because only the difference to the start is compared.
bool timer_expired(const TimerRecord* timer);

void stopwatch_start(StopwatchRecord* watch);
// Elapsed whole seconds.
uint32_t stopwatch_stop(StopwatchRecord* watch);
