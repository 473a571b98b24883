#include "export_frame.h"

#include "api_lock.h"
#include "core/params.h"
#include "core/texts.h"
#include "handler/single_file_jobs.h"
#include "library.h"
#include "multi_file/mfh.h"

#include "platform/clock.h"

#include <cstdio>
#include <optional>

namespace {

thread_local int t_export_depth = 0;

}  // namespace

void status_write(char* status, const char* text) {
  if (status == nullptr) return;
  std::snprintf(status, kStatusTextLimit + 1, "%s", text != nullptr ? text : "");
}

ExportScope::ExportScope(const char* name, char* status) : name_(name), status_(status) {
  if (status != nullptr) status[0] = '\0';
  inside_callback_ = t_export_depth > 0 || library_on_worker_thread();
  ++t_export_depth;
}

ExportScope::~ExportScope() { --t_export_depth; }

int ExportScope::refuse_wait() const {
  if (status_ != nullptr) {
    std::snprintf(status_, kStatusTextLimit + 1, "%s cannot be called from inside the host callback.", name_);
  }
  return 2;
}

int run_export(const JobCall& call, const TracePayload& arguments, const std::function<int(uint32_t mode)>& handler,
               const std::function<void(TracePayload&)>& outputs) {
  trace_call_record(call.id, call.channel, arguments);
  ExportScope scope(call.name, call.status);
  // The job call's settle wait holds nothing: other channels go on meanwhile.
  if (call.settle_ms > 0) platform::sleep_ms(call.settle_ms);
  int answer = 2;
  std::optional<DoneWaiter> waiter;
  {
    ApiLock lock;
    const uint32_t mode = call.wait == Wait::none ? 2 : dll_settings().completion_mode;
    if (scope.inside_callback() && (call.drops_jobs || (call.wait != Wait::none && mode == 2))) {
      // A wait there would never end: the worker (or this thread) holds the
      // lock the job needs. A dropped job would vanish under its own step.
      answer = scope.refuse_wait();
    } else {
      // Made before the job can start, so its end finds the waiter.
      waiter.emplace(call.channel);
      library_wake_worker();
      answer = handler(mode);
      if (answer != 1) waiter.reset();
    }
  }
  if (answer == 1) {
    const JobOutcome& outcome = waiter->wait();
    answer = 0;
    if (call.wait == Wait::fetch) {
      if (call.channel >= 1 && call.channel <= kMaxChannel) {
        answer = outcome.result;
        status_write(call.status, outcome.text);
      } else {
        answer = 2;
        ApiLock lock;
        status_write(call.status, text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(call.channel)));
      }
    }
  }
  const int result = answer == 2 ? 1 : 0;
  TracePayload out;
  if (outputs) outputs(out);
  trace_return_record(call.id, call.channel, result, out, call.status);
  return result;
}
