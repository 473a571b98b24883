// The frame every export that starts or queries a job runs: status text
// cleared first, call and return trace records, the API lock around the
// handler call, and in completion mode 2 the wait for the job's own outcome
// (result and text), handed over with its done signal.
#pragma once

#include "trace_payload.h"

#include <cstdint>
#include <functional>

constexpr int kStatusTextLimit = 499;

// Writes text into a 500-byte status buffer, cut to 499 characters.
void status_write(char* status, const char* text);

// One export in progress on this thread. An export called from inside the
// host callback (on the worker thread, or inside another export on the
// host's thread) is served like any other, except a job export that would
// wait for its job (the lock the job needs is held by the caller's caller)
// and one that drops a job (see JobCall).
class ExportScope {
 public:
  ExportScope(const char* name, char* status);
  ~ExportScope();
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

  bool inside_callback() const { return inside_callback_; }
  // Writes the refusal of a wait from inside the callback; answers 2.
  int refuse_wait() const;

 private:
  const char* name_;
  char* status_;
  bool inside_callback_ = false;
};

enum class Wait { none, no_fetch, fetch };

struct JobCall {
  const char* name;
  uint16_t id;
  uint8_t channel;
  char* status;  // may be null for exports without one
  Wait wait;
  // Waited before the job call, outside the API lock.
  uint32_t settle_ms = 0;
  // Drops a channel's job (abort, close): refused inside the host callback
  // too, where a job's step may be under way on that very record.
  bool drops_jobs = false;
};

// Runs a handler call (given the completion mode; answers 0, 1 or 2) in the
// frame; 0 success, 1 failure. outputs, when given, is filled after the job
// for the return record.
int run_export(const JobCall& call, const TracePayload& arguments, const std::function<int(uint32_t mode)>& handler,
               const std::function<void(TracePayload&)>& outputs = nullptr);
