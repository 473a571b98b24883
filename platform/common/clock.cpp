/*
 * Serves time from the steady clock through one atomic pointer, which set_clock() swaps and
 * clock() follows.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  // Keeps the low 32 bits, so it wraps after about 49.7 days.
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ms()); }
  uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleep_ms(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};

}  // namespace

Clock& clock() { return *g_clock.load(std::memory_order_acquire); }

// The replacement is not owned: it must outlive its time as the installed clock.
Clock* set_clock(Clock* replacement) {
  return g_clock.exchange(replacement != nullptr ? replacement : &g_system_clock, std::memory_order_acq_rel);
}

}  // namespace platform
