// The channel check and the list runner against the simulated module, on the
// suite clock.
#include "AtContainer.h"
#include "CAtExecute.h"
#include "MbimCheck.h"

#include "clock_ticker.h"
#include "fake_clock.h"
#include "recording_log.h"
#include "sim/AtModule.h"
#include "sim/ConfigFamily.h"

#include <gtest/gtest.h>


namespace {

using setwrights::AtContainer;

// Each test gets its own module, clock and log. The simulated server holds a plain pointer to
// module_, so the module must stay installed only while the fixture lives. Runners are locals of
// the test body and so end before log_, which they hold a reference to.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::install_config_family(module_);
    sim::install_mbn_server(&module_);
  }
  // Uninstalls the server before module_ is destroyed; otherwise the next test could reach a dead
  // module through the old pointer.
  void TearDown() override { sim::install_mbn_server(nullptr); }

  // The waits between tries are added up here, and the tests read them back through slept_ms().
  k270test::FakeClock clock_;
  sim::AtModule module_;
  setwrights_test::RecordingLog log_;
};

TEST_F(RunnerTest, EveryReplyWithOkGivesNoFlag) {
  setwrights::CAtExecute runner(log_, setwrights::tool_channel);
  const AtContainer list(9, {"AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n"});
  EXPECT_EQ(runner.Execute(list), 0);
  EXPECT_EQ(module_.commands(), (std::vector<std::string>{"AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n"}));
  // One channel for the list: one session, opened before and closed after.
  EXPECT_EQ(module_.session_log().front(), "open command");
  EXPECT_FALSE(module_.command_session_open());
}

// One command is refused and one gets no answer. The result must be exactly the two flags joined,
// and the third command must still arrive and change its setting, so neither failure stops the
// list.
TEST_F(RunnerTest, FlagsGatherAndTheListRunsToItsEnd) {
  module_.set_setting("config.refuse.AT+BODYSAREN", "1");
  module_.set_setting("config.silent.AT+GTRTSAREN", "1");
  setwrights::CAtExecute runner(log_, setwrights::tool_channel);
  const AtContainer list(9, {"AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n", "AT+GTCFGNMEA=1\r\n"});
  // Execute blocks on the silent command, so the ticker has to exist before the call to move
  // clock_ meanwhile.
  k270test::ClockTicker ticker(clock_);
  EXPECT_EQ(runner.Execute(list), setwrights::kFlagReplyNotOk | setwrights::kFlagNotSent);
  EXPECT_EQ(module_.commands().size(), 3u);
  EXPECT_EQ(module_.setting("config.nmea"), "1");
  EXPECT_TRUE(log_.has(0, "[Fail] ExecuteMsg At command Fail: AT+GTRTSAREN=1\r\n"));
}

// The answer text holds a proper OK line, yet the failure status that comes with it decides the
// result.
TEST_F(RunnerTest, AFailureStatusCountsAsAReplyWithoutOk) {
  module_.set_answer("AT+CGMM", sim::Answer{"\r\nK270\r\n\r\nOK\r\n", sim::Fault::failure_status, 0});
  setwrights::CAtExecute runner(log_, setwrights::tool_channel);
  EXPECT_EQ(runner.Execute(AtContainer(10, {"AT+CGMM\r\n"})), setwrights::kFlagReplyNotOk);
}

// CheckResponse looks only at the text it is given, so an empty list will do. OK counts in
// capitals and with its line end after it: "\r\nOK" alone is still an incomplete reply.
TEST_F(RunnerTest, OkMustEndALine) {
  const AtContainer list(2, {});
  EXPECT_EQ(list.CheckResponse("\r\nOK\r\n"), 0);
  EXPECT_EQ(list.CheckResponse("\r\n+GTX: 1\r\n\r\nOK\r\n"), 0);
  EXPECT_EQ(list.CheckResponse("\r\nOK"), setwrights::kFlagReplyNotOk);
  EXPECT_EQ(list.CheckResponse("\r\nok\r\n"), setwrights::kFlagReplyNotOk);
  EXPECT_EQ(list.CheckResponse(""), setwrights::kFlagReplyNotOk);
}

