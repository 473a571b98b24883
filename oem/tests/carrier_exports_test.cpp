// The carrier selection exports against the simulated module: reply ->
// result, outputs written or left alone, the exact bytes sent.
#include "exports_fixture.h"

#include <optional>

namespace {

using oem_test::Settings;

// Differs from every value the table expects, so a write to an output that should be left alone
// shows up.
constexpr uint32_t kUntouchedValue = 0xDEADBEEF;
// Neither 0 nor 1, so a stored true or false can be told from no write at all.
constexpr unsigned char kUntouchedFlag = 0x5A;

// One query: the module settings to apply first, the switch type to ask for, and what the export
// must return, write and send.
struct GetCase {
  const char* name;
  int32_t type;
  Settings settings;
  bool result;
  std::optional<uint32_t> value;  // nullopt: left untouched
  std::optional<bool> enabled;    // nullopt: left untouched
  // The exact bytes of the one command expected. An empty text still stands for a command that was
  // sent, not for silence.
  const char* command;
};
// Makes a failing test print the row's description instead of the raw bytes of the struct.
void PrintTo(const GetCase& row, std::ostream* out) { *out << row.name; }


// Rows with a "carrier.reply." key give the reply text in full, to reach forms such as a missing
// OK or markers in the wrong order. For the lock, any state but 0 means enabled: "2,45" gives 45
// and true, "0,77" gives 77 and false. Manual treats both 0 and 65535 as not enabled but still
// returns the number.
const GetCase kGetCases[] = {
    {"lock on", 1, {{"config.lockcar", "1,310"}}, true, 310, true, "AT+GTLOCKCAR?\r\n"},
    {"lock off has no comma", 1, {{"config.lockcar", "0"}}, false, std::nullopt, std::nullopt, "AT+GTLOCKCAR?\r\n"},
    {"lock state 0 with a carrier", 1, {{"config.lockcar", "0,77"}}, true, 77, false, "AT+GTLOCKCAR?\r\n"},
    {"lock reply in lower case",
     1,
     {{"carrier.reply.AT+GTLOCKCAR", "\r\n+gtlockcar: 2,45\r\n\r\nok\r\n"}},
     true,
     45,
     true,
     "AT+GTLOCKCAR?\r\n"},
    {"lock carrier beyond 32 bits",
     1,
     {{"carrier.reply.AT+GTLOCKCAR", "\r\n+GTLOCKCAR: 1,99999999999\r\n\r\nOK\r\n"}},
     false,
     std::nullopt,
     std::nullopt,
     "AT+GTLOCKCAR?\r\n"},
    {"lock end marker before the begin marker",
     1,
     {{"carrier.reply.AT+GTLOCKCAR", "\r\nOK\r\n+GTLOCKCAR: 1,3\r\n"}},
     false,
     std::nullopt,
     std::nullopt,
     "AT+GTLOCKCAR?\r\n"},
    {"manual 65535 is not enabled", 2, {{"carrier.manual", "65535"}}, true, 65535, false, "AT+GTMSELCAR?\r\n"},
    {"manual 0 is not enabled", 2, {{"carrier.manual", "0"}}, true, 0, false, "AT+GTMSELCAR?\r\n"},
    {"manual 7 is enabled", 2, {{"carrier.manual", "7"}}, true, 7, true, "AT+GTMSELCAR?\r\n"},
    {"manual field without digits reads 0",
     2,
     {{"carrier.reply.AT+GTMSELCAR", "\r\n+GTMSELCAR: \r\n\r\nOK\r\n"}},
     true,
     0,
     false,
     "AT+GTMSELCAR?\r\n"},
    {"manual reply without OK",
     2,
     {{"carrier.reply.AT+GTMSELCAR", "\r\n+GTMSELCAR: 5\r\n"}},
     false,
     std::nullopt,
     std::nullopt,
     "AT+GTMSELCAR?\r\n"},
    {"manual ERROR",
     2,
     {{"carrier.reply.AT+GTMSELCAR", "\r\nERROR\r\n"}},
     false,
     std::nullopt,
     std::nullopt,
     "AT+GTMSELCAR?\r\n"},
    {"auto 1 enabled, value untouched", 3, {{"carrier.auto", "1"}}, true, std::nullopt, true, "AT+GTASELCAR?\r\n"},
    {"auto 0", 3, {{"carrier.auto", "0"}}, true, std::nullopt, false, "AT+GTASELCAR?\r\n"},
    {"factory default, enabled untouched", 4, {{"config.fdcar", "311"}}, true, 311, std::nullopt, "AT+GTFDCAR?\r\n"},
    {"factory default failure status",
     4,
     {{"carrier.fault.AT+GTFDCAR", "failure_status"}},
     false,
     std::nullopt,
     std::nullopt,
     "AT+GTFDCAR?\r\n"},
    {"restore type has no query", 5, {}, false, std::nullopt, std::nullopt, ""},
    {"type 9 sends an empty command", 9, {}, false, std::nullopt, std::nullopt, ""},
};

// Each row runs as its own test with a fresh module and a freshly loaded library, so settings
// cannot leak from one row to the next.
class GetCarrierSwitch : public oem_test::ExportsFixture, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetCarrierSwitch, ReplyGivesResultAndOutputs) {
  const GetCase& c = GetParam();
  apply(c.settings);
  uint32_t value = kUntouchedValue;
  // Held as a byte rather than a bool, because 0x5A is no valid bool value and could not be
  // checked reliably through one.
  unsigned char enabled_byte = kUntouchedFlag;
  const bool result = OEM_GetCarrierSwitch(c.type, &value, reinterpret_cast<bool*>(&enabled_byte));
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(value, c.value.value_or(kUntouchedValue));
  // When the row expects no write, the marker byte itself must still be there.
  EXPECT_EQ(enabled_byte, c.enabled ? static_cast<unsigned char>(*c.enabled) : kUntouchedFlag);
  // The whole list is compared, so an extra or repeated command fails the test as well as a wrong
  // one.
  EXPECT_EQ(module_.commands(), std::vector<std::string>{c.command});
  expect_channels_released();
}

