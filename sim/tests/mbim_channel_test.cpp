// The MBIM AT channel against the simulated module, fault by fault. Waits of
// the channel run on a fake clock that the tests move.
#include "CDefaultServiceEvent.h"
#include "sim/AtModule.h"
#include "tools/IGlobalTools.h"

#include "fake_clock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

namespace {

using namespace std::chrono_literals;
// The cast is needed because the value doesn't fit a signed 32-bit HRESULT as a positive number;
// the set top bit, which makes it negative, is what marks a failure.
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154UL);

// Joins a simulated module, a fake clock and a channel opened on that module. Tests set a fault,
// run a command through execute or execute_async, and then read the module's logs to see what
// really reached it.
class ChannelFixture : public ::testing::Test {
 protected:
  // The module has to be installed before Open, which otherwise returns the class error checked by
  // OpenWithoutTheApiPassesTheClassError.
  void SetUp() override {
    sim::install_mbn_server(&module_);
    void* object = nullptr;
    ASSERT_TRUE(GetToolObject(IID_IMbimChannel, &object));
    channel_ = static_cast<IGlobalTools::IMbimChannel*>(object);
    ASSERT_EQ(channel_->Open(), S_OK);
  }
  // The channel is released while the module is still installed, so anything it does on its way
  // out still finds the server.
  void TearDown() override {
    channel_->Release();
    sim::install_mbn_server(nullptr);
  }

  HRESULT execute(const std::string& command, std::string& reply, IGlobalTools::IAtParser* parser = nullptr) {
    return channel_->ExecuteCmd(command.data(), static_cast<int>(command.size()), reply, parser, sim::kAtServiceId,
                                1);
  }
  // The command is copied into the task, but the reply is held by reference and must outlive the
  // future. Tests declare the reply first: the future is then destroyed first, and a future from
  // std::async waits for its task there.
  std::future<HRESULT> execute_async(const std::string& command, std::string& reply) {
    return std::async(std::launch::async, [this, command, &reply] { return execute(command, reply); });
  }
  // Moves the clock in steps until the call has returned.
  HRESULT advance_until_done(std::future<HRESULT>& call, uint64_t step_ms = 100) {
    while (call.wait_for(1ms) != std::future_status::ready) clock_.advance(step_ms);
    // The loop ends only when the future is ready, so this returns at once.
    return call.get();
  }
  // Moves the clock from this thread when there is no call to wait on. The bound of 100000 steps
  // turns a condition that never comes true into a failure instead of a hang. ASSERT_TRUE leaves
  // only this helper, so the calling test goes on after it.
  void advance_until(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) {
      clock_.advance(500);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(done());
  }

  // Declared before the module, so the clock is built first and destroyed last.
  k270test::FakeClock clock_;
  sim::AtModule module_;
  IGlobalTools::IMbimChannel* channel_ = nullptr;
};

