// The relay road against a recording fake of the MBIM port library, on the
// fake clock: binding, open, send, the polling, close and their debug lines.
#include "MbimAtCommand.h"
#include "MbimRelayApi.h"
#include "RequestMode.h"
#include "debug_lines.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// What the fake library does and saw; one exchange at a time.
struct FakeLibrary {
  // A negative value makes fake_open fail and leave the caller's handle untouched; zero or above
  // hands out the handle.
  int open_result = 0;
  int send_result = 0;
  int not_yet = 7;            // what GetResponse answers before the reply
  int replies_on_call = 1;    // the call (1-based) that finds a reply; 0 never
  std::string reply = "\r\nOK\r\n";
  int reported_length = -1;   // the length the library reports; -1: the reply's
  // Names that fake_symbol answers with null, as if the library did not export them.
  std::set<std::string> missing;
  // Each fake function appends its name here, so a test can compare the whole order of calls.
  std::vector<std::string> calls;
  std::string sent;
  int sent_length = -1;
  // Stays true once a single get call has found a non-zero byte or length, so one check at the end
  // covers the whole exchange.
  bool dirty_buffer_seen = false;
  // Only the address matters: it is the handle given out by fake_open, and lets the send and close
  // fakes tell their own handle from a stranger.
  int handle_token = 0;
  int get_calls = 0;
};
// The library's functions carry no context argument, so the fakes reach the running test's state
// through this pointer. It must be set before an exchange starts.
FakeLibrary* g_fake = nullptr;

int MBIM_RELAY_CALL fake_open(void** handle) {
  g_fake->calls.push_back("open");
  if (g_fake->open_result >= 0) *handle = &g_fake->handle_token;
  return g_fake->open_result;
}
int MBIM_RELAY_CALL fake_close(void* handle) {
  g_fake->calls.push_back(handle == &g_fake->handle_token ? "close" : "close of a stranger");
  return 0;
}
int MBIM_RELAY_CALL fake_send(void* handle, const char* command, int length) {
  g_fake->calls.push_back(handle == &g_fake->handle_token ? "send" : "send to a stranger");
  g_fake->sent_length = length;
  // A negative length would turn into a huge size_t, so it copies nothing; sent_length keeps the
  // raw value for the test to catch.
  g_fake->sent.assign(command, length < 0 ? 0 : static_cast<size_t>(length));
  return g_fake->send_result;
}
int MBIM_RELAY_CALL fake_get_response(void*, char* buffer, int* length) {
  ++g_fake->get_calls;
  g_fake->calls.push_back("get");
  // Reads the full kMbimResponseSize, so the caller's buffer must be at least that large whatever
  // the reply's length.
  for (int i = 0; i < portkeep::kMbimResponseSize; ++i) g_fake->dirty_buffer_seen |= buffer[i] != 0;
  g_fake->dirty_buffer_seen |= *length != 0;
  // Leave stale bytes behind: the next call must get a clean buffer.
  std::memset(buffer, 'z', portkeep::kMbimResponseSize);
  *length = 99;
  // With replies_on_call at 4, calls 1 to 3 answer not_yet and call 4 delivers. Later calls would
  // deliver again.
  if (g_fake->replies_on_call != 0 && g_fake->get_calls >= g_fake->replies_on_call) {
    std::memset(buffer, 0, portkeep::kMbimResponseSize);
    // The copy goes by the reply's own size, so a test's reply must fit in kMbimResponseSize.
    std::memcpy(buffer, g_fake->reply.data(), g_fake->reply.size());
    *length = g_fake->reported_length < 0 ? static_cast<int>(g_fake->reply.size()) : g_fake->reported_length;
    return 0;
  }
  return g_fake->not_yet;
}

// Takes the place of the symbol lookup in a loaded library; the exchange gets its four functions
// through it.
void* fake_symbol(const char* name) {
  if (g_fake->missing.count(name) != 0) return nullptr;
  const std::string wanted = name;
  if (wanted == "MBIM_DllOpen") return reinterpret_cast<void*>(&fake_open);
  if (wanted == "MBIM_DllClose") return reinterpret_cast<void*>(&fake_close);
  if (wanted == "MBIMPort_Send") return reinterpret_cast<void*>(&fake_send);
  if (wanted == "MBIMPort_GetResponse") return reinterpret_cast<void*>(&fake_get_response);
  return nullptr;
}

