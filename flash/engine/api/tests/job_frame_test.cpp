// Jobs through the export frame and the worker: the two completion modes,
// the fetch of a failed job's text, per-channel done signals, refusal of
// calls from inside the host callback, and abort, close and unload while a
// caller waits.
#include "frame_fixture.h"

#include "core/params.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace k270test {
namespace {

using namespace std::chrono_literals;

// Runs jobs of a planned length through the exports and watches when the call returns and with
// what. A test opens its channel, plans the job and then calls; in the waiting mode, which holds
// after each start, the call blocks until the worker has clocked the job to its end or something
// drops it. Tests of the callback mode switch parameter 0 to 0 first, since the mode is passed on
// with each job. Calls that must block run on a second thread, so that the test can abort, close
// or unload meanwhile.
TEST_F(JobFrameTest, WaitingModeReturnsTheFailedJobsTextAfterItRan) {
  open(1);
  handler().plan(1, {5, "Boot failed: no answer from the target."});
  char status[500] = "stale";
  EXPECT_EQ(OBRN_DL_boot_target(1, "boot.fls", nullptr, status), 1);
  EXPECT_STREQ(status, "Boot failed: no answer from the target.");
  EXPECT_EQ(handler().jobs_ended(), 1);
}

TEST_F(JobFrameTest, WaitingModeReturnsSuccessWithAnEmptyStatusOnlyAfterTheJobEnded) {
  open(1);
  // Twenty passes keep the job going for a while, so a call that returned early would find
  // jobs_ended() still at 0.
  handler().plan(1, {20, ""});
  char status[500] = "stale";
  EXPECT_EQ(OBRN_DL_download_fls_file(1, "|0|image.fls", status), 0);
  EXPECT_STREQ(status, "");
  EXPECT_EQ(handler().jobs_ended(), 1);
}

TEST_F(JobFrameTest, CallbackModeReturnsAtOnceWhileTheJobStillRuns) {
  open(1);
  char status[500] = "x";
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status), 0) << status;
  // A job without an end makes the check below certain: jobs_ended() is 0 because the job cannot
  // finish, not because the test was quick. The fixture's unload then has to cope with a job still
  // running.
  handler().plan(1, {-1, ""});
  EXPECT_EQ(OBRN_DL_download_fls_file(1, "|0|image.fls", status), 0);
  EXPECT_STREQ(status, "");
  EXPECT_EQ(handler().jobs_ended(), 0);
}

TEST_F(JobFrameTest, CallbackModeReportsTheEndOfAJobThroughTheCallback) {
  open(1);
  char status[500] = "x";
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status), 0) << status;
  handler().plan(1, {4, "Download failed."});
  EXPECT_EQ(OBRN_DL_download_fls_file(1, "|0|image.fls", status), 0);
  HostReport report;
  // A failed job is reported as kind 1 with its own text; a successful one would come as kind 0
  // with "Done".
  ASSERT_TRUE(HostReports::instance().wait_for(1, 1, report));
  EXPECT_EQ(report.text, "Download failed.");
}

TEST_F(JobFrameTest, ASecondJobWhileOneRunsIsRefusedWithTheHandlersText) {
  open(1);
  char status[500];
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status), 0);
  handler().plan(1, {-1, ""});
  ASSERT_EQ(OBRN_DL_boot_target(1, "boot.fls", nullptr, status), 0);
  // The handler's start() refuses with 2, which the export turns into 1 while passing on the
  // handler's text.
  EXPECT_EQ(OBRN_DL_boot_target(1, "boot.fls", nullptr, status), 1);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
}

TEST_F(JobFrameTest, TwoWaitingCallersOnTwoChannelsEachGetTheirOwnJobsResult) {
  open(1);
  open(2);
  // The first job needs 60 passes and the second 3, so the second ends while the first caller
  // still waits. If the channels shared one signal, the first caller could wake too early or with
  // the wrong result.
  handler().plan(1, {60, "Channel one failed."});
  handler().plan(2, {3, ""});
  char status1[500];
  char status2[500];
  auto first = std::async(std::launch::async, [&] { return OBRN_DL_boot_target(1, "a.fls", nullptr, status1); });
  // The second job starts while the first is in the middle of its passes.
  std::this_thread::sleep_for(20ms);
  auto second = std::async(std::launch::async, [&] { return OBRN_DL_boot_target(2, "b.fls", nullptr, status2); });
  EXPECT_EQ(second.get(), 0);
  EXPECT_STREQ(status2, "");
  EXPECT_EQ(first.get(), 1);
  EXPECT_STREQ(status1, "Channel one failed.");
}

