// The logger of the plain-function layers: per-module verbosities decide what
// reaches the host, the trace level what reaches the trace file; whatever
// passes either goes to the debugger output.
#pragma once

#include <cstdint>

constexpr int kLogModuleCount = 11;

// Host callback kinds used by the logger.
constexpr uint32_t kHostKindError = 1;
constexpr uint32_t kHostKindDebug = 7;

// Trace record kinds written by the logger.
constexpr uint8_t kTraceKindCallback = 4;
constexpr uint8_t kTraceKindLog = 6;

int set_module_verbosity(int module, int32_t level);
int32_t set_all_module_verbosity(int32_t level);
int32_t module_verbosity(int module);

// 0 when API tracing is off, else the highest level recorded.
uint8_t log_trace_level();
void log_set_trace_level(uint8_t level);

// Whether log_message would keep a message of this module and level; lets a
// caller skip building costly arguments that would be thrown away.
bool log_enabled(int module, int level);

void log_message(int module, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Reports to the host callback and, with tracing on, records the report.
void notify_host(uint8_t channel, uint32_t kind, const char* text);

void wake_worker();
