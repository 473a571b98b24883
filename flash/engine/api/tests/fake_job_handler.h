// A stand-in single-file handler for the frame's tests: a job runs a set
// number of worker passes (or until aborted) and ends with a chosen result;
// in completion mode 2 it hands the channel's waiter its result and text, in
// mode 1 it reports through the host callback, as the real end states do.
#pragma once

#include "handler/single_file_jobs.h"
#include "util_log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace k270test {

// Plays the single-file handler with one record and one plan per channel. A job begins in start(),
// called from an export, and is carried forward by clock(), which counts its passes down and
// publishes the result; abort and close can end it earlier. The installed lambdas capture nothing
// and reach the records through the one static instance. Call install() before plan(), because
// installing resets the plans along with the records.
struct FakeChannel {
  bool open = false;
  int passes_left = 0;  // -1: runs until aborted
  bool running = false;
  uint32_t mode = 2;
  int result = 0;
  char text[500] = {0};
};

// With 3 passes the count goes 2, 1, 0 and the job ends on the third clock. Both 0 and 1 end it on
// the first, and a negative number never ends by itself.
struct FakeJobPlan {
  int passes = 3;
  std::string failure;  // empty: the job succeeds
};

class FakeJobHandler {
 public:
  static FakeJobHandler& instance() {
    static FakeJobHandler handler;
    return handler;
  }

  void install() {
    for (FakeChannel& channel : channels_) channel = FakeChannel();
    for (FakeJobPlan& plan : plans_) plan = FakeJobPlan();
    jobs_ended_.store(0);
    SingleFileJobs jobs;
    jobs.open_comm_port = [](uint8_t channel, const char*, const char*, uint32_t, char* status) {
      return instance().open(channel, status);
    };
    // Resetting the record drops a running job without any done signal from here. A caller woken
    // by the close then finds the channel not open when it asks job_status.
    jobs.close_comm_port = [](uint8_t channel, char*) {
      instance().channels_[channel] = FakeChannel();
      return 0;
    };
    // Aborting an idle channel succeeds and changes nothing. For a running job, running is cleared
    // before the signal so that clock() does not finish it again, and jobs_ended_ is left alone:
    // it counts only jobs that ran out.
    jobs.abort = [](uint8_t channel) {
      FakeChannel& record = instance().channels_[channel];
      if (!record.open) return 2;
      if (!record.running) return 0;
      record.running = false;
      record.result = 2;
      std::snprintf(record.text, sizeof record.text, "Job aborted.");
      if (record.mode == 2) single_file_job_done(channel, 2, record.text);
      return 0;
    };
    jobs.boot_target = [](uint8_t channel, const char*, uint8_t*, uint32_t mode, char* status) {
      return instance().start(channel, mode, status);
    };
    jobs.download_fls_file = [](uint8_t channel, const char*, uint32_t mode, char* status) {
      return instance().start(channel, mode, status);
    };
    // Result and text stay in the record after the job has ended, until the next start or a close,
    // so a waiter can fetch them late. The text buffer must hold 500 bytes.
    jobs.job_status = [](uint8_t channel, char* text) {
      FakeChannel& record = instance().channels_[channel];
      if (!record.open) {
        std::snprintf(text, 500, "Channel %d is not in use.", channel);
        return 2;
      }
      std::snprintf(text, 500, "%s", record.text);
      return record.result;
    };
    jobs.clock = [] { instance().clock(); };
    jobs.all_idle = [] {
      for (const FakeChannel& record : instance().channels_) {
        if (record.running) return false;
      }
      return true;
    };
    single_file_jobs_install(jobs);
  }

  void uninstall() { single_file_jobs_install_handler(); }

  // Set before the job starts (under no lock: the worker does not read it
  // until the job call).
  void plan(uint8_t channel, FakeJobPlan plan) { plans_[channel] = std::move(plan); }
  int jobs_ended() const { return jobs_ended_.load(); }

 private:
  int open(uint8_t channel, char* status) {
    if (channel < 1 || channel > 32) {
      std::snprintf(status, 500, "Channel number %d is outside the valid range.", channel);
      return 2;
    }
    if (channels_[channel].open) {
      std::snprintf(status, 500, "Channel %d cannot be opened twice.", channel);
      return 2;
    }
    channels_[channel].open = true;
    return 0;
  }

  int start(uint8_t channel, uint32_t mode, char* status) {
    // The range test comes first so that channel 40, for example, is refused before it is used as
    // an index. Channel 0 is refused by the second test, since open() never opens it.
    if (channel > 32 || !channels_[channel].open) {
      std::snprintf(status, 500, "Channel %d is not in use.", channel);
      return 2;
    }
    FakeChannel& record = channels_[channel];
    if (record.running) {
      std::snprintf(status, 500, "Can not start boot when not in idle state.");
      return 2;
    }
    record.running = true;
    record.passes_left = plans_[channel].passes;
    record.mode = mode;
    record.result = 0;
    record.text[0] = '\0';
    // In mode 2 the 1 means that the job is pending and single_file_job_done will follow;
    // otherwise 0 means it was started and its end comes through notify_host.
    return mode == 2 ? 1 : 0;
  }

  void clock() {
    for (int channel = 1; channel <= 32; ++channel) {
      FakeChannel& record = channels_[channel];
      if (!record.running || record.passes_left < 0) continue;
      if (--record.passes_left > 0) continue;
      const FakeJobPlan& plan = plans_[channel];
      // The channel is idle before anyone is told, so a host callback may start the next job on it
      // from inside the report.
      record.running = false;
      record.result = plan.failure.empty() ? 0 : 2;
      std::snprintf(record.text, sizeof record.text, "%s", plan.failure.c_str());
      // Counted before the signal, so a caller that has just been woken already sees its job in
      // jobs_ended().
      jobs_ended_.fetch_add(1);
      if (record.mode == 2) {
        single_file_job_done(static_cast<uint8_t>(channel), record.result, record.text);
      } else {
        notify_host(static_cast<uint8_t>(channel), plan.failure.empty() ? 0 : 1,
                    plan.failure.empty() ? "Done" : record.text);
      }
    }
  }

  // With 33 slots, channels 1 to 32 are used as indexes directly.
  FakeChannel channels_[33];
  FakeJobPlan plans_[33];
  std::atomic<int> jobs_ended_{0};
};

}  // namespace k270test
