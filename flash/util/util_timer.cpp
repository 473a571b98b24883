/*
 * Measures time as unsigned differences of millisecond ticks stored in caller-owned records. A
 * duration of 0 is the stopped state, so a timer started with 0 neither runs nor expires.
 */
#include "util_timer.h"

#include "platform/clock.h"

void timer_start(TimerRecord* timer, uint32_t milliseconds) {
  if (timer == nullptr) return;
  timer->start = platform::tick_ms();
  timer->duration = milliseconds;
  timer->expiry = milliseconds == 0 ? 0 : timer->start + milliseconds;
  // Start 0xFFFFFF00 plus 0x200 wraps to expiry 0x100, which is below the start.
  timer->wrapped = milliseconds != 0 && timer->expiry < timer->start ? 1 : 0;
}

void timer_start_sec(TimerRecord* timer, uint32_t seconds) { timer_start(timer, seconds * 1000U); }

void timer_stop(TimerRecord* timer) {
  if (timer == nullptr) return;
  timer->expiry = 0;
  timer->duration = 0;
}

bool timer_running(const TimerRecord* timer) { return timer != nullptr && timer->duration != 0; }

bool timer_expired(const TimerRecord* timer) {
  if (!timer_running(timer)) return false;
  // With that start and a tick of 0x50, the difference is still 0x150.
  const uint32_t elapsed = platform::tick_ms() - timer->start;
  return elapsed >= timer->duration;
}

void stopwatch_start(StopwatchRecord* watch) {
  if (watch != nullptr) watch->start = platform::tick_ms();
}

uint32_t stopwatch_stop(StopwatchRecord* watch) {
  if (watch == nullptr) return 0;
  watch->end = platform::tick_ms();
  watch->elapsed_ms = watch->end - watch->start;
  // 2999 ms returns 2; elapsed_ms keeps the full value.
  return watch->elapsed_ms / 1000;
}
