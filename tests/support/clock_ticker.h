// Moves a fake clock on while it lives, so that waits on a silent module end
// by their time-out (5,000 ms of it pass in about a quarter second).
#pragma once

#include "fake_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace k270test {

class ClockTicker {
 public:
  explicit ClockTicker(k270test::FakeClock& clock)
      : thread_([this, &clock] {
          while (!stop_) {
            clock.advance(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ClockTicker() {
    stop_ = true;
    thread_.join();
  }
  ClockTicker(const ClockTicker&) = delete;
  ClockTicker& operator=(const ClockTicker&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace k270test
