// Out-of-session exchanges through the handler against the simulated module:
// the control's words, the data written (odd lengths padded by one byte) or
// read (never more than the caller's count into the caller's buffer), the
// control's answer for a read of length 0, the extended action and type the
// loader must offer, and failures ending the job with their text.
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
using k270test::image;
using sim::BootChannel;

constexpr uint8_t kChannel = HandlerRig::kChannel;
constexpr uint32_t kParameter = 0x55667788;
// Four different bytes, so a swapped byte order in the answer would show.
constexpr uint32_t kControlAnswer = 0xA1B2C3D4;
// Fills a buffer before the call, so that bytes the handler should leave alone can be recognised
// afterwards.
constexpr uint8_t kGuard = 0xEE;

Bytes flash_file() { return k270test::boot_flash_file(image(4000, 1), image(9000, 2)); }

// A module booted over USB that offers 2 KiB packages, so that long data
// phases take several packages.
sim::TargetSetup module(uint8_t extended_0) {
  sim::TargetSetup setup = k270test::booting(BootChannel::usb);
  setup.boot.ebl_info.caps[1] = 2;
  setup.boot.ebl_info.ext[0] = extended_0;
  setup.loader.oos_control_answer = kControlAnswer;
  // The module has 6000 bytes to serve, more than the longest read below (5000), so no read runs
  // short unless a fault makes it. The read test builds the same image again to compare.
  setup.loader.oos_read_data = image(6000, 41);
  return setup;
}

// Brings the module to the point where out-of-session calls are possible, and gives false at the
// first step that fails. The boot's own host reports are dropped at the end, so that later checks
// of the last report see only the exchange.
bool boot(HandlerRig& rig) {
  const char* port = k270test::port_of(BootChannel::usb);
  if (rig.open(port, port) != kSfhAccepted) return false;
  if (!rig.boot(rig.write_flash_file(flash_file())) || rig.result() != SFH_RESULT_OK) return false;
  host_reports().clear();
  return true;
}

// Gives pointers into the target's transcript, in the order the requests arrived, so the target
// must outlive the result.
std::vector<const sim::Exchange*> requests_of(const sim::FlashTarget& target, uint16_t type) {
  std::vector<const sim::Exchange*> out;
  for (const sim::Exchange& e : target.transcript()) {
    if (e.type == type) out.push_back(&e);
  }
  return out;
}

// The expected control payload: four little-endian words in the order action, type, length,
// parameter. For control(1, 11, 8) the bytes are 01 00 00 00, 0B 00 00 00, 08 00 00 00 and 88 77
// 66 55.
Bytes control(uint32_t action, uint32_t type, uint32_t length) {
  Bytes bytes(16);
  write_le32(bytes.data(), action);
  write_le32(bytes.data() + 4, type);
  write_le32(bytes.data() + 8, length);
  write_le32(bytes.data() + 12, kParameter);
  return bytes;
}

// True says only that the job was accepted and came to an end; whether it succeeded is asked with
// rig.result(). The call has no status argument, so the lambda ignores the one it is offered and
// errors are read from the channel's status text.
bool exchange(HandlerRig& rig, uint32_t action, uint32_t type, uint32_t length, uint8_t* data) {
  return rig.run_job([&](char*) {
    return SFH_out_of_session_comm(kChannel, action, type, length, kParameter, data, SFH_COMPLETION_CALLBACK);
  });
}

// ---- writes ----

struct WriteCase {
  const char* name;
  uint32_t type;
  uint32_t length;
  // The length raised to the next even number: 7 becomes 8, 1 becomes 2, and 0 stays 0.
  uint32_t sent;      // the control's length and the data phase's bytes
  // The sent bytes divided into packages of 2048, rounded up: 5002 is 2048 + 2048 + 906, so three.
  size_t packages;    // data write requests
};

// The last row also has a type using high bits of the word, which must arrive in the control
// unchanged.
const WriteCase kWrites[] = {
    {"even", 11, 8, 8, 1},
    {"odd_seven_sends_eight", 11, 7, 8, 1},
    {"one_byte", 6, 1, 2, 1},
    {"zero_has_no_data_phase", 6, 0, 0, 0},
    {"odd_over_three_packages", 0x80123400, 5001, 5002, 3},
};

class OutOfSessionWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OutOfSessionWrite, ControlThenDataPaddedToEven) {
  const WriteCase& c = GetParam();
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig)) << rig.status_text();
  // Holds exactly the caller's length, so for an odd length the padding byte has to come from the
  // handler and not from this buffer. The copy shows whether the handler wrote into the caller's
  // data.
  Bytes data = image(c.length, 3);
  const Bytes caller_copy = data;
  ASSERT_TRUE(exchange(rig, 1, c.type, c.length, data.data()));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();

  const auto controls = requests_of(rig.target(), sim::T_OOS_CONTROL);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0]->payload, control(1, c.type, c.sent));
  const auto writes = requests_of(rig.target(), sim::T_OOS_DATA_WRITE);
  EXPECT_EQ(writes.size(), c.packages);
  // The payloads are joined before comparing, so the check covers content and order over all
  // packages, with the padding byte at the very end of the last one.
  Bytes sent;
  for (const sim::Exchange* w : writes) sent.insert(sent.end(), w->payload.begin(), w->payload.end());
  Bytes expected = caller_copy;
  expected.resize(c.sent, 0x00);  // the padding byte
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(data, caller_copy) << "the caller's data is left as it was";
  EXPECT_TRUE(requests_of(rig.target(), sim::T_OOS_DATA_READ).empty());
  ASSERT_FALSE(host_reports().empty());
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "");
}

// The row's name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lengths, OutOfSessionWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reads ----

struct ReadCase {
  const char* name;
  uint32_t type;
  uint32_t length;
  // What the control announces, which is the length raised to even: 7 is announced as 8.
  uint32_t control_length;
  std::vector<uint32_t> counts;  // the count word of each data read request
};

// In the odd row the module is asked for eight bytes while the caller has room for seven, so the
// eighth must be dropped. The typed long read splits 5000 into 2048 + 2048 + 904.
const ReadCase kReads[] = {
    {"six_bytes", 1, 6, 6, {6}},
    {"odd_seven_asks_eight", 1, 7, 8, {8}},
    // A typed read asks at most a package at a time.
    {"typed_over_three_packages", 1, 5000, 5000, {2048, 2048, 904}},
    {"type_zero_asks_the_whole_length", 0, 1500, 1500, {1500}},
};

class OutOfSessionRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OutOfSessionRead, CallersBufferGetsTheModulesDataAndNothingMore) {
  const ReadCase& c = GetParam();
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig)) << rig.status_text();
  // Eight guard bytes follow the caller's length. In the row of seven bytes, a handler that copied
  // all eight received would change the first guard.
  Bytes data(c.length + 8, kGuard);
  ASSERT_TRUE(exchange(rig, 2, c.type, c.length, data.data()));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();

  const auto controls = requests_of(rig.target(), sim::T_OOS_CONTROL);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0]->payload, control(2, c.type, c.control_length));
  std::vector<uint32_t> counts;
  for (const sim::Exchange* e : requests_of(rig.target(), sim::T_OOS_DATA_READ)) {
    // The count is the first little-endian word of each read request.
    counts.push_back(read_le32(e->payload.data()));
  }
  EXPECT_EQ(counts, c.counts);
  const Bytes served = image(6000, 41);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + c.length), Bytes(served.begin(), served.begin() + c.length));
  EXPECT_EQ(Bytes(data.begin() + c.length, data.end()), Bytes(8, kGuard)) << "written past the caller's length";
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OutOfSessionRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfSessionReadOfZero, AnswersWithTheControlsWord) {
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig));
  // A read of length 0 still writes to the buffer: the control's answer fills the first four
  // bytes, so a caller must provide at least that much. The other four must keep the guard.
  Bytes data(8, kGuard);
  ASSERT_TRUE(exchange(rig, 2, 7, 0, data.data()));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(read_le32(data.data()), kControlAnswer);
  EXPECT_EQ(Bytes(data.begin() + 4, data.end()), Bytes(4, kGuard));
  EXPECT_EQ(requests_of(rig.target(), sim::T_OOS_CONTROL).at(0)->payload, control(2, 7, 0));
  // The word comes from the control's answer alone, with no data phase.
  EXPECT_TRUE(requests_of(rig.target(), sim::T_OOS_DATA_READ).empty());
}

// ---- the extended action and type ----

struct ExtendedCase {
  const char* name;
  uint32_t action;
  uint32_t type;
  uint8_t extended_0;  // bit 6: the loader takes action 5 and type 14
  bool accepted;
};

