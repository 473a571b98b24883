// How jobs end: the target reset (its option bytes, the reset request on the
// wire before the layers are reset, the configured delay), the end of the
// process, the total time report, and the two end states in both completion
// modes.
#include "boot_flash_file.h"
#include "handler_rig.h"

#include "byte_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::HandlerRig;
using k270test::host_reports;
using k270test::host_texts_of;
using k270test::image;
using sim::BootChannel;
using testing::Contains;
using testing::HasSubstr;

constexpr uint8_t kChannel = HandlerRig::kChannel;

Bytes flash_file() { return k270test::boot_flash_file(image(4000, 1), image(9000, 2)); }

const char* port() { return k270test::port_of(BootChannel::usb); }

bool boot(HandlerRig& rig, std::string* path = nullptr) {
  const std::string file = rig.write_flash_file(flash_file());
  if (path != nullptr) *path = file;
  if (!rig.boot(file) || rig.result() != SFH_RESULT_OK) return false;
  host_reports().clear();
  return true;
}

bool opened_and_booted(HandlerRig& rig, std::string* path = nullptr) {
  return rig.open(port(), port()) == kSfhAccepted && boot(rig, path);
}

void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  PARAM_set(code, value, status);
}

bool reset_target(HandlerRig& rig, const Bytes& options, uint32_t completion = SFH_COMPLETION_CALLBACK) {
  return rig.run_job(
      [&](char* status) { return SFH_force_target_reset(kChannel, options.data(), completion, status); });
}

bool end_process(HandlerRig& rig, uint32_t completion = SFH_COMPLETION_CALLBACK) {
  return rig.run_job([&](char*) { return SFH_end_of_process(kChannel, completion); });
}

const k270test::HostReport* first_report(uint32_t kind, const std::string& prefix) {
  for (const k270test::HostReport& r : host_reports()) {
    if (r.kind == kind && r.text.rfind(prefix, 0) == 0) return &r;
  }
  return nullptr;
}

// ---- the target reset ----

struct ResetCase {
  const char* name;
  uint32_t delay_ms;  // library parameter 44
  Bytes options;
};

const ResetCase kResets[] = {
    {"no_delay", 0, {0, 0, 0, 0}},
    {"default_delay", 20, {1, 2, 3, 4}},
    {"long_delay", 500, {0xFF, 0x00, 0x80, 0x7F}},
};

class TargetReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(TargetReset, SendsItsOptionsWaitsTheDelayAndLeavesABootableChannel) {
  const ResetCase& c = GetParam();
  HandlerRig rig(k270test::booting(BootChannel::usb));
  std::string file;
  ASSERT_TRUE(opened_and_booted(rig, &file)) << rig.status_text();
  set_param(44, c.delay_ms);
  ASSERT_TRUE(reset_target(rig, c.options)) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();

  const sim::Exchange* reset = rig.target().last(sim::T_FORCE_HW_RESET);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->payload, c.options);
  EXPECT_EQ(rig.target().resets(), 1u);
  EXPECT_EQ(rig.target().mode(), sim::FlashTarget::Mode::rom);

  // The total time is reported as the request goes out; success follows
  // once the delay has passed.
  const k270test::HostReport* total = first_report(HOST_INFO, "Total time was ");
  ASSERT_NE(total, nullptr);
  ASSERT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "");
  const uint64_t waited = host_reports().back().at_ms - total->at_ms;
  EXPECT_GE(waited, c.delay_ms);
  EXPECT_LE(waited, c.delay_ms + 5);

  // The module is back in its boot ROM and the channel boots it again.
  ASSERT_TRUE(boot(rig)) << rig.status_text();
  EXPECT_EQ(rig.target().mode(), sim::FlashTarget::Mode::loader);
}

INSTANTIATE_TEST_SUITE_P(Delays, TargetReset, ::testing::ValuesIn(kResets),
                         [](const auto& info) { return std::string(info.param.name); });

// The layers are reset only after the request has left; one that fails on
// its way is a failed reset, not a success after the delay.
TEST(TargetResetFault, RequestThatNeverLeavesIsAFailure) {
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  // The port goes away with the next request the module gets.
  rig.target().add_fault(sim::Fault::vanish(0).on(sim::T_SET_LED));
  ASSERT_TRUE(end_process(rig));
  ASSERT_TRUE(reset_target(rig, {1, 0, 0, 0}));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_NE(rig.status_text(), "");
  EXPECT_EQ(rig.target().resets(), 0u);
  EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
  EXPECT_EQ(host_reports().back().text, rig.status_text());
}

// ---- the end of the process ----

TEST(EndOfProcess, SendsTheLedRequestAndReportsTheTotalTime) {
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  ASSERT_TRUE(end_process(rig));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::Exchange* led = rig.target().last(sim::T_SET_LED);
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(led->payload, (Bytes{0, 0}));
  EXPECT_EQ(rig.target().transcript().back().type, sim::T_SET_LED);
  EXPECT_NE(first_report(HOST_INFO, "Total time was "), nullptr);
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "");
}

struct TotalTimeCase {
  uint64_t ms;
  const char* text;
};

