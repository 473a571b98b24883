/*
 * Drives the trace writer through its direct calls and through PARAM_set, then reads the file back
 * with decode_trace and compares the records. Parameter 11 carries the file path and parameter 12
 * the level. Most tests close the trace before decoding, so that the file is complete. Trace,
 * callback, verbosity and attached flag are global, which is why the fixture sets them up and
 * takes them down around each test.
 */
#include "trace_decoder.h"

#include "api/engine_hooks.h"
#include "core/host_report.h"
#include "core/params.h"
#include "core/trace.h"
#include "temp_folder.h"
#include "util_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    // Parameters 11 and 12 are refused until the library counts as attached.
    params_set_attached(true);
    engine_connect_hooks();
    path_ = folder_ / "trace.bin";
  }
  void TearDown() override {
    trace_close();
    host_set_callback(nullptr);
    set_all_module_verbosity(0);
    params_set_attached(false);
  }
  // The path has to be known before the level opens the file. A failed ASSERT here leaves only
  // this helper, so the calling test still runs on.
  void switch_on(uint8_t level) {
    ASSERT_EQ(PARAM_set(11, reinterpret_cast<intptr_t>(path_.c_str()), status_), 0);
    ASSERT_EQ(PARAM_set(12, level, status_), 0);
  }
  k270test::TempFolder folder_;
  std::string path_;
  char status_[kStatusTextSize] = {0};
};

TEST_F(TraceTest, FreshFileHoldsMagicAndHeaderOnly) {
  trace_set_library_version("9.9.9");
  ASSERT_TRUE(trace_open(path_.c_str()));
  trace_close();
  const auto trace = k270test::decode_trace(path_);
  ASSERT_TRUE(trace.magic_ok);
  EXPECT_TRUE(trace.ends_cleanly);
  ASSERT_EQ(trace.records.size(), 1u);
  EXPECT_EQ(trace.records[0].kind, TRACE_LOG);
  EXPECT_EQ(trace.records[0].id, 1);
  EXPECT_EQ(trace.records[0].channel, 0);
  // The payload includes its terminating zero, so going through c_str drops it for the text
  // comparisons.
  const std::string text = trace.records[0].payload.c_str();
  // rfind with position 0 tests for a prefix only. The rest of the text depends on the machine.
  EXPECT_EQ(text.rfind("DLL:9.9.9, OS:", 0), 0u) << text;
  EXPECT_NE(text.find(", Prolific:N/A, Sparkport:N/A, qSparkport:N/A"), std::string::npos) << text;
  EXPECT_EQ(trace.records[0].payload.back(), '\0');
}

void ignore_report(uint8_t, uint32_t, const char*) {}

TEST_F(TraceTest, RecordsCallsReportsDataAndLogLines) {
  host_set_callback(ignore_report);
  switch_on(2);
  log_message(3, 2, "detail %d", 7);
  // Level 3 is above the level 2 switched on, so this line must leave no record.
  log_message(3, 3, "too detailed");
  notify_host(4, HOST_INFO, "info line");
  const uint8_t frame[] = {0x01, 0x02, 0x03};
  // The call answers 2 here, with tracing at level 2, and 0 while tracing is off.
  EXPECT_EQ(trace_insert(5, frame, sizeof(frame), TRACE_SENT), 2);
  trace_close();

  const auto trace = k270test::decode_trace(path_);
  ASSERT_TRUE(trace.ends_cleanly);
  // Header, the return of parameter 12, log, callback, data.
  std::vector<uint8_t> kinds;
  for (const auto& r : trace.records) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{TRACE_LOG, TRACE_RETURN, TRACE_LOG, TRACE_CALLBACK, TRACE_SENT}));
  // Return records carry the id of the call they belong to: 4 for a numeric parameter, while a
  // string parameter is traced as 5.
  EXPECT_EQ(trace.records[1].id, 4);
  // For a log line the id is its level.
  EXPECT_EQ(trace.records[2].id, 2);
  EXPECT_NE(trace.records[2].payload.find("detail 7"), std::string::npos);
  EXPECT_EQ(trace.records[3].id, HOST_INFO);
  EXPECT_EQ(trace.records[3].channel, 4);
  // Nine characters plus the terminating zero, which callback texts keep. Raw data, as in the last
  // record, gets no terminator.
  EXPECT_EQ(trace.records[3].payload, std::string("info line", 10));
  EXPECT_EQ(trace.records[4].channel, 5);
  EXPECT_EQ(trace.records[4].payload, std::string("\x01\x02\x03", 3));
}