// RowName replaces every character that is not a letter or digit with an underscore, so
// descriptions must still differ after that: googletest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Table, GetCarrierSwitch, ::testing::ValuesIn(kGetCases),
                         oem_test::RowName<GetCase>);

// One set call: its three arguments, the settings applied before it, and the result and command it
// must lead to.
struct SetCase {
  const char* name;
  int32_t type;
  uint32_t value;
  bool enable;
  Settings settings;
  bool result;
  const char* command;
};
void PrintTo(const SetCase& row, std::ostream* out) { *out << row.name; }


// Switching off sends 0 whatever the value, while type 4 ignores enable and sends the value. The
// value is written as a signed number, so 0xFFFFFFFF goes out as -1. Types 0, 5 and 7 all send the
// restore command. Success needs an OK followed by its line end, in either case of letters.
const SetCase kSetCases[] = {
    {"lock on", 1, 310, true, {}, true, "AT+GTLOCKCAR=1,310\r\n"},
    {"lock off ignores the value", 1, 310, false, {}, true, "AT+GTLOCKCAR=0\r\n"},
    {"manual on", 2, 65535, true, {}, true, "AT+GTMSELCAR=65535\r\n"},
    {"manual off sends 0", 2, 12, false, {}, true, "AT+GTMSELCAR=0\r\n"},
    {"auto on sends 1 whatever the value", 3, 99, true, {}, true, "AT+GTASELCAR=1\r\n"},
    {"auto off", 3, 99, false, {}, true, "AT+GTASELCAR=0\r\n"},
    {"factory default ignores enable", 4, 311, false, {}, true, "AT+GTFDCAR=311\r\n"},
    {"value goes out signed; the module refuses it", 4, 0xFFFFFFFF, true, {}, false, "AT+GTFDCAR=-1\r\n"},
    {"restore", 5, 1, true, {}, true, "AT+GTRSTRCAR\r\n"},
    {"type 7 restores", 7, 1, true, {}, true, "AT+GTRSTRCAR\r\n"},
    {"type 0 restores", 0, 0, false, {}, true, "AT+GTRSTRCAR\r\n"},
    {"ERROR", 2, 3, true, {{"carrier.reply.AT+GTMSELCAR", "\r\nERROR\r\n"}}, false, "AT+GTMSELCAR=3\r\n"},
    {"ok in lower case", 2, 3, true, {{"carrier.reply.AT+GTMSELCAR", "\r\nok\r\n"}}, true, "AT+GTMSELCAR=3\r\n"},
    {"OK without its line end", 2, 3, true, {{"carrier.reply.AT+GTMSELCAR", "\r\nOK"}}, false, "AT+GTMSELCAR=3\r\n"},
    {"failure status", 3, 1, true, {{"carrier.fault.AT+GTASELCAR", "failure_status"}}, false, "AT+GTASELCAR=1\r\n"},
    {"late reply still counts",
     3,
     1,
     true,
     {{"carrier.fault.AT+GTASELCAR", "delayed_reply 30"}},
     true,
     "AT+GTASELCAR=1\r\n"},
};

class SetCarrierSwitch : public oem_test::ExportsFixture, public ::testing::WithParamInterface<SetCase> {};

// The result follows the module's answer, so a command that went out correctly can still be
// expected to return false.
TEST_P(SetCarrierSwitch, SendsTheCommandAndReadsOk) {
  const SetCase& c = GetParam();
  apply(c.settings);
  EXPECT_EQ(OEM_SetCarrierSwitch(c.type, c.value, c.enable), c.result);
  EXPECT_EQ(module_.commands(), std::vector<std::string>{c.command});
  expect_channels_released();
}

