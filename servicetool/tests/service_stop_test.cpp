#include "ServiceStop.h"

#include "fake_clock.h"
#include "stand_in_fixture.h"

namespace {

using servicetool::clamp_stop_poll;
using servicetool::ServiceRecord;
using servicetool::stop_service;
using servicetool_test::StandInTest;

// Stopping needs only the name, so the path and display name stay empty.
ServiceRecord record_of(const std::string& name) { return ServiceRecord{name, "", ""}; }

class StopService : public StandInTest {
 protected:
  k270test::FakeClock clock_;
};

TEST_F(StopService, AlreadyStoppedSucceedsAtOnceWithoutAStopRequest) {
  // A stop request would be refused, so success shows none was sent.
  plant_service("Svc", {{"state", "stopped"}, {"refuse", "stop"}});
  EXPECT_TRUE(stop_service(record_of("Svc")));
  EXPECT_EQ(clock_.slept_ms(), 0u);
}

// The hint of 2000 ms is used whole as the interval here, not a tenth of it as for a stop that was
// already pending.
TEST_F(StopService, RunningServiceIsStoppedPollingAtItsWaitHint) {
  plant_service("Svc", {{"state", "running"}, {"stop_polls", "3"}, {"wait_hint", "2000"}});
  EXPECT_TRUE(stop_service(record_of("Svc")));
  EXPECT_EQ(service("Svc")["state"], "stopped");
  // Three queries still report stop-pending, the fourth stopped.
  EXPECT_EQ(clock_.slept_ms(), 4u * 2000u);
}

// A tenth of 20000 is 2000 ms, and two pending answers cost two sleeps, 4000 ms in all. The
// refusal shows that no second stop request is sent while one is pending.
TEST_F(StopService, PendingStopIsAwaitedAtATenthOfTheWaitHint) {
  plant_service("Svc", {{"state", "stop_pending"}, {"stop_polls", "2"}, {"wait_hint", "20000"}, {"refuse", "stop"}});
  EXPECT_TRUE(stop_service(record_of("Svc")));
  EXPECT_EQ(clock_.slept_ms(), 2u * 2000u);
}

// The state picks the wait under test: "stop_pending" for a stop already under way, "running" for
// one requested here. The hint is text because it goes straight into the service file.
struct StuckCase {
  const char* name;
  const char* state;
  const char* wait_hint;
};

class StuckService : public StopService, public ::testing::WithParamInterface<StuckCase> {};

// Whatever the wait hint, the stop gives up just after the limit: no busy
// loop on a zero hint and no sleep past the limit on a huge one.
TEST_P(StuckService, FailsJustAfterTheTimeLimit) {
  // A "stop_polls" of -1 keeps the service pending for good.
  plant_service("Svc", {{"state", GetParam().state}, {"stop_polls", "-1"}, {"wait_hint", GetParam().wait_hint}});
  EXPECT_FALSE(stop_service(record_of("Svc")));
  // In whole milliseconds the two bounds leave one total, the limit plus 1: the last sleep is cut
  // to end just past the limit.
  EXPECT_GT(clock_.slept_ms(), servicetool::kStopTimeLimitMs);
  EXPECT_LE(clock_.slept_ms(), servicetool::kStopTimeLimitMs + 1);
  // Holds for the cases planted as running too, so their stop request was sent before the wait
  // gave up.
  EXPECT_EQ(service("Svc")["state"], "stop_pending");
}

// 4000000000 fits an unsigned 32-bit number but not a signed one, so it also catches a hint read
// as negative.
INSTANTIATE_TEST_SUITE_P(Hints, StuckService,
                         ::testing::Values(StuckCase{"PendingZeroHint", "stop_pending", "0"},
                                           StuckCase{"PendingHugeHint", "stop_pending", "4000000000"},
                                           StuckCase{"StoppingZeroHint", "running", "0"},
                                           StuckCase{"StoppingHugeHint", "running", "600000"},
                                           StuckCase{"StoppingNormalHint", "running", "3000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "depends_on" is a comma-separated list, and UserB names Base second, so every entry has to be
// looked at. UserB also reports one pending answer before it stops.
TEST_F(StopService, ActiveDependentsAreStoppedFirst) {
  plant_service("Base", {{"state", "running"}});
  plant_service("UserA", {{"state", "running"}, {"depends_on", "Base"}});
  plant_service("UserB", {{"state", "running"}, {"depends_on", "Other,Base"}, {"stop_polls", "1"}});
  plant_service("Unrelated", {{"state", "running"}});
  EXPECT_TRUE(stop_service(record_of("Base")));
  EXPECT_EQ(service("UserA")["state"], "stopped");
  EXPECT_EQ(service("UserB")["state"], "stopped");
  EXPECT_EQ(service("Unrelated")["state"], "running");
}

TEST_F(StopService, ADependentThatRefusesDoesNotKeepTheServiceRunning) {
  plant_service("Base", {{"state", "running"}});
  plant_service("User", {{"state", "running"}, {"depends_on", "Base"}, {"refuse", "stop"}});
  EXPECT_TRUE(stop_service(record_of("Base")));
  EXPECT_EQ(service("User")["state"], "running");
}

// Calls the step directly, because stop_service can succeed even when a dependent fails, as the
// test above shows.
TEST_F(StopService, StuckDependentFailsItsStepWithinTheLimit) {
  plant_service("Base", {{"state", "running"}});
  plant_service("User", {{"state", "running"}, {"depends_on", "Base"}, {"stop_polls", "-1"}});
  auto manager = platform::open_service_manager();
  ASSERT_TRUE(manager);
  auto base = manager->open_service("Base", platform::kRightAll);
  ASSERT_TRUE(base);
  EXPECT_FALSE(servicetool::stop_dependents(*manager, *base));
  EXPECT_LE(clock_.slept_ms(), servicetool::kStopTimeLimitMs + 1);
}

// A missing service and a refused stop both give plain false; the caller cannot tell them apart.
TEST_F(StopService, FailuresGiveFalse) {
  plant_service("Refuses", {{"state", "running"}, {"refuse", "stop"}});
  EXPECT_FALSE(stop_service(record_of("Missing")));
  EXPECT_FALSE(stop_service(record_of("Refuses")));
  EXPECT_EQ(service("Refuses")["state"], "running");
}

// A wait hint and the polling interval expected for it, both in milliseconds.
struct ClampCase {
  uint32_t hint;
  uint32_t interval;
};
class StopPoll : public ::testing::TestWithParam<ClampCase> {};
TEST_P(StopPoll, IsClampedToOneToTenSeconds) { EXPECT_EQ(clamp_stop_poll(GetParam().hint), GetParam().interval); }
// 999 and 10001 lie just outside the range, 4500 passes unchanged, and the largest 32-bit hint
// must clamp to 10000 rather than wrap.
INSTANTIATE_TEST_SUITE_P(Hints, StopPoll,
                         ::testing::Values(ClampCase{0, 1000}, ClampCase{999, 1000}, ClampCase{4500, 4500},
                                           ClampCase{10001, 10000}, ClampCase{0xFFFFFFFFu, 10000}));

}  // namespace
