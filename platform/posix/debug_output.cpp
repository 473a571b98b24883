#include <cstdio>
#include <cstdlib>

namespace platform {

// Linux has no debugger output channel: the text goes to standard error only
// when K270_DEBUG_OUTPUT is set, so test runs stay quiet.
void debug_output_native(const char* text) {
  static const bool enabled = std::getenv("K270_DEBUG_OUTPUT") != nullptr;
  if (enabled) std::fputs(text, stderr);
}

}  // namespace platform