INSTANTIATE_TEST_SUITE_P(Table, SetCarrierSwitch, ::testing::ValuesIn(kSetCases),
                         oem_test::RowName<SetCase>);

struct IdCase {
  const char* name;
  Settings settings;
  // 0 when the reply gives no id or the command fails, -1 when the number does not fit.
  int32_t id;
};
void PrintTo(const IdCase& row, std::ostream* out) { *out << row.name; }


// The two rows around 2147483647 pin the edge of the signed range. The row with "ATT,X" checks
// that the cut is made at the first comma, ahead of the quoted name.
const IdCase kIdCases[] = {
    {"module's current carrier", {{"carrier.current", "12"}, {"carrier.current_name", "VERIZON"}}, 12},
    {"id and quoted name", {{"carrier.reply.AT+GTCURCAR", "\r\n+GTCURCAR: 12,\"ATT,X\"\r\n\r\nOK\r\n"}}, 12},
    {"no OK", {{"carrier.reply.AT+GTCURCAR", "\r\n+GTCURCAR: 12\r\n"}}, 0},
    {"no marker", {{"carrier.reply.AT+GTCURCAR", "\r\nOK\r\n"}}, 0},
    {"ERROR", {{"carrier.reply.AT+GTCURCAR", "\r\nERROR\r\n"}}, 0},
    {"largest id", {{"carrier.reply.AT+GTCURCAR", "\r\n+GTCURCAR: 2147483647\r\n\r\nOK\r\n"}}, 2147483647},
    {"id beyond 31 bits", {{"carrier.reply.AT+GTCURCAR", "\r\n+GTCURCAR: 2147483648\r\n\r\nOK\r\n"}}, -1},
    {"OK before the marker", {{"carrier.reply.AT+GTCURCAR", "\r\nOK\r\n+GTCURCAR: 5,\"X\""}}, 0},
    {"failure status leaves the reply empty", {{"carrier.fault.AT+GTCURCAR", "failure_status"}}, 0},
};

class GetCurrentCarrierId : public oem_test::ExportsFixture, public ::testing::WithParamInterface<IdCase> {};

// The query is expected to go out exactly once in every row, including those where the command
// fails.
TEST_P(GetCurrentCarrierId, ReplyGivesTheId) {
  const IdCase& c = GetParam();
  apply(c.settings);
  EXPECT_EQ(OEM_GetCurrentCarrierID(), c.id);
  EXPECT_EQ(module_.commands(), std::vector<std::string>{"AT+GTCURCAR?\r\n"});
  expect_channels_released();
}

INSTANTIATE_TEST_SUITE_P(Table, GetCurrentCarrierId, ::testing::ValuesIn(kIdCases),
                         oem_test::RowName<IdCase>);

// A host that passes no place for an output gets the result alone.
class GetCarrierSwitchWithoutOutputs : public oem_test::ExportsFixture {};

// The lock query is used because its reply gives both outputs, so a successful call has to skip
// both null pointers. The second setting covers the failing reading.
TEST_F(GetCarrierSwitchWithoutOutputs, ReturnsTheResultAlone) {
  module_.set_setting("config.lockcar", "1,310");
  EXPECT_TRUE(OEM_GetCarrierSwitch(1, nullptr, nullptr));
  module_.set_setting("config.lockcar", "0");
  EXPECT_FALSE(OEM_GetCarrierSwitch(1, nullptr, nullptr));
}

// The module keeps what was set: a switch set through one call reads back
// through the next, and the restore undoes them.
class CarrierRoundTrip : public oem_test::ExportsFixture {};

// The sets use ASSERT because later steps build on them: without the stored lock or factory
// default, the reads that follow would fail for a misleading reason.
TEST_F(CarrierRoundTrip, SetThenGetThenRestore) {
  ASSERT_TRUE(OEM_SetCarrierSwitch(1, 310, true));
  ASSERT_TRUE(OEM_SetCarrierSwitch(4, 101, true));
  uint32_t value = 0;
  bool enabled = false;
  ASSERT_TRUE(OEM_GetCarrierSwitch(1, &value, &enabled));
  EXPECT_EQ(value, 310u);
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(OEM_SetCarrierSwitch(5, 0, false));
  // After the restore the lock is off and its reply has no comma, so the query itself fails rather
  // than returning a cleared flag.
  EXPECT_FALSE(OEM_GetCarrierSwitch(1, &value, &enabled));
  // The restore makes the factory default set above, 101, the current carrier.
  EXPECT_EQ(OEM_GetCurrentCarrierID(), 101);
}

}  // namespace
