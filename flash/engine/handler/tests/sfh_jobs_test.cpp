// The handler's job calls: what they refuse and with which text, that a
// refused call leaves a running job and an open channel alone, and the USB
// boot port that never appears.
#include "handler/sfh.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "fls_access.h"
#include "protocol/prot.h"
#include "transfer/tra.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint8_t kChannel = 5;

class JobCalls : public ::testing::Test {
 protected:
  // The layers keep their state by channel number and outlive a test, so the parameters and this
  // channel's status text are cleared before each one.
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
  }
  // Has to run before the channel is opened, since the open goes to the port named by these
  // parameters. The PARAM_set values are integers, so the simulator's static port functions are
  // passed as addresses cast to intptr_t.
  void emulate(sim::FlashTarget& target) {
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    target.attach(kChannel);
  }
  // Also runs after a failed ASSERT, so a channel left open does not reach the next test. The
  // layers stop from the handler down to the port, and the parameters holding the port functions
  // are reset only after that.
  void TearDown() override {
    EngineLock lock;
    SFH_stop_all();
    BOOT_stop_all();
    TRA_stop_all();
    PROT_stop_all();
    COMM_stop_all();
    fls_access_close_all();
    params_reset();
  }
  // Shared by the calls of one test: check the text before the next call writes over it.
  char status_[kChannelStatusSize] = {0};
};

TEST_F(JobCalls, RefusalsCarryTheirText) {
  sim::FlashTarget target{sim::TargetSetup{}};
  emulate(target);
  EngineLock lock;
  EXPECT_EQ(SFH_open_comm_port(0, "COM1", "COM1", 115200, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Channel number 0 is outside the valid range.");
  EXPECT_EQ(SFH_open_comm_port(33, "COM1", "COM1", 115200, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Channel number 33 is outside the valid range.");
  // Only the second of the two names is empty here, and that alone is enough to fail the open.
  EXPECT_EQ(SFH_open_comm_port(kChannel, "COM1", "", 115200, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Could not open communication port COM1.\n");
  EXPECT_EQ(COMM_state(kChannel), -1);  // nothing opened without both names

  // Neither channel 9 nor channel 5 is open at this point, as the opens above all failed.
  EXPECT_EQ(SFH_boot_target(9, "x.fls", nullptr, 1, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Channel 9 is not in use.");
  EXPECT_EQ(SFH_boot_target(kChannel, "x.fls", nullptr, 1, nullptr), kSfhFailed);  // no status: logged only

  // The missing file is reported only on a channel in use, so the open must succeed first. The
  // refused boot then has to leave the record idle, ready for another job.
  ASSERT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 921600, status_), kSfhAccepted);
  EXPECT_STREQ(status_, "Channel 5 is succesfully opened.");
  EXPECT_EQ(SFH_boot_target(kChannel, "/no/such/file.fls", nullptr, 1, status_), kSfhFailed);
  EXPECT_STREQ(status_, "File /no/such/file.fls not found.");
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
}

TEST_F(JobCalls, OpeningTwiceLeavesTheOpenChannelAlone) {
  sim::FlashTarget target{sim::TargetSetup{}};
  emulate(target);
  EngineLock lock;
  ASSERT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 921600, status_), kSfhAccepted);
  EXPECT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 921600, status_), kSfhFailed);
  EXPECT_NE(std::string(status_), "");
  // Every layer of the first open is still there.
  EXPECT_NE(SFH_record(kChannel), nullptr);
  // A layer answers -1 for a channel it does not hold, so a state of 0 or more shows that the
  // failed second open did not tear this layer down.
  EXPECT_GE(COMM_state(kChannel), 0);
  EXPECT_GE(PROT_state(kChannel), 0);
  EXPECT_GE(TRA_state(kChannel), 0);
  EXPECT_GE(BOOT_state(kChannel), 0);
  EXPECT_EQ(SFH_close_comm_port(kChannel, status_), kSfhAccepted);
  EXPECT_STREQ(status_, "Channel 5 is succesfully closed.");
  // The close removes the record itself, so a pointer taken from SFH_record earlier must not be
  // used after it.
  EXPECT_EQ(SFH_record(kChannel), nullptr);
  EXPECT_EQ(COMM_state(kChannel), -1);
  EXPECT_EQ(PROT_state(kChannel), -1);
  EXPECT_EQ(BOOT_state(kChannel), -1);
  EXPECT_EQ(SFH_close_comm_port(kChannel, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Channel 5 is not in use.");
}

TEST_F(JobCalls, SecondJobWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::serial;
  setup.boot.ack = 0xF0;
  sim::FlashTarget target{setup};
  emulate(target);
  EngineLock lock;
  ASSERT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 921600, status_), kSfhAccepted);
  SfhRecord* r = SFH_record(kChannel);
  // The running job is set up by hand and no engine pass follows, so both states can change only
  // through the refused call.
  r->state = SFH_BOOT_DISPATCH;  // a boot under way
  r->next_state = SFH_BOOT_CHECK_CAPABILITIES;
  SFH_set_status_text(kChannel, "");
  // The file does not exist, yet the text speaks of the state: the idle check comes before the
  // look for the file.
  EXPECT_EQ(SFH_boot_target(kChannel, "any.fls", nullptr, 1, status_), kSfhFailed);
  EXPECT_STREQ(status_, "Can not start boot when not in idle state.");
  EXPECT_EQ(r->state, SFH_BOOT_DISPATCH);
  EXPECT_EQ(r->next_state, SFH_BOOT_CHECK_CAPABILITIES);
}

TEST_F(JobCalls, FirstFailureWinsTheStatusText) {
  sim::FlashTarget target{sim::TargetSetup{}};
  emulate(target);
  EngineLock lock;
  ASSERT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 921600, status_), kSfhAccepted);
  SFH_set_status_text(kChannel, "first");
  // Must not replace the first text, so that a follow-up error cannot hide the cause.
  SFH_set_status_text(kChannel, "second");
  char text[kChannelStatusSize];
  SFH_get_status(kChannel, text);
  EXPECT_STREQ(text, "first");
  // An unused channel still gets a text in the caller's buffer, along with the failed result.
  EXPECT_EQ(SFH_get_status(12, text), kSfhFailed);
  EXPECT_STREQ(text, "Channel 12 is not in use.");
}

