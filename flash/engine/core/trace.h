// The API trace file: "IXTr" and length-prefixed records of calls, returns,
// host reports, data on the wire and log lines.
#pragma once

#include <cstddef>
#include <cstdint>

enum TraceKind : uint8_t {
  TRACE_CALL = 0,
  TRACE_SENT = 1,
  TRACE_RECEIVED = 2,
  TRACE_STATE = 3,
  TRACE_CALLBACK = 4,
  TRACE_RETURN = 5,
  TRACE_LOG = 6,
};

constexpr size_t kTraceRecordBuffer = 512000;
constexpr size_t kTraceRecordHeader = 12;
constexpr char kTraceDefaultName[] = "OBRN_DownloadDll.log";

// Creates the file anew and writes the header record; false when it cannot
// be created (nothing stays open then). The level is not changed.
bool trace_open(const char* path);
// Level 0, file closed, record buffer freed.
void trace_close();
// Without the lock: only when the process ends and no other thread is left.
void trace_close_at_process_end();
bool trace_is_open();

// One record under the trace lock. A payload larger than the record buffer
// is split over consecutive records of the same kind, id and channel.
void trace_write(uint8_t kind, uint16_t id, uint8_t channel, const void* payload, size_t size);

// Record of the given kind (low byte), id 0; returns the trace level.
uint8_t trace_insert(uint8_t channel, const void* data, size_t length, uint32_t kind);

// Names the trace lock (the library instance's "libBurnkitdebugfile%i");
// null drops the name.
void trace_name_lock(const char* name);

// The library version text for the header line.
void trace_set_library_version(const char* text);
