// The hardware-kind check against the module's security family: its results,
// the commands it sends, and that it leaves the module locked as it found it.
#include "HardwareKind.h"

#include "staging_rig.h"

#include <gtest/gtest.h>

namespace {

using firmhand_test::StagingRig;

// The ticker is declared before the call and destroyed after it, so the check runs from start to
// end while the ticker is on the rig's clock.
int check(StagingRig& rig) {
  k270test::ClockTicker ticker(rig.clock_);
  return CheckFirmwareFlag(ToolChannel, rig.log_, rig.security_);
}

// The command count and the closing flag tell the paths apart where results are equal: -1 after 2
// commands without a close is a details cause read directly, -1 after 5 with a close is the same
// cause after verification.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> module;
  int result;
  size_t commands;  // security commands sent
  bool closed;      // the last one closed access
};

// A close that fails outranks what was read before it: the module that gives 1 in the first row
// gives -3 in the last, and a details cause turns from -1 into -3 the same way.
TEST(HardwareKind, ResultsAndTheCommandsBehindThem) {
  const Case cases[] = {
      {"plain after verification", {}, 1, 5, true},
      {"secure after verification", {{"sec.tags", "secure"}}, 2, 5, true},
      {"both lists: plain first", {{"sec.tags", "both"}}, 1, 5, true},
      {"neither list", {{"sec.tags", "none"}}, -4, 5, true},
      {"level 1 reads directly", {{"sec.level", "1"}}, 1, 2, false},
      {"level 2 reads directly", {{"sec.level", "2"}, {"sec.tags", "secure"}}, 2, 2, false},
      {"level 3 without list", {{"sec.level", "3"}, {"sec.tags", "none"}}, -4, 2, false},
      {"status cause", {{"sec.cause.status_info", "3"}}, -1, 1, false},
      {"status silent", {{"sec.fault.status_info", "no_reply"}}, -3, 1, false},
      {"status failure status", {{"sec.fault.status_info", "failure_status"}}, -3, 1, false},
      {"details cause without verification", {{"sec.level", "1"}, {"sec.cause.hw_details", "2"}}, -1, 2, false},
      {"details silent without verification", {{"sec.level", "1"}, {"sec.fault.hw_details", "no_reply"}}, -3, 2,
       false},
      {"code refused", {{"sec.code", "0x0A,0x0B,0x0C,0x0D,0x0E,0x0F,0x10,0x11"}}, -1, 3, true},
      {"verification silent", {{"sec.fault.code_verify", "no_reply"}}, -3, 3, true},
      {"level 2 after verification", {{"sec.verify_level", "2"}}, -2, 4, true},
      {"level 2 and close fails", {{"sec.verify_level", "2"}, {"sec.fault.code_clear", "no_reply"}}, -3, 4, true},
      {"details silent after verification", {{"sec.fault.hw_details", "no_reply"}}, -3, 5, true},
      {"details cause after verification", {{"sec.cause.hw_details", "6"}}, -1, 5, true},
      {"details cause and close fails", {{"sec.cause.hw_details", "6"}, {"sec.fault.code_clear", "empty_data"}}, -3,
       5, true},
      {"plain but close fails", {{"sec.fault.code_clear", "failure_status"}}, -3, 5, true},
  };
  // Each row gets its own rig, so settings and recorded commands do not carry over to the next
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagingRig rig;
    for (const auto& [key, value] : c.module) rig.module_.set_setting(key, value);
    EXPECT_EQ(check(rig), c.result) << rig.log_text();
    const std::vector<std::string> sent = rig.security_commands();
    EXPECT_EQ(sent.size(), c.commands);
    // The test for empty comes first because back() on an empty vector is undefined. Comparing
    // with the flag fails on an unexpected close as well as on a missing one.
    EXPECT_EQ(!sent.empty() && sent.back() == "at@sec:code_clear(0)\r\n", c.closed);
  }
}

// -4 is also the result for a module in neither list, so the log text and the empty command list
// are what identify this case.
TEST(HardwareKind, NoChannelOrNoModuleIsMinusFour) {
  StagingRig rig;
  EXPECT_EQ(CheckFirmwareFlag([] { return nullptr; }, rig.log_, rig.security_), -4);
  sim::install_mbn_server(nullptr);
  EXPECT_EQ(check(rig), -4);
  EXPECT_NE(rig.log_text().find("Open mbim channel fail, return -4."), std::string::npos);
  EXPECT_TRUE(rig.module_.commands().empty());
}

// One digit is read: 17 gives 1. A value of 0 is ambiguous, since a real 0, the letter x and a
// missing field give it too; the shown text holds "0", "x" or nothing.
TEST(HardwareKind, RepliesAreReadByKey) {
  const struct {
    const char* reply;
    const char* key;
    int value;
    const char* shown;
  } cases[] = {
      {"\r\n@sec:status_info: access_level = 3, result_cause = 0\r\nOK\r\n", "access_level", 3, "3"},
      {"\r\n@sec:status_info: access_level = 3, result_cause = 0\r\nOK\r\n", "result_cause", 0, "0"},
      // An echo or other text with 'a' and 'r' before the field moves nothing.
      {"at@sec:status_info()\r\nrr access_level =2\r\n", "access_level", 2, "2"},
      {"access_level = x", "access_level", 0, "x"},
      {"access_level = ", "access_level", 0, ""},
      {"", "access_level", 0, ""},
      {"\r\nOK\r\n", "result_cause", 0, ""},
      {"result_cause = 17", "result_cause", 1, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string shown;
    EXPECT_EQ(ReadReplyField(c.reply, c.key, shown), c.value);
    EXPECT_EQ(shown, c.shown);
  }
}

// A tag at index 0 is not counted, one at index 1 is, as in "x{1,2,3}". An empty tag counts
// nowhere.
TEST(HardwareKind, ATagCountsOnlyAfterTheFirstCharacter) {
  const std::string tag = "{1,2,3}";
  EXPECT_TRUE(ReplyHoldsTag("\r\ntags = {1,2,3}\r\n", tag));
  EXPECT_TRUE(ReplyHoldsTag("x{1,2,3}", tag));
  EXPECT_FALSE(ReplyHoldsTag("{1,2,3}", tag));
  EXPECT_FALSE(ReplyHoldsTag("{1,2,3} {1,2,4}", tag));
  EXPECT_FALSE(ReplyHoldsTag("tags = {1,2,3,4}", "{1,2,3,5}"));
  EXPECT_FALSE(ReplyHoldsTag("anything", ""));
}

// The code is 8 groups of 4 characters and 7 commas, 39 in all, and each echo becomes 39
// asterisks, so the reply keeps its length. The lower-case echo must be masked too.
TEST(HardwareKind, TheCodeIsMaskedInEveryCaseItIsEchoed) {
  const std::string code = "0x1A,0x2B,0x3C,0x4D,0x5E,0x6F,0x70,0x81";
  EXPECT_EQ(MaskAccessCode("v(3,{0x1a,0x2b,0x3c,0x4d,0x5e,0x6f,0x70,0x81}) {" + code + "}", code),
            "v(3,{" + std::string(code.size(), '*') + "}) {" + std::string(code.size(), '*') + "}");
  EXPECT_EQ(MaskAccessCode("\r\nOK\r\n", code), "\r\nOK\r\n");
}

}  // namespace
