/*
 * Filters printf-style messages by two thresholds, the module's verbosity and the global trace
 * level, then formats a kept message once and passes that text to the trace hook, the host
 * callback and the debugger output. The host path runs through notify_host, which adds a trace
 * record of its own once the host took the text. A hook that is not set just skips its step.
 */
#include "util_log.h"

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "util_hooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<int32_t> g_verbosity[kLogModuleCount];
std::atomic<uint8_t> g_trace_level{0};

uint16_t level_class(int level) { return level <= 1 ? 1 : 2; }

}  // namespace

int set_module_verbosity(int module, int32_t level) {
  if (module >= 0 && module < kLogModuleCount) g_verbosity[module] = level;
  return module;
}

int32_t set_all_module_verbosity(int32_t level) {
  for (auto& verbosity : g_verbosity) verbosity = level;
  return level;
}

int32_t module_verbosity(int module) {
  // A module outside the table reads as verbosity 0 instead of indexing past the array.
  return module >= 0 && module < kLogModuleCount ? g_verbosity[module].load() : 0;
}

uint8_t log_trace_level() { return g_trace_level; }
void log_set_trace_level(uint8_t level) { g_trace_level = level; }

bool log_enabled(int module, int level) { return level <= g_trace_level || level <= module_verbosity(module); }

void log_message(int module, int level, const char* format, ...) {
  if (format == nullptr) return;
  const int trace = g_trace_level;
  const int verbosity = module_verbosity(module);
  // Level 0 gets past this test even with tracing off, since 0 is not above a trace level of 0.
  if (level > trace && level > verbosity) return;

  // The prefix is built per call so concurrent messages keep their own tick.
  char prefix[32];
  const int prefix_length = std::snprintf(prefix, sizeof(prefix), "[%ld] ", static_cast<long>(platform::tick_ms()));

  va_list args;
  va_start(args, format);
  // vsnprintf uses up its argument list, so the measuring pass works on a copy and args stays
  // fresh for the real pass.
  va_list measure;
  va_copy(measure, args);
  const int message_length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (message_length < 0) {
    va_end(args);
    return;
  }
  std::vector<char> text;
  try {
    // The extra byte is for the NUL: "[1234] " and "ok\n" need 7 + 3 + 1 = 11 bytes.
    text.resize(static_cast<size_t>(prefix_length) + static_cast<size_t>(message_length) + 1);
  } catch (const std::bad_alloc&) {
    va_end(args);
    return;  // dropped without a report
  }
  std::memcpy(text.data(), prefix, static_cast<size_t>(prefix_length));
  std::vsnprintf(text.data() + prefix_length, static_cast<size_t>(message_length) + 1, format, args);
  va_end(args);

  // Trace level 0 means off, so it is tested apart; otherwise level 0 messages would be recorded.
  if (trace != 0 && level <= trace) {
    if (auto record = util_engine_hooks().trace_record) {
      record(kTraceKindLog, level_class(level), 0, text.data(), text.size());
    }
  }
  if (level <= verbosity) notify_host(1, level <= 1 ? kHostKindError : kHostKindDebug, text.data());
  platform::debug_output(text.data());
}

void notify_host(uint8_t channel, uint32_t kind, const char* text) {
  const UtilEngineHooks& hooks = util_engine_hooks();
  if (hooks.call_host == nullptr) return;
  if (text == nullptr) text = "";
  // A report the host did not take leaves no callback record in the trace.
  if (!hooks.call_host(channel, kind, text)) return;
  if (g_trace_level != 0 && hooks.trace_record != nullptr) {
    hooks.trace_record(kTraceKindCallback, static_cast<uint16_t>(kind), channel, text, std::strlen(text) + 1);
  }
}

void wake_worker() {
  if (auto wake = util_engine_hooks().wake_worker) wake();
}
