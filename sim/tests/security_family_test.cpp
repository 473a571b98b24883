// The security family keeps its access level across commands, grants access
// only for the right code and reports the tag lists it was given.
#include "sim/SecurityFamily.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a module with only the security family, an access code and two tag lists that
// can be told apart in a reply. The family keeps its state in the module's settings, so tests
// script it and check it through the same keys.
class SecurityFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::install_security_family(module_);
    module_.set_setting("sec.code", "0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08");
    module_.set_setting("sec.tag.plain", "{1,2,3}");
    module_.set_setting("sec.tag.secure", "{4,5,6}");
  }
  std::string ask(const std::string& command) { return module_.reply_for(command); }
  sim::AtModule module_;
};

// The wrong code differs only in its last byte, 0x09 for 0x08, and must leave the level unset. The
// right one raises it to 3, the first argument of the command. Clearing stores "0", which is not
// the same as the empty text of a level never set.
TEST_F(SecurityFamilyTest, VerificationGrantsAccessAndCloseAccessTakesItAway) {
  EXPECT_NE(ask("at@sec:status_info()\r\n").find("access_level = 0, result_cause = 0"), std::string::npos);
  EXPECT_NE(ask("at@sec:code_verify(3,{0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x09})\r\n").find("result_cause = 2"),
            std::string::npos);
  EXPECT_EQ(module_.setting("sec.level"), "");
  EXPECT_NE(ask("at@sec:code_verify(3,{0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08})\r\n").find("result_cause = 0"),
            std::string::npos);
  EXPECT_NE(ask("at@sec:status_info()\r\n").find("access_level = 3"), std::string::npos);
  ask("at@sec:code_clear(0)\r\n");
  EXPECT_EQ(module_.setting("sec.level"), "0");
}

TEST_F(SecurityFamilyTest, HardwareDetailsHoldTheTagsOfItsMode) {
  const struct {
    const char* mode;
    bool plain, secure;
  } cases[] = {{"plain", true, false}, {"secure", false, true}, {"none", false, false}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same module serves all four rows, so each mode has to replace the one before it.
    module_.set_setting("sec.tags", c.mode);
    const std::string reply = ask("at@sec:hw_details()\r\n");
    EXPECT_EQ(reply.find("{1,2,3}") != std::string::npos, c.plain);
    EXPECT_EQ(reply.find("{4,5,6}") != std::string::npos, c.secure);
  }
}

TEST_F(SecurityFamilyTest, ScriptedCausesFaultsEchoAndSlowStart) {
  module_.set_setting("sec.cause.hw_details", "5");
  module_.set_setting("sec.fault.status_info", "no_reply");
  module_.set_setting("sec.echo", "1");
  module_.set_setting("at.silent_first", "2");
  EXPECT_NE(ask("at@sec:hw_details()\r\n").find("result_cause = 5"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this checks that the reply
  // begins with the echoed command.
  EXPECT_EQ(ask("at@sec:hw_details()\r\n").rfind("at@sec:hw_details()\r\n", 0), 0u);
  EXPECT_EQ(module_.answer_for("at@sec:status_info()\r\n").fault, sim::Fault::no_reply);
  // Two silent answers are still due here although three security commands came before, so those
  // don't use up the count; the third plain at is answered.
  EXPECT_EQ(module_.answer_for("at\r\n").fault, sim::Fault::no_reply);
  EXPECT_EQ(module_.answer_for("at\r\n").fault, sim::Fault::no_reply);
  EXPECT_EQ(module_.answer_for("at\r\n").fault, sim::Fault::none);
  // The echo is still on, yet an unknown function gets the bare error.
  EXPECT_EQ(ask("at@sec:unknown()\r\n"), "\r\nERROR\r\n");
}

}  // namespace