// 0x5F and 0x1F differ only in bit 6 (0x40). The last row shows that an ordinary action and type
// pass without the bit, so only action 5 and type 14 depend on it.
const ExtendedCase kExtended[] = {
    {"action_5_offered", 5, 1, 0x5F, true},
    {"type_14_offered", 4, 14, 0x5F, true},
    {"action_5_not_offered", 5, 1, 0x1F, false},
    {"type_14_not_offered", 1, 14, 0x1F, false},
    {"plain_action_without_the_bit", 4, 6, 0x1F, true},
};

class OutOfSessionExtended : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(OutOfSessionExtended, NeedsTheLoadersBit) {
  const ExtendedCase& c = GetParam();
  HandlerRig rig(module(c.extended_0));
  ASSERT_TRUE(boot(rig)) << rig.status_text();
  // No buffer is needed for these actions at length 0. A missing bit does not refuse the call: the
  // job is accepted and then fails, which is why this holds for the failing rows too.
  ASSERT_TRUE(exchange(rig, c.action, c.type, 0, nullptr));
  const auto controls = requests_of(rig.target(), sim::T_OOS_CONTROL);
  if (c.accepted) {
    EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]->payload, control(c.action, c.type, 0));
  } else {
    EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
    // The text ends with a space, and the comparison is exact.
    EXPECT_EQ(rig.status_text(), "Out Of Session Action or Type is not supported by EBL. ");
    // The bit is checked before the control goes out, so the module sees nothing of the exchange.
    EXPECT_TRUE(controls.empty());
    EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(Loaders, OutOfSessionExtended, ::testing::ValuesIn(kExtended),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refusals and failures ----

TEST(OutOfSessionCall, ReadWithoutABufferIsRefused) {
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig));
  // The calls below go straight to the handler instead of through run_job, so the test takes the
  // lock itself.
  EngineLock lock;
  // Refused even at length 0, because such a read hands the control's answer word back through the
  // buffer.
  EXPECT_EQ(SFH_out_of_session_comm(kChannel, 2, 1, 0, 0, nullptr, SFH_COMPLETION_CALLBACK), kSfhFailed);
  // A write needs a buffer only when it has bytes to send, here four.
  EXPECT_EQ(SFH_out_of_session_comm(kChannel, 1, 1, 4, 0, nullptr, SFH_COMPLETION_CALLBACK), kSfhFailed);
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  EXPECT_EQ(SFH_out_of_session_comm(9, 1, 1, 0, 0, nullptr, SFH_COMPLETION_CALLBACK), kSfhFailed);
}

// A length that would wrap when raised to even, or a read past what the
// transfer layer takes, is refused before anything goes out.
struct LengthEdge {
  const char* name;
  uint32_t action;
  uint32_t length;
  const char* refusal;  // null: accepted
};

// Raising 0xFFFFFFFF to even would give 0 in 32 bits, and the job would announce no data;
// 0xFFFFFFFE is even already and stays. Reads have the lower limit 0x40000000, which is
// 1073741824, so one more is refused.
const LengthEdge kLengthEdges[] = {
    {"write_largest_even", 1, 0xFFFFFFFE, nullptr},
    {"write_all_ones_would_wrap_to_zero", 1, 0xFFFFFFFF,
     "Out-of-session length 4294967295 does not fit: at most 4294967294 bytes"},
    {"erase_all_ones", 3, 0xFFFFFFFF, "Out-of-session length 4294967295 does not fit: at most 4294967294 bytes"},
    {"read_the_transfer_limit", 2, 0x40000000, nullptr},
    {"read_one_past_the_transfer_limit", 2, 0x40000001,
     "Out-of-session length 1073741825 does not fit: at most 1073741824 bytes"},
    {"read_all_ones", 2, 0xFFFFFFFF, "Out-of-session length 4294967295 does not fit: at most 1073741824 bytes"},
};

class OutOfSessionLength : public ::testing::TestWithParam<LengthEdge> {};

