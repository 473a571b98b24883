#include "platform/clock.h"
#include "platform/event.h"

namespace platform {

namespace {
// Real waits are cut into short slices so that a time-out is measured on the
// platform clock, which tests may replace.
constexpr uint32_t kSliceMs = 5;
}  // namespace

bool Event::wait(uint32_t timeout_ms) {
  const uint64_t start = now_ms();
  for (;;) {
    const uint64_t elapsed = now_ms() - start;
    const uint64_t left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
    if (wait_real(left < kSliceMs ? static_cast<uint32_t>(left) : kSliceMs)) return true;
    if (now_ms() - start >= timeout_ms) return false;
  }
}

void Event::wait_forever() {
  while (!wait_real(1000)) {
  }
}

}  // namespace platform
