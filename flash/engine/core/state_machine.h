// The shape every layer's state machine keeps: one small function per state
// that does that state's work, sets the next state and answers whether the
// next one can run at once or must wait (for the port, a timer or a caller).
// A layer's clock runs its channel until a state waits.
#pragma once

namespace engine {

enum class Step { next, wait };

// A state machine that keeps answering next without waiting would hold the
// worker (and the API lock) for ever; a pass ends after this many steps.
constexpr int kMaxStepsPerPass = 64;

template <typename Record, typename StepFunction>
void run_states(Record* record, StepFunction step) {
  for (int i = 0; i < kMaxStepsPerPass; ++i) {
    if (step(record) == Step::wait) return;
  }
}

}  // namespace engine