// Every test gets a fresh fake library and clock. Tests that loop over cases must reset fake_
// themselves, since calls and get_calls add up.
class RelayRoad : public ::testing::Test {
 protected:
  void SetUp() override { g_fake = &fake_; }
  void TearDown() override { g_fake = nullptr; }
  int exchange(const std::string& command, uint32_t limit_ms) {
    return portkeep::mbim_relay_exchange(&fake_symbol, command, limit_ms);
  }

  FakeLibrary fake_;
  k270test::FakeClock clock_;
  portkeeptest::DebugLines debug_;
};

TEST_F(RelayRoad, MissingFunctionIsNamedInBindingOrder) {
  // Apart from the last, each case also lacks a function that is bound later, so the single line
  // shows that binding stops at the first gap: open, close, send, get response.
  const struct {
    std::set<std::string> missing;
    const char* line;
  } cases[] = {
      {{"MBIM_DllOpen", "MBIMPort_Send"}, "can not find MBIM_DllOpen function\n"},
      {{"MBIM_DllClose", "MBIMPort_GetResponse"}, "can not find MBIM_DllClose function\n"},
      {{"MBIMPort_Send", "MBIMPort_GetResponse"}, "can not find MBIMPort_Send function\n"},
      {{"MBIMPort_GetResponse"}, "can not find MBIMPort_GetResponse function\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fake_ = FakeLibrary{};
    fake_.missing = c.missing;
    // A collector per case keeps the lines of earlier cases out of the exact comparison below.
    portkeeptest::DebugLines debug;
    EXPECT_EQ(exchange("AT\r\n", 1000), -1);
    EXPECT_EQ(debug.all(), std::vector<std::string>{c.line});
    EXPECT_TRUE(fake_.calls.empty()) << "nothing is called before every function is bound";
  }
}

TEST_F(RelayRoad, OpenFailureIsReportedWithItsResult) {
  fake_.open_result = -5;
  EXPECT_EQ(exchange("AT\r\n", 1000), -1);
  EXPECT_TRUE(debug_.has("MBIM_DllOpen failed, hres(-5)\n"));
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"open"});
}

TEST_F(RelayRoad, SendFailureClosesAgain) {
  // 0x1F is logged in decimal, as 31.
  fake_.send_result = 0x1F;
  EXPECT_EQ(exchange("AT\r\n", 1000), -1);
  EXPECT_TRUE(debug_.has("MBIMPort_Send failed, hres(31)\n"));
  // Once open has succeeded the handle must be closed on the failure path too, and no reply is
  // asked for.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"open", "send", "close"}));
}

TEST_F(RelayRoad, CommandIsSentWithoutItsLineEnd) {
  // Only a complete CR LF pair at the end is cut; a lone CR or LF is sent as it stands. The
  // commands of zero and one character check that taking two off the length is not done blindly.
  const struct {
    std::string command;
    std::string sent;
  } cases[] = {
      {"AT+CGMR\r\n", "AT+CGMR"}, {"AT", "AT"},   {"AT\r", "AT\r"}, {"AT\n", "AT\n"},
      {"\r\n", ""},               {"A", "A"},     {"", ""},
  };
  for (const auto& c : cases) {
    fake_ = FakeLibrary{};
    EXPECT_EQ(exchange(c.command, 1000), 1);
    EXPECT_EQ(fake_.sent, c.sent);
    EXPECT_EQ(fake_.sent_length, static_cast<int>(c.sent.size())) << "never below zero";
  }
}

