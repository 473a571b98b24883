// A caller waiting for its job (completion mode 2) gets that job's own result
// and text, whatever happens on the channel once the job has ended or been
// dropped: an abort, a close and reopen, a new job started before the caller
// runs again. Through the exports, the worker running the real handler
// against the simulated module, for every kind of job. Every wait is bounded.
#include "fls2_fixture.h"
#include "module_exports_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using k270test::Bytes;
using k270test::kChannel;
using k270test::kPort;
using k270test::pattern;

constexpr uint32_t kRegion = k270test::kCodeRegion;
constexpr const char* kBusy = "Can not start boot when not in idle state.";

struct Outcome {
  int result = -1;
  std::string text;
};

// What a job of each kind works on.
struct JobFiles {
  std::string flash_file;
  std::string data_file;
  std::string upload_file;
  uint8_t* oos_data;
};

// One kind of job: the export that starts it, whether it runs on a booted
// module, and the first request it sends (the module is silent from there).
struct JobKind {
  const char* name;
  bool booted;
  uint16_t first_request;
  bool has_status;
  int (*start)(const JobFiles& files, char* status);
};

void PrintTo(const JobKind& kind, std::ostream* out) { *out << kind.name; }

const JobKind kKinds[] = {
    {"boot", false, 0, true,
     [](const JobFiles& f, char* status) { return OBRN_DL_boot_target(kChannel, f.flash_file.c_str(), nullptr, status); }},
    {"download", true, sim::T_SEC_START, true,
     [](const JobFiles& f, char* status) {
       const std::string spec = "|0|" + f.flash_file;
       return OBRN_DL_download_fls_file(kChannel, spec.c_str(), status);
     }},
    {"erase", true, sim::T_SEC_START, true,
     [](const JobFiles& f, char* status) {
       return OBRN_DL_erase_image(kChannel, kRegion, 0x2000, f.flash_file.c_str(), status);
     }},
    {"upload", true, sim::T_SEC_START, true,
     [](const JobFiles& f, char* status) {
       return OBRN_DL_upload_bin_image(kChannel, 0x3000, 0x1000, f.upload_file.c_str(), f.flash_file.c_str(), status);
     }},
    {"raw_image", true, sim::T_SEC_START, true,
     [](const JobFiles& f, char* status) {
       return OBRN_DL_download_bin_image(kChannel, kRegion, 0, 0, f.data_file.c_str(), f.flash_file.c_str(), status);
     }},
    {"out_of_session", true, sim::T_OOS_CONTROL, false,
     [](const JobFiles& f, char* status) {
       status[0] = '\0';
       return OBRN_DL_out_of_session_comm(kChannel, 2, 3, 0, 0, f.oos_data);
     }},
};

class JobOutcomes : public k270test::LibraryOverModule, public testing::WithParamInterface<JobKind> {
 protected:
  JobOutcomes() : LibraryOverModule(k270test::code_region_file) {}

  // Opens the channel for the job: booted kinds on a module that falls
  // silent at the job's first request; a boot on a port nobody answers.
  void prepare() {
    const JobKind& kind = GetParam();
    if (kind.booted) {
      ASSERT_TRUE(boot(k270test::usb_module(), {sim::Fault::silence(0).on(kind.first_request)})) << status_;
    } else {
      write_flash_file();
      ASSERT_EQ(OBRN_DL_open_comm_port(kChannel, kPort, kPort, 921600, status_), 0) << status_;
    }
    const Bytes data = pattern(0x1003, 11);
    const std::string data_file = folder_ / "image.bin";
    std::ofstream(data_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    files_ = {flash_file_, data_file, folder_ / "up.bin", oos_data_};
  }

  Outcome run_job() {
    Outcome outcome;
    char status[500] = "stale";
    outcome.result = GetParam().start(files_, status);
    outcome.text = status;
    return outcome;
  }
  std::future<Outcome> start_job() {
    return std::async(std::launch::async, [this] { return run_job(); });
  }

  // True once the channel's job runs: another job call is then refused for
  // it (this one would only be refused in any case: its file is missing).
  static bool job_running() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      char status[500];
      OBRN_DL_erase_image(kChannel, 0, 0x1000, "missing.fls", status);
      if (std::string(status) == kBusy) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static bool reported(uint32_t kind, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
        if (report.channel == kChannel && report.kind == kind && report.text == text) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  JobFiles files_;
  uint8_t oos_data_[4] = {0};
};

TEST_P(JobOutcomes, AnAbortedJobEndsItsWaitingCallerWithAFailure) {
  prepare();
  auto waiting = start_job();
  ASSERT_TRUE(job_running());
  char status[500] = "stale";
  EXPECT_EQ(OBRN_DL_abort_process(kChannel, status), 0);
  EXPECT_STREQ(status, "");
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const Outcome outcome = waiting.get();
  EXPECT_EQ(outcome.result, 1);
  if (GetParam().has_status) {
    EXPECT_EQ(outcome.text, "Job aborted.");
  }
  EXPECT_TRUE(reported(1, "Job aborted."));
}

TEST_P(JobOutcomes, AnAbortedJobInCallbackModeIsReportedAsFailed) {
  prepare();
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status_), 0);
  ASSERT_EQ(run_job().result, 0);
  ASSERT_TRUE(job_running());
  EXPECT_EQ(OBRN_DL_abort_process(kChannel, status_), 0);
  EXPECT_TRUE(reported(1, "Job aborted."));
  for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
    EXPECT_NE(report.kind, 0u) << "a success report for the aborted job";
  }
}

TEST_P(JobOutcomes, AChannelClosedAndReopenedUnderAWaitingJobEndsItWithAFailure) {
  prepare();
  auto waiting = start_job();
  ASSERT_TRUE(job_running());
  char status[500];
  EXPECT_EQ(OBRN_DL_close_comm_port(kChannel, status), 0) << status;
  EXPECT_EQ(OBRN_DL_open_comm_port(kChannel, kPort, kPort, 921600, status), 0) << status;
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const Outcome outcome = waiting.get();
  EXPECT_EQ(outcome.result, 1);
  if (GetParam().has_status) {
    EXPECT_EQ(outcome.text, "Channel 1 is not in use.");
  }
}

TEST_P(JobOutcomes, AFailedJobKeepsItsFailureWhenANewJobStartsBeforeItsCallerRuns) {
  prepare();
  ASSERT_EQ(OBRN_DL_set_dll_parameter(1, 1000, status_), 0);  // boot time-out, ms
  ASSERT_EQ(OBRN_DL_set_dll_parameter(2, 1000, status_), 0);  // package time-out, ms
  auto first = start_job();
  ASSERT_TRUE(job_running());
  // Tries until the channel is free, so the new job starts as soon as the
  // first one has failed.
  auto second = std::async(std::launch::async, [this] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      char status[500];
      if (OBRN_DL_boot_target(kChannel, flash_file_.c_str(), nullptr, status) == 0 || status != std::string(kBusy)) {
        return true;
      }
    }
    return false;
  });
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  const Outcome outcome = first.get();
  EXPECT_EQ(outcome.result, 1) << outcome.text;
  if (GetParam().has_status) {
    EXPECT_NE(outcome.text, "");
    EXPECT_NE(outcome.text, kBusy);
  }
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(second.get());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, JobOutcomes, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<JobKind>& info) { return std::string(info.param.name); });

}  // namespace