TEST_P(OutOfSessionLength, ThatDoesNotFitIsRefusedNamingIt) {
  const LengthEdge& c = GetParam();
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig));
  Bytes data(8, kGuard);
  {
    // The lock is held from the call through the checks and the abort, so an accepted job is
    // stopped before it can touch data, which holds 8 bytes against lengths of up to 4 GiB. The
    // block ends before the rig runs the engine again.
    EngineLock lock;
    const uint32_t answer =
        SFH_out_of_session_comm(kChannel, c.action, 1, c.length, 0, data.data(), SFH_COMPLETION_CALLBACK);
    if (c.refusal == nullptr) {
      EXPECT_EQ(answer, kSfhAccepted);
      EXPECT_EQ(SFH_record(kChannel)->state, SFH_OOS_SEND_CONTROL);
      // Accepted is all this row asks: the caller's buffer is not that long.
      SFH_abort_process(kChannel);
      return;
    }
    EXPECT_EQ(answer, kSfhFailed);
    EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  }
  EXPECT_EQ(rig.status_text(), c.refusal);
  // The engine is run once more so that a control request wrongly left pending by the refused call
  // would have gone out and be seen.
  EXPECT_TRUE(rig.run_until_idle());
  EXPECT_TRUE(requests_of(rig.target(), sim::T_OOS_CONTROL).empty());
  EXPECT_EQ(data, Bytes(8, kGuard));
}

INSTANTIATE_TEST_SUITE_P(Edges, OutOfSessionLength, ::testing::ValuesIn(kLengthEdges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfSessionCall, EventModeAnswersStartedAndSignalsOnce) {
  // Static because the signal lambda captures nothing and could not reach a local vector. It keeps
  // its content between runs in one process, hence the clear.
  static std::vector<uint32_t> results;
  results.clear();
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig));
  SFH_set_job_done_signal([](uint8_t, uint32_t result) { results.push_back(result); });
  Bytes data(4);
  uint32_t answer = 0;
  ASSERT_TRUE(rig.run_job([&](char*) {
    // Kept outside the lambda as well as returned: run_job needs the answer to go on, and the test
    // checks below that event mode answers kSfhStartedEvent.
    answer = SFH_out_of_session_comm(kChannel, 1, 11, 4, 0, data.data(), SFH_COMPLETION_EVENT);
    return answer;
  }));
  EXPECT_EQ(answer, kSfhStartedEvent);
  // Compares the whole vector, so a second signal for the same job would fail as well as a missing
  // one.
  EXPECT_EQ(results, std::vector<uint32_t>{SFH_RESULT_OK});
}

struct OosFailure {
  const char* name;
  uint32_t action;
  uint32_t length;
  sim::Fault fault;
  const char* text;  // the status text starts with it
};

// The second number of short_payload is how many bytes are cut off: 1 leaves 99 of 100, and 2
// leaves 2 of the 4 bytes of the control's answer word.
const OosFailure kFailures[] = {
    {"silent_at_the_control", 1, 8, sim::Fault::silence(0).on(sim::T_OOS_CONTROL),
     "Timeout occured during packet reception"},
    {"error_type_at_the_data_write", 1, 8, sim::Fault::error_type(0, 0x002).on(sim::T_OOS_DATA_WRITE),
     "Error occured during packet reception (package type 0x002)"},
    {"short_data_read", 2, 100, sim::Fault::short_payload(0, 1).on(sim::T_OOS_DATA_READ),
     "Answer too short: 99 of 100 bytes (package type 0x80E)"},
    {"short_control_answer", 2, 0, sim::Fault::short_payload(0, 2).on(sim::T_OOS_CONTROL),
     "Answer too short: 2 of 4 bytes (package type 0x80C)"},
};

class OutOfSessionFault : public ::testing::TestWithParam<OosFailure> {};

TEST_P(OutOfSessionFault, EndsTheJobWithItsText) {
  const OosFailure& c = GetParam();
  HandlerRig rig(module(0x5F));
  ASSERT_TRUE(boot(rig));
  // Added only after the boot, so the fault can strike nothing but the exchange under test.
  rig.target().add_fault(c.fault);
  // The four extra bytes give the read of length 0 room for the control's answer word.
  Bytes data(c.length + 4, kGuard);
  ASSERT_TRUE(exchange(rig, c.action, 1, c.length, data.data()));
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  const std::string text = rig.status_text();
  // A match at position 0 means the status begins with the expected text; anything may follow it.
  EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
  EXPECT_EQ(host_reports().back().text, text);
  // True only for the short_control_answer row: two bytes of the answer word did arrive, but the
  // caller's buffer must not receive half a word.
  if (c.action == 2 && c.length == 0) {
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Bytes(4, kGuard)) << "a short answer is not handed on";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfSessionFault, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
