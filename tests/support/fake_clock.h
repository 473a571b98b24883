// A clock for tests: time moves only when a test advances it or code sleeps.
#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>

namespace k270test {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(uint64_t start_ms = 1000) : now_(start_ms) { previous_ = platform::set_clock(this); }
  ~FakeClock() override { platform::set_clock(previous_); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint32_t tick_ms() override { return static_cast<uint32_t>(now_.load()); }
  uint64_t now_ms() override { return now_.load(); }
  // A sleep advances the clock at once.
  void sleep_ms(uint32_t milliseconds) override {
    now_ += milliseconds;
    slept_ += milliseconds;
  }

  void advance(uint64_t milliseconds) { now_ += milliseconds; }
  uint64_t slept_ms() const { return slept_.load(); }

 private:
  std::atomic<uint64_t> now_;
  std::atomic<uint64_t> slept_{0};
  platform::Clock* previous_ = nullptr;
};

}  // namespace k270test