TEST_F(JobFrameTest, InsideTheHostCallbackOnlyAJobThatWouldWaitOrDropAJobIsRefused) {
  open(1);
  char status[500];
  ASSERT_EQ(OBRN_DL_set_dll_parameter(0, 0, status), 0);
  // The callback runs on the thread that reports, so it only gathers the answers here; the test
  // thread checks them once the promise is fulfilled.
  struct Inside {
    int to_waiting_mode;
    int waiting_job;
    std::string waiting_text;
    int to_callback_mode;
    int started_job;
    int abort;
    std::string abort_text;
    int close;
  };
  std::promise<Inside> inner;
  HostReports::instance().on_report([&](const HostReport& report) {
    if (report.kind != 0) return;
    // Removing the action first makes it run once; a second run would set the promise again and
    // throw. It can be removed from within because the callback works on its own copy and has
    // already released the mutex.
    HostReports::instance().on_report(nullptr);
    Inside seen;
    char inner_status[500] = "x";
    // Changing the mode is allowed inside the callback; what is refused is the job that would then
    // wait. The worker itself is making this call, so waiting would block the thread that has to
    // clock the job.
    seen.to_waiting_mode = OBRN_DL_set_dll_parameter(0, 1, inner_status);
    seen.waiting_job = OBRN_DL_boot_target(1, "again.fls", nullptr, inner_status);
    seen.waiting_text = inner_status;
    seen.to_callback_mode = OBRN_DL_set_dll_parameter(0, 0, inner_status);
    // The endless plan keeps the job started here running until the busy check at the end of the
    // test.
    handler().plan(1, {-1, ""});
    seen.started_job = OBRN_DL_boot_target(1, "again.fls", nullptr, inner_status);
    seen.abort = OBRN_DL_abort_process(1, inner_status);
    seen.abort_text = inner_status;
    seen.close = OBRN_DL_close_comm_port(1, inner_status);
    inner.set_value(seen);
  });
  handler().plan(1, {2, ""});
  ASSERT_EQ(OBRN_DL_boot_target(1, "boot.fls", nullptr, status), 0);
  auto answer = inner.get_future();
  // The wait is bounded, so a callback that never comes fails the test instead of hanging it.
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  const Inside seen = answer.get();
  EXPECT_EQ(seen.to_waiting_mode, 0);
  EXPECT_EQ(seen.waiting_job, 1);
  EXPECT_EQ(seen.waiting_text, "OBRN_DL_boot_target cannot be called from inside the host callback.");
  EXPECT_EQ(seen.to_callback_mode, 0);
  EXPECT_EQ(seen.started_job, 0);
  // Dropping a job there would pull the record from under the step that
  // reports: refused.
  EXPECT_EQ(seen.abort, 1);
  EXPECT_EQ(seen.abort_text, "OBRN_DL_abort_process cannot be called from inside the host callback.");
  EXPECT_EQ(seen.close, 1);
  // The job started from inside the callback runs: the channel is busy.
  EXPECT_EQ(OBRN_DL_boot_target(1, "boot.fls", nullptr, status), 1);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
}

TEST_F(JobFrameTest, AbortWakesACallerWaitingForTheAbortedJob) {
  open(1);
  handler().plan(1, {-1, ""});
  char status[500];
  auto waiting = std::async(std::launch::async, [&] { return OBRN_DL_boot_target(1, "boot.fls", nullptr, status); });
  // The timeout shows that the caller is really blocked before the abort is made.
  ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  char abort_status[500] = "stale";
  EXPECT_EQ(OBRN_DL_abort_process(1, abort_status), 0);  // the abort itself was done
  EXPECT_STREQ(abort_status, "");
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // The two calls answer differently: the abort did its work and returns 0, while the boot call
  // returns 1 with the text the handler stored for the aborted job.
  EXPECT_EQ(waiting.get(), 1);
  EXPECT_STREQ(status, "Job aborted.");
}

TEST_F(JobFrameTest, CloseWakesACallerWaitingOnTheChannel) {
  open(1);
  handler().plan(1, {-1, ""});
  char status[500];
  auto waiting = std::async(std::launch::async, [&] { return OBRN_DL_boot_target(1, "boot.fls", nullptr, status); });
  ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  char close_status[500];
  EXPECT_EQ(OBRN_DL_close_comm_port(1, close_status), 0);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // The channel is gone, so the fetch finds it not in use.
  EXPECT_EQ(waiting.get(), 1);
  EXPECT_STREQ(status, "Channel 1 is not in use.");
}

TEST_F(JobFrameTest, UnloadDuringARunningJobStopsTheWorkerAndWakesTheCaller) {
  open(1);
  handler().plan(1, {-1, ""});
  char status[500];
  auto waiting = std::async(std::launch::async, [&] { return OBRN_DL_boot_target(1, "boot.fls", nullptr, status); });
  ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  // The worker is stopped while a caller still waits for a job that cannot end by itself, so the
  // unload has to wake that caller.
  library_detach();
  EXPECT_EQ(library_stop_flag(), STOP_ENDED);
  EXPECT_FALSE(library_layers_initialised());
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // The result is left unchecked; the call is there so that the other thread has finished with
  // status before the buffer goes away.
  waiting.get();
  library_attach("");  // for the fixture's own unload
}

TEST_F(JobFrameTest, AChannelOutsideTheRangeIsNotFetched) {
  char status[500];
  // The refusal comes from the handler's start(), as 40 is above 32, so no job exists and there is
  // no result to fetch.
  EXPECT_EQ(OBRN_DL_boot_target(40, "boot.fls", nullptr, status), 1);
  EXPECT_STREQ(status, "Channel 40 is not in use.");
}

}  // namespace
}  // namespace k270test