// Without emulation a USB boot port name opens nothing here: the open is
// forgiven, and the boot job waits for the port until the USB boot time-out.
TEST_F(JobCalls, UsbBootPortThatNeverAppearsTimesOut) {
  // Time moves only through advance here, so the time-out is reached without real waiting.
  k270test::FakeClock clock{100000};
  EngineLock lock;
  const char* port = "\\\\?\\usb#vid_8087&pid_0716#7&1";
  ASSERT_EQ(SFH_open_comm_port(kChannel, port, port, 921600, status_), kSfhAccepted) << status_;
  SfhRecord* r = SFH_record(kChannel);
  // Writing the state starts the job directly, which avoids SFH_boot_target and its need for an
  // existing file.
  r->state = SFH_BOOT;  // the boot job's first state, without a flash file
  r->completion = SFH_COMPLETION_CALLBACK;
  // The bound of 20000 passes, one clock step each, keeps a missing time-out from hanging the
  // test; the state check below then fails instead.
  for (int i = 0; i < 20000 && r->state != SFH_IDLE; ++i) {
    ENGINE_pass();
    clock.advance(1);
  }
  EXPECT_EQ(r->state, SFH_IDLE);
  char text[kChannelStatusSize];
  EXPECT_EQ(SFH_get_status(kChannel, text), SFH_RESULT_FAILED);
  EXPECT_STREQ(text, "USB Boot Timeout");
}

}  // namespace
