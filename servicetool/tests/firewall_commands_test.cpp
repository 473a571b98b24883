/*
 * Runs the firewall functions for real, with a script in the place of netsh that logs what it was
 * given. The log shows which commands ran and in what order, and the return values show that
 * starting a command is what counts. A last test checks the time limit of the program runner
 * itself.
 */
#include "FirewallRules.h"

#include "stand_in_fixture.h"

#include "platform/processes.h"


namespace {

using namespace servicetool;
using servicetool_test::StandInTest;

// netsh is replaced by a script that records the command it was given.
class FirewallCommands : public StandInTest {
 protected:
  // Must be called before the firewall functions, which otherwise find no netsh to start. The exit
  // code lets a test play a failing command.
  void install_recorder(int exit_code) {
    const auto script = path_of("system32/netsh.exe");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << path_of("netsh.log").string() << "'\nexit "
                          << exit_code << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> recorded() const { return lines_of(path_of("netsh.log")); }
};

TEST_F(FirewallCommands, RunInOrder) {
  // The script exits with 3, yet both calls must give true, since the command was started.
  install_recorder(3);
  EXPECT_TRUE(delete_firewall_rule("Svc", "\"C:\\S\\svc.exe\""));
  EXPECT_TRUE(add_firewall_rules(kRuleInbound | kRuleOutbound, "\"C:\\S\\svc.exe\"", "Svc"));
  EXPECT_EQ(recorded(), (std::vector<std::string>{
                            "advfirewall firewall delete rule name=\"Svc\" program = \"C:\\S\\svc.exe\"",
                            "advfirewall firewall add rule name=\"Svc\" dir=in program= \"C:\\S\\svc.exe\" action = allow",
                            "advfirewall firewall add rule name=\"Svc\" dir=out program= \"C:\\S\\svc.exe\" action = allow",
                        }));
}

TEST_F(FirewallCommands, SingleDirectionRunsOneCommand) {
  install_recorder(0);
  EXPECT_TRUE(add_firewall_rules(kRuleOutbound, "C:\\svc.exe", "Svc"));
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_NE(recorded()[0].find("dir=out"), std::string::npos);
}

TEST_F(FirewallCommands, RefusedNameRunsNothing) {
  install_recorder(0);
  EXPECT_FALSE(add_firewall_rules(kRuleInbound | kRuleOutbound, "C:\\svc.exe", "x\" & calc"));
  EXPECT_TRUE(recorded().empty());
}

// No recorder is installed here, so there is no program to start.
TEST_F(FirewallCommands, MissingProgramIsTheFalseResult) {
  EXPECT_FALSE(delete_firewall_rule("Svc", "C:\\svc.exe"));
}

TEST(RunHiddenProgram, StopsWaitingAtTheTimeLimit) {
  k270test::TempFolder folder;
  const std::string script = folder / "slow";
  // The exec replaces the shell with the sleep, so the process being waited for is the sleeping
  // one. It lasts 20 seconds against a limit of 100 ms.
  std::ofstream(script) << "#!/bin/sh\nexec sleep 20\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_EQ(platform::run_hidden_program(script, "", 100).outcome, platform::ProgramRun::Outcome::timed_out);
}

}  // namespace
