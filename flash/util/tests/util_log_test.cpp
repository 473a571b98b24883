/*
 * Checks where a log message ends up: the host callback, the trace record, the debugger output, or
 * nowhere. The fixture plugs recording functions into the engine hooks and the debug output tap,
 * and each test then logs or notifies and reads back what the recorders stored. Verbosity is set
 * per module while the trace level is global, and the two open their routes independently. Hooks,
 * tap and levels outlive a single test, so the fixture puts them back afterwards.
 */
#include "util_hooks.h"
#include "util_log.h"

#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HostCall {
  uint8_t channel;
  uint32_t kind;
  std::string text;
};
struct TraceCall {
  uint8_t kind;
  uint16_t id;
  uint8_t channel;
  std::string payload;
};

// The recorders receive no context argument, so what they capture has to live at namespace scope
// and be cleared before each test.
std::vector<HostCall> g_host;
std::vector<TraceCall> g_trace;
std::vector<std::string> g_debug;
// Setting this to false makes record_host refuse the call, which is how a host without a callback
// looks to the logger.
bool g_host_registered = true;

bool record_host(uint8_t channel, uint32_t kind, const char* text) {
  if (!g_host_registered) return false;
  g_host.push_back({channel, kind, text});
  return true;
}
void record_trace(uint8_t kind, uint16_t id, uint8_t channel, const void* payload, size_t size) {
  // Built from pointer and size, not as a C string, so a terminating NUL counted in the size stays
  // visible to the tests.
  g_trace.push_back({kind, id, channel, std::string(static_cast<const char*>(payload), size)});
}
void record_debug(const char* text) { g_debug.emplace_back(text); }

class LoggerTest : public ::testing::Test {
 protected:
  // Both setters hand back what was installed before, and that is kept for TearDown. The levels
  // are zeroed last, giving each test a start where only level 0 messages pass.
  void SetUp() override {
    g_host.clear();
    g_trace.clear();
    g_debug.clear();
    g_host_registered = true;
    UtilEngineHooks hooks;
    hooks.call_host = record_host;
    hooks.trace_record = record_trace;
    previous_ = util_set_engine_hooks(hooks);
    previous_tap_ = platform::set_debug_output_tap(record_debug);
    set_all_module_verbosity(0);
    log_set_trace_level(0);
  }
  // Runs also after a failed assertion, so a test may install other hooks itself, as the one
  // without engine hooks does, and leave the restoring to this.
  void TearDown() override {
    util_set_engine_hooks(previous_);
    platform::set_debug_output_tap(previous_tap_);
    set_all_module_verbosity(0);
    log_set_trace_level(0);
  }
  UtilEngineHooks previous_;
  platform::DebugOutputTap previous_tap_ = nullptr;
};

// Strips the "[tick] " prefix.
std::string body(const std::string& text) {
  // Only the first "] " counts, so brackets later in the message survive: "[17] a] b" gives "a]
  // b". Text without the prefix comes back unchanged.
  const auto end = text.find("] ");
  return end == std::string::npos ? text : text.substr(end + 2);
}

struct GateCase {
  int32_t verbosity;
  uint8_t trace_level;
  int level;
  int host_kind;      // -1: the host gets nothing
  int trace_id;       // -1: no trace record
  bool debug_output;
};

class LoggerGateTest : public LoggerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LoggerGateTest, RoutesByVerbosityAndTraceLevel) {
  const GateCase& c = GetParam();
  // Only module 3 gets the verbosity; the others stay at 0 from SetUp, so the message below must
  // be judged by its own module's entry.
  set_module_verbosity(3, c.verbosity);
  log_set_trace_level(c.trace_level);
  log_message(3, c.level, "value %d", 42);

  if (c.host_kind < 0) {
    EXPECT_TRUE(g_host.empty());
  } else {
    ASSERT_EQ(g_host.size(), 1u);
    EXPECT_EQ(g_host[0].channel, 1);
    EXPECT_EQ(g_host[0].kind, static_cast<uint32_t>(c.host_kind));
    EXPECT_EQ(body(g_host[0].text), "value 42");
  }
  // The host report itself is traced when tracing is on; look at log records.
  std::vector<TraceCall> logs;
  for (const auto& t : g_trace) {
    if (t.kind == kTraceKindLog) logs.push_back(t);
  }
  if (c.trace_id < 0) {
    EXPECT_TRUE(logs.empty());
  } else {
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].id, c.trace_id);
    EXPECT_EQ(logs[0].channel, 0);
    ASSERT_FALSE(logs[0].payload.empty());
    EXPECT_EQ(logs[0].payload.back(), '\0') << "the record carries the terminating NUL";
    // c_str() ends at the NUL checked above, so the comparison sees the text without it.
    EXPECT_EQ(body(logs[0].payload.c_str()), "value 42");
  }
  EXPECT_EQ(g_debug.size(), c.debug_output ? 1u : 0u);
  // Callers skip building arguments on this answer, so it must match the gate.
  EXPECT_EQ(log_enabled(3, c.level), c.debug_output);
}