// A factory that returns null and a factory without a server behind it must end in the same flag.
// A result of 0 would read as a list that was sent and answered.
TEST_F(RunnerTest, NoChannelOrNoModuleIsAFailureNotAnEmptySuccess) {
  const AtContainer list(2, {"AT+GTCFGNMEA=1\r\n"});
  setwrights::CAtExecute without_channel(log_, [] { return nullptr; });
  EXPECT_EQ(without_channel.Execute(list), setwrights::kFlagChannelNotOpen);
  // TearDown makes the same call again, so uninstalling twice has to work.
  sim::install_mbn_server(nullptr);
  setwrights::CAtExecute without_module(log_, setwrights::tool_channel);
  EXPECT_EQ(without_module.Execute(list), setwrights::kFlagChannelNotOpen);
  EXPECT_TRUE(log_.has(0, "[Fail] CAtExecute::Execute OpenMbimChannel Fail"));
  EXPECT_TRUE(module_.commands().empty());
}

// RecordingLog starts with a count of 1. The runner's reference makes it 2, and the runner's
// destructor must bring it back to 1.
TEST_F(RunnerTest, RunnerHoldsItsLoggerForItsLifetime) {
  {
    setwrights::CAtExecute runner(log_, setwrights::tool_channel);
    EXPECT_EQ(log_.count(), 2u);
  }
  EXPECT_EQ(log_.count(), 1u);
}

TEST_F(RunnerTest, CheckSucceedsAtOnceWhenTheModuleAnswers) {
  EXPECT_TRUE(setwrights::CheckMbim(log_, setwrights::tool_channel));
  EXPECT_EQ(module_.commands(), std::vector<std::string>{"at\r\n"});
  EXPECT_EQ(clock_.slept_ms(), 0u);
  EXPECT_TRUE(log_.has(2, "[Info]CheckMbim done, result=true "));
}

// Twelve tries have eleven waits between them, 33000 ms in all: there is no wait after the last
// failure. The factory is called anew for each try.
TEST_F(RunnerTest, CheckTriesTwelveTimesThreeSecondsApart) {
  module_.set_fault(sim::Fault::unknown_service);
  int made = 0;
  EXPECT_FALSE(setwrights::CheckMbim(log_, [&] {
    ++made;
    return setwrights::tool_channel();
  }));
  EXPECT_EQ(made, 12);
  EXPECT_EQ(clock_.slept_ms(), 11u * 3000u);
  EXPECT_TRUE(log_.has(0, "[Fail]open mbim channel fail, wait 3s."));
  EXPECT_TRUE(log_.has(2, "[Info]CheckMbim done, result=false "));
}

// The fault is lifted inside the fifth factory call, so four tries fail first and cost 4 * 3000 =
// 12000 ms. The module records a single "at", which shows that the failed tries never got a
// command through.
TEST_F(RunnerTest, CheckGoesOnUntilTheModuleAnswers) {
  module_.set_fault(sim::Fault::unknown_service);
  int made = 0;
  EXPECT_TRUE(setwrights::CheckMbim(log_, [&] {
    if (++made == 5) module_.set_fault(sim::Fault::none);
    return setwrights::tool_channel();
  }));
  EXPECT_EQ(made, 5);
  EXPECT_EQ(module_.commands(), std::vector<std::string>{"at\r\n"});
  EXPECT_EQ(clock_.slept_ms(), 4u * 3000u);
}

// A null channel is one more failed try, with the same count and the same waits as a channel that
// does not open.
TEST_F(RunnerTest, CheckWithoutChannelsFailsAfterTwelveTries) {
  int made = 0;
  EXPECT_FALSE(setwrights::CheckMbim(log_, [&]() -> IGlobalTools::IMbimChannel* {
    ++made;
    return nullptr;
  }));
  EXPECT_EQ(made, 12);
  EXPECT_EQ(clock_.slept_ms(), 11u * 3000u);
}

}  // namespace
