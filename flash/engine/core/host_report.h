// The host's status callback and the report kinds it carries.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define OBRN_CDECL __cdecl
#else
#define OBRN_CDECL
#endif

typedef void(OBRN_CDECL* HostCallback)(uint8_t channel, uint32_t kind, const char* text);

enum HostReportKind : uint32_t {
  HOST_JOB_DONE = 0,
  HOST_ERROR = 1,
  HOST_PROGRESS = 2,
  HOST_INFO = 3,
  HOST_DETAIL = 4,
  HOST_AT_DATA = 6,
  HOST_DEBUG = 7,
};

constexpr size_t kAtDataMax = 16384;

// Replaces the callback (null switches reports off) and connects the shared
// utilities' host hook.
void host_set_callback(HostCallback callback);
HostCallback host_callback();

// Progress in percent; a value equal to the last one sent for the channel is
// not sent again.
void host_report_progress(uint8_t channel, int percent);
// Forgets the last progress value of a channel (a new job starts at 0).
void host_reset_progress(uint8_t channel);
// Bytes received in AT mode, as text.
void host_report_at_data(uint8_t channel, const uint8_t* data, size_t length);
