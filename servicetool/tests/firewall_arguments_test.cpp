/*
 * Compares the netsh argument text built for each rule command letter for letter, including the
 * uneven spaces around the equals signs. No command is run here. Refused input is part of the same
 * table.
 */
#include "FirewallRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace servicetool;

// One call and its expected text. A null text means that the call must return false, and the
// output string is then not looked at.
struct ArgumentCase {
  const char* name;
  RuleCommand command;
  const char* rule;
  const char* program;
  const char* arguments;  // null: refused
};

class FirewallArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(FirewallArguments, AreNetshWordsWithQuotedNameAndProgram) {
  const ArgumentCase& c = GetParam();
  std::string arguments;
  ASSERT_EQ(firewall_arguments(c.command, c.rule, c.program, arguments), c.arguments != nullptr);
  if (c.arguments != nullptr) {
    EXPECT_EQ(arguments, c.arguments);
  }
}

// The program is given bare, quoted, and quoted with arguments, and comes out in one pair of
// quotes with the arguments dropped. In the refused names and paths, a quote or a last backslash
// would change where the quoted text ends.
INSTANTIATE_TEST_SUITE_P(
    Commands, FirewallArguments,
    ::testing::Values(
        ArgumentCase{"Inbound", RuleCommand::add_inbound, "My Svc", "\"C:\\Program Files\\svc.exe\"",
                     "advfirewall firewall add rule name=\"My Svc\" dir=in program= \"C:\\Program Files\\svc.exe\" "
                     "action = allow"},
        ArgumentCase{"Outbound", RuleCommand::add_outbound, "Svc", "C:\\svc.exe",
                     "advfirewall firewall add rule name=\"Svc\" dir=out program= \"C:\\svc.exe\" action = allow"},
        ArgumentCase{"Delete", RuleCommand::remove, "Svc", "\"C:\\svc.exe\" -run",
                     "advfirewall firewall delete rule name=\"Svc\" program = \"C:\\svc.exe\""},
        ArgumentCase{"QuoteInName", RuleCommand::add_inbound, "a\" dir=out", "C:\\svc.exe", nullptr},
        ArgumentCase{"QuoteInPath", RuleCommand::remove, "Svc", "C:\\a\"b.exe", nullptr},
        ArgumentCase{"TrailingBackslash", RuleCommand::add_outbound, "Svc", "\"C:\\dir\\\"", nullptr},
        ArgumentCase{"TrailingBackslashInName", RuleCommand::add_outbound, "Svc\\", "C:\\svc.exe", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
