/*
 * Hands each non-null text to the optional tap first, then to the native output; the atomic
 * pointer lets the tap be swapped without a lock.
 */
#include "platform/debug_output.h"

#include <atomic>

namespace platform {

void debug_output_native(const char* text);

namespace {
std::atomic<DebugOutputTap> g_tap{nullptr};
}  // namespace

void debug_output(const char* text) {
  if (text == nullptr) return;
  if (DebugOutputTap tap = g_tap.load()) tap(text);
  debug_output_native(text);
}

DebugOutputTap set_debug_output_tap(DebugOutputTap tap) { return g_tap.exchange(tap); }

}  // namespace platform