// The reply starts with other text to show that it is replaced, not appended to. The two log
// entries show that one command opens and closes its own session.
TEST_F(ChannelFixture, AnswersACommandWithinOneSession) {
  std::string reply = "before";
  EXPECT_EQ(execute("at\r\n", reply), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  EXPECT_EQ(module_.commands(), (std::vector<std::string>{"at\r\n"}));
  EXPECT_EQ(module_.session_log(), (std::vector<std::string>{"open command", "close command"}));
  EXPECT_FALSE(module_.command_session_open());
}

TEST_F(ChannelFixture, ParserTakesTheCountedPartOfAReply) {
  // The length is given because the text holds zero bytes that would end a plain C string: 4 count
  // bytes, 6 bytes of reply and 4 of tail make 14. The count is 6 with its low byte first, so the
  // parser must return exactly the OK lines and leave out the tail.
  std::string counted("\x06\0\0\0\r\nOK\r\ntail", 14);
  module_.set_reply("AT+COUNTED", counted);
  void* object = nullptr;
  ASSERT_TRUE(GetToolObject(IID_IAtParser, &object));
  auto* parser = static_cast<IGlobalTools::IAtParser*>(object);
  std::string reply;
  EXPECT_EQ(execute("at+counted\r\n", reply, parser), S_OK);
  parser->Release();
  EXPECT_EQ(reply, "\r\nOK\r\n");
}

// The channel closes only a session it opened itself. Here it finds one open, uses it and leaves
// it, so the log gets neither an open nor a close.
TEST_F(ChannelFixture, SessionFoundOpenStaysOpen) {
  module_.set_fault(sim::Fault::session_already_open);
  std::string reply;
  EXPECT_EQ(execute("at\r\n", reply), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  EXPECT_TRUE(module_.command_session_open());
  EXPECT_TRUE(module_.session_log().empty());
}

struct RefusalCase {
  const char* name;
  sim::Fault fault;
};
class ChannelRefusals : public ChannelFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ChannelRefusals, FailWithoutSendingAndLeaveTheReply) {
  module_.set_fault(GetParam().fault);
  std::string reply = "before";
  // The call runs on another thread because a session that never opens ends only when the clock
  // moves, and this thread has to move it.
  auto call = execute_async("at\r\n", reply);
  EXPECT_EQ(advance_until_done(call), kToolFailure);
  EXPECT_EQ(reply, "before");
  EXPECT_TRUE(module_.commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelRefusals,
                         ::testing::Values(RefusalCase{"NoInterface", sim::Fault::no_interface},
                                           RefusalCase{"UnknownService", sim::Fault::unknown_service},
                                           RefusalCase{"SessionNeverOpens", sim::Fault::session_never_opens}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelFixture, SessionThatNeverOpensFailsAfterFiveSeconds) {
  module_.set_fault(sim::Fault::session_never_opens);
  std::string reply;
  const uint64_t start = clock_.now_ms();
  auto call = execute_async("at\r\n", reply);
  // Steps of 10 ms keep the overshoot small. The clock can pass 5000 by a few steps before the
  // caller's return is noticed, and the upper limit of 5200 leaves room for 20 of them.
  EXPECT_EQ(advance_until_done(call, 10), kToolFailure);
  EXPECT_GE(clock_.now_ms() - start, 5000u);
  EXPECT_LT(clock_.now_ms() - start, 5200u);
}

struct QuickCase {
  const char* name;
  sim::Fault fault;
};
class ChannelQuickEmptyReplies : public ChannelFixture, public ::testing::WithParamInterface<QuickCase> {};

// The clock never moves here: a call that waited for a time-out would hang.
TEST_P(ChannelQuickEmptyReplies, SucceedAtOnceWithAnEmptyReply) {
  module_.set_fault(GetParam().fault);
  std::string reply = "before";
  auto call = execute_async("at\r\n", reply);
  // These 20 seconds are real time, unlike the channel's own waits.
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  // S_OK tells only that the exchange ended, not that the module agreed, so a caller has to look
  // for OK in the reply text.
  EXPECT_EQ(call.get(), S_OK);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(reply.find("OK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelQuickEmptyReplies,
                         ::testing::Values(QuickCase{"FailureStatus", sim::Fault::failure_status},
                                           QuickCase{"EmptyData", sim::Fault::empty_data}),
                         [](const ::testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

// The completion arrives before the channel has learned the id to match it with. The channel has
// to keep it until then; if it were dropped, the call would wait for a time-out that can't come
// while the clock stands still.
TEST_F(ChannelFixture, CompletionBeforeTheRequestIdStillReachesTheCaller) {
  module_.set_fault(sim::Fault::completion_before_request_id);
  std::string reply;
  auto call = execute_async("at\r\n", reply);
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(call.get(), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
}

TEST_F(ChannelFixture, ReplyJustInsideFiveSecondsArrives) {
  module_.set_fault(sim::Fault::delayed_reply, 4999);
  std::string reply;
  auto call = execute_async("at\r\n", reply);
  // The clock may move only after the module has the command. Moved earlier, the 4999 ms would
  // pass before the delay had begun and the reply would never fall due.
  ASSERT_TRUE(module_.wait_for_commands(1, 20000));
  clock_.advance(4999);
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(call.get(), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
}

// The reply is due at 5001 ms and the caller gives up at 5000. The test then lets the late reply
// be delivered and checks that the following command gets its own answer.
TEST_F(ChannelFixture, LateReplyFailsTheCallAndNeverReachesTheNextOne) {
  module_.set_fault(sim::Fault::delayed_reply, 5001);
  std::string reply = "before";
  auto call = execute_async("at\r\n", reply);
  ASSERT_TRUE(module_.wait_for_commands(1, 20000));
  // Counted before the clock moves. Two completions are still to come after this: the late reply
  // and the close queued behind it.
  const size_t delivered = module_.completions_delivered();
  std::this_thread::sleep_for(100ms);  // lets the caller start its wait for the reply
  clock_.advance(5000);
  // The caller gives up and closes its session before the clock moves on.
  for (int i = 0; i < 20000 && module_.session_log().size() < 2; ++i) std::this_thread::sleep_for(1ms);
  // The two entries are the open and the close, so the caller has already stopped waiting for its
  // reply.
  ASSERT_EQ(module_.session_log().size(), 2u);
  // That close waits behind the late completion, which itself waits for a
  // request id that never comes.
  EXPECT_EQ(advance_until_done(call), kToolFailure);
  EXPECT_EQ(reply, "before");
  // Both outstanding completions must be through before the next command, or the test would end
  // without the late reply having had its chance to be mixed up with it.
  advance_until([&] { return module_.completions_delivered() >= delivered + 2; });

  module_.set_fault(sim::Fault::none);
  std::string next;
  EXPECT_EQ(execute("ati\r\n", next), S_OK);
  // The identification reply is compared with what the module itself gives for ati, so a stray OK
  // from the first command would show.
  EXPECT_EQ(next, module_.reply_for("ati\r\n"));
}

// A completion with a foreign id must not end the wait. One logged command shows that the channel
// did send it and did not try again.
TEST_F(ChannelFixture, MismatchedRequestIdIsDroppedAndTheCallTimesOut) {
  module_.set_fault(sim::Fault::mismatched_request_id);
  std::string reply = "before";
  auto call = execute_async("at\r\n", reply);
  EXPECT_EQ(advance_until_done(call), kToolFailure);
  EXPECT_EQ(reply, "before");
  EXPECT_EQ(module_.commands().size(), 1u);
}

// Walks through the steps of ExecuteCmd one by one. Sending and receiving both fail until
// OpenSession has succeeded, and here the caller has to close the session.
TEST_F(ChannelFixture, SendAndReceiveNeedAnOpenSession) {
  std::string reply;
  EXPECT_EQ(channel_->SendData("at\r\n", 4, 1), kToolFailure);
  EXPECT_EQ(channel_->RecvData(reply), kToolFailure);
  ASSERT_EQ(channel_->OpenSession(sim::kAtServiceId), S_OK);
  EXPECT_EQ(channel_->SendData("at\r\n", 4, 1), S_OK);
  EXPECT_EQ(channel_->RecvData(reply), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  channel_->CloseSession();
  EXPECT_FALSE(module_.command_session_open());
}

TEST_F(ChannelFixture, DataSessionOpensAndCloses) {
  ASSERT_EQ(channel_->OpenDataSession(sim::kAtServiceId), S_OK);
  EXPECT_TRUE(module_.data_session_open());
  channel_->CloseDataSession();
  EXPECT_FALSE(module_.data_session_open());
  EXPECT_EQ(module_.session_log(), (std::vector<std::string>{"open data", "close data"}));
}

// Uses no fixture, so no module is installed and Open has nothing to create. The channel object
// itself stays usable: a command on it fails and leaves the reply alone.
TEST(Channel, OpenWithoutTheApiPassesTheClassError) {
  void* object = nullptr;
  ASSERT_TRUE(GetToolObject(IID_IMbimChannel, &object));
  auto* channel = static_cast<IGlobalTools::IMbimChannel*>(object);
  EXPECT_EQ(channel->Open(), kClassNotRegistered);
  std::string reply = "before";
  EXPECT_EQ(channel->ExecuteCmd("at\r\n", 4, reply, nullptr, sim::kAtServiceId, 1), kToolFailure);
  EXPECT_EQ(reply, "before");
  channel->Release();
}

// Follows the reference count: 1 from new, 3 after two successful queries, unchanged by the
// refused one, which must also null the pointer. The three releases therefore return 2, 1 and 0,
// and the sink must not be touched after the last.
TEST(EventSink, AnswersItsEventsInterfaceAndIUnknownOnly) {
  auto* sink = new CDefaultServiceEvent();
  void* object = nullptr;
  EXPECT_EQ(sink->QueryInterface(mbn::kIidDeviceServicesEvents, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(static_cast<IMbnDeviceServicesEvents*>(sink)));
  EXPECT_EQ(sink->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(sink->QueryInterface(mbn::kIidInterfaceManager, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(sink->Release(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace

namespace {

// A command the module never answers fails the call after the channel's
// five seconds; the next command is answered as usual.
TEST_F(ChannelFixture, CommandWithoutReplyTimesOutAndTheNextIsAnswered) {
  // The silence belongs to this one command, unlike set_fault, so the plain at below is answered
  // without clearing anything and without moving the clock.
  module_.set_answer("AT+SILENT", sim::Answer{"\r\nOK\r\n", sim::Fault::no_reply, 0});
  std::string reply;
  const uint64_t start = clock_.now_ms();
  auto call = execute_async("at+silent\r\n", reply);
  EXPECT_EQ(advance_until_done(call, 10), kToolFailure);
  EXPECT_GE(clock_.now_ms() - start, 5000u);
  EXPECT_EQ(execute("at\r\n", reply), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
}

}  // namespace
