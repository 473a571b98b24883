#include "export_frame.h"

#include "api_lock.h"
#include "library.h"
#include "mfh.h"
#include "params.h"
#include "single_file_jobs.h"
#include "texts.h"

#include <cstdio>

namespace {

thread_local int t_export_depth = 0;

}  // namespace

void status_write(char* status, const char* text) {
  if (status == nullptr) return;
  std::snprintf(status, kStatusTextLimit + 1, "%s", text != nullptr ? text : "");
}

ExportScope::ExportScope(const char* name, char* status) {
  if (status != nullptr) status[0] = '\0';
  if (t_export_depth > 0 || library_on_worker_thread()) {
    refused_ = true;
    if (status != nullptr) {
      std::snprintf(status, kStatusTextLimit + 1, "%s cannot be called from inside the host callback.", name);
    }
    return;
  }
  entered_ = true;
  ++t_export_depth;
}

ExportScope::~ExportScope() {
  if (entered_) --t_export_depth;
}

int run_export(const JobCall& call, const TracePayload& arguments, const std::function<int(uint32_t mode)>& handler,
               const std::function<void(TracePayload&)>& outputs) {
  trace_call_record(call.id, call.channel, arguments);
  ExportScope scope(call.name, call.status);
  int answer = 2;
  if (!scope.refused()) {
    uint64_t ticket = 0;
    {
      ApiLock lock;
      const uint32_t mode = call.wait == Wait::none ? 2 : dll_settings().completion_mode;
      ticket = library_arm_done(call.channel);
      library_wake_worker();
      answer = handler(mode);
    }
    if (answer == 1) {
      library_wait_done(call.channel, ticket);
      answer = 0;
      if (call.wait == Wait::fetch) {
        ApiLock lock;
        const SingleFileJobs& jobs = single_file_jobs();
        char text[500] = {0};
        if (call.channel >= 1 && call.channel <= kMaxChannel && jobs.job_status != nullptr) {
          answer = jobs.job_status(call.channel, text);
        } else {
          answer = 2;
          std::snprintf(text, sizeof text, "%s", text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(call.channel)));
        }
        if (call.status != nullptr) status_write(call.status, text);
      }
    }
  }
  const int result = answer == 2 ? 1 : 0;
  TracePayload out;
  if (outputs) outputs(out);
  trace_return_record(call.id, call.channel, result, out, call.status);
  return result;
}