// Whatever the reply holds, its arrival is the answer: the relay library's
// reply format is not read, so an "ERROR" in it is no failure either.
TEST_F(RelayRoad, AnyReplyCounts) {
  struct Case {
    const char* name;
    std::string reply;
    // The last case reports 5000 for a reply of 9 bytes; the exchange must still answer 1, so the
    // reported length does not decide the result.
    int reported_length;
  };
  const std::vector<Case> cases = {
      {"OK", "\r\nOK\r\n", -1},
      {"fields without OK", "\r\n+GTPKGVER: x\r\n", -1},
      {"plain ERROR", "\r\nERROR\r\n", -1},
      {"extended error", "\r\n+CME ERROR: 10\r\n", -1},
      {"ERROR inside a value", "\r\n+GTSTATE: NO_ERROR\r\nOK\r\n", -1},
      {"length out of range", "\r\nERROR\r\n", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeLibrary{};
    fake_.reply = c.reply;
    fake_.reported_length = c.reported_length;
    EXPECT_EQ(exchange("AT\r\n", 3000), 1);
    EXPECT_EQ(fake_.calls.back(), "close");
    EXPECT_FALSE(debug_.has("read ERROR result"));
  }
}

TEST_F(RelayRoad, PollsEveryHalfSecondUntilAReply) {
  fake_.replies_on_call = 4;
  const uint64_t start = clock_.now_ms();
  EXPECT_EQ(exchange("AT\r\n", 5000), 1);
  // The first call comes at once, so four calls have three waits of 500 ms between them.
  EXPECT_EQ(clock_.now_ms() - start, 1500u);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"open", "send", "get", "get", "get", "get", "close"}));
  EXPECT_FALSE(fake_.dirty_buffer_seen) << "buffer and length are cleared before each call";
  EXPECT_TRUE(debug_.has("MBIMPort_GetResponse failed, result(7), sleep awhile and try again ...\n"));
  EXPECT_TRUE(debug_.has("MBIMPort_GetResponse succeeded\n"));
}

TEST_F(RelayRoad, NoReplyWithinTheLimitFails) {
  fake_.replies_on_call = 0;
  const uint64_t start = clock_.now_ms();
  EXPECT_EQ(exchange("AT\r\n", 1200), -1) << "-1, not the serial road's -2";
  // Calls fall at 0, 500 and 1000 ms. The third wait is not shortened to the 200 ms left, so the
  // limit of 1200 is found passed at 1500 and no fourth call follows.
  EXPECT_EQ(clock_.now_ms() - start, 1500u);
  EXPECT_EQ(fake_.get_calls, 3);
  EXPECT_EQ(fake_.calls.back(), "close");
}

TEST_F(RelayRoad, NoLimitPollsUntilTheReply) {
  fake_.replies_on_call = 200;  // 100 s of polling
  // A limit of 0 means no limit, not an immediate time-out.
  EXPECT_EQ(exchange("AT\r\n", 0), 1);
  EXPECT_EQ(fake_.get_calls, 200);
}

TEST_F(RelayRoad, ClockPastTheWrapOfATickCount) {
  // The limit is measured from the start, not as a tick sum that wraps.
  k270test::FakeClock late(0xFFFFFF00ull);
  // The clock starts 256 ms below 2^32, so the first wait of 500 ms crosses it. A 32-bit sum of
  // start and 5000 would give 4744, and the limit would seem passed at once; the reply on the
  // third call proves otherwise.
  fake_.replies_on_call = 3;
  EXPECT_EQ(exchange("AT\r\n", 5000), 1);
  EXPECT_EQ(fake_.get_calls, 3);
}

TEST(RelayLibrary, MissingLibraryIsReportedWithItsPath) {
  portkeeptest::DebugLines debug;
  const std::string path = portkeep::mbim_relay_library_path();
  EXPECT_NE(path.find("MbimRelayAPI"), std::string::npos);
  EXPECT_NE(path.find_first_of("\\/"), std::string::npos) << "looked for in a folder: " << path;
  // This test program's folder holds no such library.
  EXPECT_EQ(portkeep::mbim_at_command("AT\r\n", "OK", 1000), -1);
  // The count in brackets is the command's length with its CR LF: two letters and two line-end
  // bytes make 4.
  EXPECT_TRUE(debug.has("MbimAtCommand(), cmd[4](AT\r\n), resp(OK)\n"));
  EXPECT_TRUE(debug.has("load " + path + " failed\n"));
}

TEST(RequestMode, LogsTheLowByteAndKeepsTheMode) {
  portkeeptest::DebugLines debug;
  // 0x12C is 300; its low byte 0x2C is the 44 in the debug line, while the getter gives back all
  // of 300.
  portkeep::set_mbim_request_mode(0x12C);
  EXPECT_TRUE(debug.has("set MBIM request: 44\n"));
  EXPECT_EQ(portkeep::mbim_request_mode(), 0x12C);
  // The mode outlives the call, so the test ends on 0 and does not leave 300 to later tests in the
  // process.
  portkeep::set_mbim_request_mode(0);
  EXPECT_EQ(portkeep::mbim_request_mode(), 0);
}

}  // namespace
