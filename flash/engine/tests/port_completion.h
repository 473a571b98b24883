// The engine suites run twice: with the emulated port finishing writes at
// the next clock, and (K270_EMU_WRITES=at_once, set by the second ctest
// registration) inside the call.
#pragma once

#include "ports/port_emulated.h"

#include <cstdlib>
#include <cstring>

namespace k270test {

inline void apply_port_completion_from_environment() {
  const char* mode = std::getenv("K270_EMU_WRITES");
  EMU_set_write_completion(mode != nullptr && std::strcmp(mode, "at_once") == 0 ? EmuWriteCompletion::at_once
                                                                                : EmuWriteCompletion::next_clock);
}

}  // namespace k270test
