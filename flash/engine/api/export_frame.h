// The frame every export that starts or queries a job runs: status text
// cleared first, call and return trace records, the API lock around the
// handler call, the wait of completion mode 2 on the channel's own done
// signal, and the fetch of the job's final result.
#pragma once

#include "trace_payload.h"

#include <cstdint>
#include <functional>

constexpr int kStatusTextLimit = 499;

// Writes text into a 500-byte status buffer, cut to 499 characters.
void status_write(char* status, const char* text);

// One export in progress on this thread. Calls from inside another export or
// from the host callback on the worker thread are refused (a wait there
// would never end): refused() is then true and status holds why.
class ExportScope {
 public:
  ExportScope(const char* name, char* status);
  ~ExportScope();
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

  bool refused() const { return refused_; }

 private:
  bool refused_ = false;
  bool entered_ = false;
};

enum class Wait { none, no_fetch, fetch };

struct JobCall {
  const char* name;
  uint16_t id;
  uint8_t channel;
  char* status;  // may be null for exports without one
  Wait wait;
};

// Runs a handler call (given the completion mode; answers 0, 1 or 2) in the
// frame; 0 success, 1 failure. outputs, when given, is filled after the job
// for the return record.
int run_export(const JobCall& call, const TracePayload& arguments, const std::function<int(uint32_t mode)>& handler,
               const std::function<void(TracePayload&)>& outputs = nullptr);
