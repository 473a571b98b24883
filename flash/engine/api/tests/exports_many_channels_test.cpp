// Several channels through the exports, the worker running the real handler
// against one simulated module per channel: short jobs started one after the
// other on channels in any order all end (the worker never sleeps with a job
// waiting), and a host callback during a job is served everything that does
// not wait.
#include "api/library.h"
#include "fls2_fixture.h"
#include "module_exports_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using k270test::Bytes;
using k270test::kPort;
using k270test::pattern;

sim::TargetSetup module() {
  sim::TargetSetup setup = k270test::usb_module();
  setup.loader.oos_control_answer = 0x600D;
  return setup;
}

class ManyChannels : public k270test::LibraryOverModule {
 protected:
  ManyChannels() : LibraryOverModule(k270test::small_code_file) {}
  void TearDown() override {
    char status[500];
    for (size_t i = 1; i < modules_.size(); ++i) OBRN_DL_close_comm_port(static_cast<uint8_t>(i + 1), status);
    LibraryOverModule::TearDown();
    modules_.clear();
  }

  // Channels 1 to count, each booted on a module of its own.
  void open_and_boot(int count) {
    ASSERT_TRUE(boot(module())) << status_;
    modules_.push_back(nullptr);  // channel 1 is the rig's
    for (int i = 2; i <= count; ++i) {
      const auto channel = static_cast<uint8_t>(i);
      modules_.push_back(std::make_unique<sim::FlashTarget>(module()));
      modules_.back()->attach(channel);
      ASSERT_EQ(OBRN_DL_open_comm_port(channel, kPort, kPort, 921600, status_), 0) << status_;
      ASSERT_EQ(OBRN_DL_boot_target(channel, flash_file_.c_str(), nullptr, status_), 0) << status_;
    }
  }

  // A short job: the control exchange of an out-of-session read of nothing.
  static int short_job(uint8_t channel) {
    uint8_t answer[4] = {0};
    const int result = OBRN_DL_out_of_session_comm(channel, 2, 3, 0, 0, answer);
    return result == 0 && answer[0] == 0x0D && answer[1] == 0x60 ? 0 : 1;
  }

  // Runs jobs on channels in a shuffled order, one at a time, each waited
  // for a bounded time. A job that does not end is woken by an unrelated
  // export (as a host's next call would) and counted.
  void run_jobs(int channels, int jobs) {
    std::mt19937 order(static_cast<uint32_t>(channels));
    int hung = 0;
    for (int i = 0; i < jobs; ++i) {
      const auto channel = static_cast<uint8_t>(1 + order() % static_cast<uint32_t>(channels));
      auto job = std::async(std::launch::async, [channel] { return short_job(channel); });
      if (job.wait_for(2s) != std::future_status::ready) {
        ++hung;
        char status[500];
        OBRN_DL_set_dll_parameter(7, 1, status);
        ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
      }
      ASSERT_EQ(job.get(), 0) << "job " << i << " on channel " << static_cast<int>(channel);
    }
    EXPECT_EQ(hung, 0) << "jobs that waited for an unrelated export";
  }

  std::vector<std::unique_ptr<sim::FlashTarget>> modules_;
};

// Parameter 7: the worker sleeps after every pass, which widens the window
// in which a job can start on a channel the pass already found idle.
TEST_F(ManyChannels, HundredsOfShortJobsOnTwoChannelsAllEnd) {
  ASSERT_NO_FATAL_FAILURE(open_and_boot(2));
  ASSERT_EQ(OBRN_DL_set_dll_parameter(7, 1, status_), 0);
  run_jobs(2, 300);
}

TEST_F(ManyChannels, HundredsOfShortJobsOnEightChannelsAllEnd) {
  ASSERT_NO_FATAL_FAILURE(open_and_boot(8));
  ASSERT_EQ(OBRN_DL_set_dll_parameter(7, 1, status_), 0);
  run_jobs(8, 200);
}

// Inside the callback on the worker thread: queries, parameters and a job
// that does not wait are served; a job that would wait and a close are
// refused.
TEST_F(ManyChannels, TheHostCallbackIsServedAllButAWaitingJob) {
  ASSERT_NO_FATAL_FAILURE(open_and_boot(2));
  struct Inside {
    int count_result = -1;
    uint32_t count = 0;
    int parameter_result = -1;
    int waiting_result = -1;
    std::string waiting_text;
    int started_result = -1;
    int close_result = -1;
  };
  std::promise<Inside> inside;
  const std::string flash = flash_file_;
  k270test::HostReports::instance().on_report([&](const k270test::HostReport& report) {
    if (report.kind != 0 || report.channel != 1 || !library_on_worker_thread()) return;
    k270test::HostReports::instance().on_report(nullptr);
    Inside seen;
    seen.count_result = OBRN_DL_TOC_get_nof_items(flash.c_str(), &seen.count);
    char status[500] = "x";
    seen.parameter_result = OBRN_DL_set_dll_parameter(0, 1, status);  // completion mode 2
    char waiting_status[500] = "x";
    seen.waiting_result = OBRN_DL_force_target_reset(2, 0, 0, 0, 0, waiting_status);
    seen.waiting_text = waiting_status;
    seen.parameter_result |= OBRN_DL_set_dll_parameter(0, 0, status);  // back to mode 1
    static uint8_t data[4];
    seen.started_result = OBRN_DL_out_of_session_comm(2, 2, 3, 0, 0, data);
    // The channel whose job step reports: its record must stay.
    seen.close_result = OBRN_DL_close_comm_port(1, status);
    inside.set_value(seen);
  });
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status_), 0);  // completion mode 1
  uint8_t data[4] = {0};
  ASSERT_EQ(OBRN_DL_out_of_session_comm(1, 2, 3, 0, 0, data), 0);
  auto seen_future = inside.get_future();
  ASSERT_EQ(seen_future.wait_for(10s), std::future_status::ready);
  const Inside seen = seen_future.get();
  EXPECT_EQ(seen.count_result, 0);
  EXPECT_EQ(seen.count, 1u);
  EXPECT_EQ(seen.parameter_result, 0);
  EXPECT_EQ(seen.waiting_result, 1);
  EXPECT_EQ(seen.waiting_text, "OBRN_DL_force_target_reset cannot be called from inside the host callback.");
  EXPECT_EQ(seen.started_result, 0);
  EXPECT_EQ(seen.close_result, 1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool second_done = false;
  while (!second_done && std::chrono::steady_clock::now() < deadline) {
    for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
      if (report.channel == 2 && report.kind == 0) second_done = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(second_done) << "the job started from inside the callback did not end";
}

}  // namespace