TEST_F(TraceTest, ParameterCallsAreTracedWithTheirIds) {
  switch_on(1);
  PARAM_set(8, 4, status_);
  PARAM_set(36, reinterpret_cast<intptr_t>("{88BAE032-5A81-49F0-BC3D-A4FF138216D6}"), status_);
  trace_close();
  const auto trace = k270test::decode_trace(path_);
  ASSERT_TRUE(trace.ends_cleanly);
  // Header, return of parameter 12, then a call and a return for each of the two calls above.
  ASSERT_GE(trace.records.size(), 6u);
  const auto& number_call = trace.records[2];
  EXPECT_EQ(number_call.kind, TRACE_CALL);
  EXPECT_EQ(number_call.id, 4);
  // Two little-endian 32-bit words, parameter number 8 and value 4. The explicit length is needed
  // because the bytes contain zeros.
  EXPECT_EQ(number_call.payload, std::string("\x08\0\0\0\x04\0\0\0", 8));
  EXPECT_EQ(trace.records[3].kind, TRACE_RETURN);
  EXPECT_EQ(trace.records[3].payload[0], 0);
  EXPECT_EQ(trace.records[4].id, 5);
  EXPECT_NE(trace.records[4].payload.find("{88BAE032"), std::string::npos);
}

TEST_F(TraceTest, PayloadLargerThanTheRecordBufferIsSplitNotOverflowed) {
  switch_on(1);
  // More than two full buffers, so the data needs at least three records.
  std::string data(kTraceRecordBuffer * 2 + 123, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  trace_insert(3, data.data(), data.size(), TRACE_RECEIVED);
  trace_close();
  const auto trace = k270test::decode_trace(path_);
  ASSERT_TRUE(trace.ends_cleanly);
  std::string joined;
  for (const auto& r : trace.records) {
    if (r.kind != TRACE_RECEIVED) continue;
    // The header shares the buffer with the payload, so a piece must be smaller than the buffer by
    // the header's size.
    EXPECT_LE(r.payload.size() + kTraceRecordHeader, kTraceRecordBuffer);
    EXPECT_EQ(r.channel, 3);
    joined += r.payload;
  }
  // Joining in file order also proves that no piece is lost, repeated or out of place.
  EXPECT_EQ(joined, data);
}

TEST_F(TraceTest, OffMeansNothingWritten) {
  EXPECT_EQ(trace_insert(1, "x", 1, TRACE_SENT), 0);
  switch_on(3);
  ASSERT_EQ(PARAM_set(12, 0x100, status_), 0) << "a low byte of 0 switches tracing off";
  EXPECT_EQ(log_trace_level(), 0);
  EXPECT_EQ(trace_insert(1, "x", 1, TRACE_SENT), 0);
  const auto trace = k270test::decode_trace(path_);
  // The file still holds what switch_on wrote, so only sent data is ruled out.
  for (const auto& r : trace.records) EXPECT_NE(r.kind, TRACE_SENT);
}

TEST_F(TraceTest, UncreatableFileTurnsTracingOff) {
  switch_on(2);
  const std::string bad = folder_ / "missing/dir/x.bin";
  // Tracing is already on, so the new path is tried at once. The failure has to come back as 1 and
  // also end the trace that was running.
  EXPECT_EQ(PARAM_set(11, reinterpret_cast<intptr_t>(bad.c_str()), status_), 1);
  EXPECT_EQ(log_trace_level(), 0);
  EXPECT_FALSE(trace_is_open());
  log_message(0, 0, "after");  // must not write anywhere
}

TEST_F(TraceTest, TraceParametersNeedTheLibraryStarted) {
  // Takes back what SetUp did, so both parameters meet a library that has not been started.
  params_set_attached(false);
  EXPECT_EQ(PARAM_set(12, 1, status_), 1);
  EXPECT_STREQ(status_, "DLL attach not called!");
  EXPECT_EQ(PARAM_set(11, reinterpret_cast<intptr_t>(path_.c_str()), status_), 1);
  EXPECT_STREQ(status_, "DLL attach not called!");
}

}  // namespace