TEST(EndOfProcess, TotalTimeInMillisecondsSecondsOrMinutes) {
  const TotalTimeCase cases[] = {
      {1234, "Total time was 1234 msec."},
      {2999, "Total time was 2999 msec."},
      {3000, "Total time was 3.0 sec."},
      {45678, "Total time was 45.6 sec."},
      {59999, "Total time was 59.9 sec."},
      {60000, "Total time was 1 min 0 sec."},
      {754321, "Total time was 12 min 34 sec."},
  };
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  for (const TotalTimeCase& c : cases) {
    host_reports().clear();
    const uint64_t since_boot = platform::now_ms() - SFH_record(kChannel)->boot_started_ms;
    ASSERT_LE(since_boot, c.ms);
    rig.clock().advance(c.ms - since_boot);
    ASSERT_TRUE(end_process(rig));
    const k270test::HostReport* total = first_report(HOST_INFO, "Total time was ");
    ASSERT_NE(total, nullptr) << c.text;
    EXPECT_EQ(total->text, c.text);
    SFH_record(kChannel)->boot_started_ms = platform::now_ms();
  }
}

TEST(EndOfProcess, RefusedWhileAJobRuns) {
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  EngineLock lock;
  uint8_t data[4] = {0};
  ASSERT_EQ(SFH_out_of_session_comm(kChannel, 1, 11, 4, 0, data, SFH_COMPLETION_CALLBACK), kSfhAccepted);
  EXPECT_EQ(SFH_end_of_process(kChannel, SFH_COMPLETION_CALLBACK), kSfhFailed);
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_OOS_SEND_CONTROL);
  const uint8_t options[4] = {0};
  char status[kChannelStatusSize];
  EXPECT_EQ(SFH_force_target_reset(kChannel, options, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  EXPECT_EQ(SFH_force_target_reset(7, options, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Channel 7 is not in use.");
  EXPECT_EQ(SFH_end_of_process(7, SFH_COMPLETION_CALLBACK), kSfhFailed);
}

TEST(EndOfProcess, SuccessEndLeavesTheTimeCriticalSection) {
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  SFH_record(kChannel)->time_critical = true;  // as a job that sets it leaves it
  ASSERT_TRUE(SFH_time_critical());
  ASSERT_TRUE(end_process(rig));
  EXPECT_FALSE(SFH_time_critical());
}

// ---- the end states in both completion modes ----

// "report <kind> <text>" or "signal <channel> <result>", in order.
std::vector<std::string> g_events;

// Error log lines reach the host as kind 1 too; they start with their time.
void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) {
  if ((kind == HOST_JOB_DONE || kind == HOST_ERROR) && text[0] != '[') {
    g_events.push_back("report " + std::to_string(kind) + " " + text);
  }
}
void on_signal(uint8_t channel, uint32_t result) {
  g_events.push_back("signal " + std::to_string(channel) + " " + std::to_string(result));
}

struct EndCase {
  const char* name;
  uint32_t completion;
  bool fail;  // the job's request is never answered
  std::vector<std::string> events;
};

const EndCase kEnds[] = {
    {"callback_success", SFH_COMPLETION_CALLBACK, false, {"report 0 "}},
    {"callback_failure", SFH_COMPLETION_CALLBACK, true, {"report 1 Timeout occured during packet reception"}},
    {"event_success", SFH_COMPLETION_EVENT, false, {"signal 4 0"}},
    {"event_failure", SFH_COMPLETION_EVENT, true,
     {"report 1 Timeout occured during packet reception", "signal 4 2"}},
};

class EndStates : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndStates, ReportAndSignalByCompletionMode) {
  const EndCase& c = GetParam();
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  if (c.fail) rig.target().add_fault(sim::Fault::silence(0).on(sim::T_OOS_CONTROL));
  g_events.clear();
  host_set_callback(on_host);
  SFH_set_job_done_signal(on_signal);
  uint8_t data[4] = {0};
  ASSERT_TRUE(rig.run_job([&](char*) {
    return SFH_out_of_session_comm(kChannel, 1, 11, 4, 0, data, c.completion);
  }));
  host_set_callback(k270test::record_host_report);
  ASSERT_EQ(g_events.size(), c.events.size()) << testing::PrintToString(g_events);
  for (size_t i = 0; i < c.events.size(); ++i) EXPECT_EQ(g_events[i].rfind(c.events[i], 0), 0u) << g_events[i];
  EXPECT_EQ(rig.result(), c.fail ? SFH_RESULT_FAILED : SFH_RESULT_OK);
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  // Every layer is idle again: the channel takes the next job.
  ASSERT_TRUE(end_process(rig));
}

INSTANTIATE_TEST_SUITE_P(Modes, EndStates, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The boot found the module's system software running (no loader): the
// job still ends as a success, saying so.
TEST(EndStatesSystemRunning, SuccessSaysTheSystemSoftwareRuns) {
  HandlerRig rig(k270test::booting(BootChannel::usb));
  ASSERT_TRUE(opened_and_booted(rig));
  SFH_record(kChannel)->system_running = true;
  ASSERT_TRUE(end_process(rig));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "Sys SW is running - skip downloads");
}

}  // namespace