// A level passes a route when it does not exceed that route's setting. With verbosity 4 and trace
// 4, level 3 goes to the host as kind 7 and to the trace as id 2, the same id that level 2 gets.
// Level 0 goes to the host as kind 1 and leaves no trace record at trace level 0. The debugger
// sees a message even where neither other route takes it, as in the last row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerGateTest,
    ::testing::Values(
        // verbosity, trace, level -> host kind, trace id, debug
        GateCase{0, 0, 1, -1, -1, false},  // everything off: level 1 dropped
        GateCase{0, 0, 0, 1, -1, true},    // level 0 always reaches the host
        GateCase{0, 2, 2, -1, 2, true},    // trace only, higher level class
        GateCase{0, 2, 1, -1, 1, true},    // trace only, level class 1
        GateCase{2, 0, 2, 7, -1, true},    // host debug line
        GateCase{4, 4, 3, 7, 2, true},     // both
        GateCase{2, 2, 3, -1, -1, false},  // above both
        GateCase{-1, 0, 0, -1, -1, true}   // negative verbosity keeps errors from the host only
        ));

TEST_F(LoggerTest, GatedMessageIsNeverFormatted) {
  // Formatting would read through this pointer and crash.
  const char* unreadable = reinterpret_cast<const char*>(static_cast<uintptr_t>(8));
  log_message(2, 3, "%s", unreadable);
  EXPECT_TRUE(g_debug.empty());
}

TEST_F(LoggerTest, HostReportIsTracedOnlyWhenACallbackIsRegistered) {
  log_set_trace_level(1);
  notify_host(5, 3, "line");
  ASSERT_EQ(g_trace.size(), 1u);
  EXPECT_EQ(g_trace[0].kind, kTraceKindCallback);
  EXPECT_EQ(g_trace[0].id, 3);
  EXPECT_EQ(g_trace[0].channel, 5);
  // The length 5 takes in the NUL after the four letters, since the callback record carries it
  // too.
  EXPECT_EQ(g_trace[0].payload, std::string("line", 5));

  g_trace.clear();
  g_host_registered = false;
  notify_host(5, 3, "line");
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(LoggerTest, LongMessagesAreLoggedWhole) {
  const std::string long_text(5000, 'x');
  // 4000000000 does not fit a signed 32-bit value, so this also catches an argument read with the
  // wrong sign, besides a fixed-size format buffer.
  log_message(0, 0, "%s %u", long_text.c_str(), 4000000000u);
  ASSERT_EQ(g_host.size(), 1u);
  EXPECT_EQ(body(g_host[0].text), long_text + " 4000000000");
}

TEST_F(LoggerTest, WithoutEngineHooksOnlyTheDebuggerSeesMessages) {
  util_set_engine_hooks(UtilEngineHooks{});
  // Tracing is switched on so that the empty trace below is due to the missing hook and not to the
  // level.
  log_set_trace_level(5);
  log_message(0, 0, "plain");
  notify_host(1, 1, "x");
  wake_worker();
  EXPECT_TRUE(g_host.empty());
  EXPECT_TRUE(g_trace.empty());
  ASSERT_EQ(g_debug.size(), 1u);
  EXPECT_EQ(body(g_debug[0]), "plain");
}

TEST_F(LoggerTest, VerbosityCallsAnswerLikeTheExport) {
  EXPECT_EQ(set_module_verbosity(7, 3), 7);
  EXPECT_EQ(module_verbosity(7), 3);
  // The return value echoes the module asked for even when it is out of range, so it does not tell
  // a caller that the value was stored.
  EXPECT_EQ(set_module_verbosity(11, 3), 11);  // outside the table: nothing stored
  EXPECT_EQ(set_all_module_verbosity(2), 2);
  for (int module = 0; module < kLogModuleCount; ++module) EXPECT_EQ(module_verbosity(module), 2);
}

}  // namespace
