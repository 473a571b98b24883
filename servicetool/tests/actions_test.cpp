/*
 * Drives whole command lines through run_command_line against planted services and processes, then
 * checks the exit code, the printed text and the resulting service state. Exit code 1 goes with
 * missing or refused input, 2 with a service operation that failed, and 5 with an unknown or
 * missing action and with both stop actions. The program echoes its arguments before anything
 * else, so most output checks first strip that echo. Firewall commands are observed through a
 * shell script put in the place of netsh.
 */
#include "Actions.h"

#include "fake_clock.h"
#include "stand_in_fixture.h"

#include <sstream>

namespace {

using servicetool::run_command_line;
using servicetool_test::StandInTest;

// The folder of this path matters: a binpath without a folder is completed from it.
constexpr const char* kProgram = "C:\\Tools\\ZoltSrvM.exe";

class CommandLine : public StandInTest {
 protected:
  // Puts the program name in front, so callers list only what follows it, and clears the output so
  // that one test can run several command lines.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ZoltSrvM");
    out_.str("");
    return run_command_line(arguments, kProgram, out_);
  }
  // What follows the echoed arguments.
  std::string printed_after_echo(size_t argument_count) const {
    std::string text = out_.str();
    // Cuts one line per echoed argument, each ended by a carriage return and line feed. The count
    // includes the program name: two arguments passed to run mean a count of 3.
    for (size_t i = 0; i < argument_count; ++i) text.erase(0, text.find("\r\n") + 2);
    return text;
  }

  std::ostringstream out_;
  k270test::FakeClock clock_;
};

TEST_F(CommandLine, NoActionEchoesTheProgramAndGivesFive) {
  EXPECT_EQ(run({}), 5);
  EXPECT_EQ(out_.str(), "ZoltSrvM\r\n");
}

TEST_F(CommandLine, EveryArgumentIsEchoedOnItsOwnLine) {
  run({"-nothing", "a=b", "plain"});
  EXPECT_EQ(out_.str(), "ZoltSrvM\r\n-nothing\r\na=b\r\nplain\r\n");
}

// One command line and its expected exit code; the name becomes the last part of the test's name.
struct ExitCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
};

class ExitCodes : public CommandLine, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, MatchTheAction) {
  // The service is planted anew for every case, so a case that removes or stops it cannot affect
  // the next one.
  plant_service("Present", {{"binary_path", "\"C:\\P\\p.exe\""}, {"state", "running"}});
  EXPECT_EQ(run(GetParam().arguments), GetParam().exit_code) << out_.str();
}

// The stop actions give 5 whether or not the service exists. Action names are accepted in other
// cases, as -Uninstall shows, but the value of option is compared exactly, so AddRecover counts as
// unknown and gives 5 where addrecover gives 0.
INSTANTIATE_TEST_SUITE_P(
    Actions, ExitCodes,
    ::testing::Values(ExitCase{"UnknownAction", {"-start", "servicename=Present"}, 5},
                      ExitCase{"InstallWithoutBinPath", {"-install", "servicename=New"}, 1},
                      ExitCase{"InstallWithoutName", {"-install", "binpath=C:\\a.exe"}, 1},
                      ExitCase{"InstallWithEmptyName", {"-install", "servicename=", "binpath=C:\\a.exe"}, 1},
                      ExitCase{"UninstallWithoutName", {"-uninstall"}, 1},
                      ExitCase{"UninstallMissing", {"-uninstall", "servicename=Missing"}, 2},
                      ExitCase{"UninstallPresent", {"-Uninstall", "servicename=Present"}, 0},
                      ExitCase{"StopServiceAlwaysFive", {"-stopservice", "servicename=Present"}, 5},
                      ExitCase{"StopServiceMissingFive", {"-stopservice", "servicename=Missing"}, 5},
                      ExitCase{"StopProcessUnmatched", {"-stopprocess", "binpath=C:\\none\\x.exe"}, 5},
                      ExitCase{"OptionOtherCase", {"-serveroption", "servicename=Present", "option=AddRecover"}, 5},
                      ExitCase{"OptionMissing", {"-serveroption", "servicename=Present"}, 5},
                      ExitCase{"AddRecover", {"-serveroption", "servicename=Present", "option=addrecover"}, 0},
                      ExitCase{"AddRecoverMissing", {"-serveroption", "servicename=Missing", "option=addrecover"}, 2},
                      ExitCase{"ChangeStartMissing", {"-serveroption", "servicename=Missing", "option=changestart"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused install leaves nothing behind the echo: no service and no message.
TEST_F(CommandLine, InstallWithoutBinPathTouchesNoService) {
  EXPECT_EQ(run({"-install", "servicename=New"}), 1);
  EXPECT_FALSE(service_exists("New"));
  EXPECT_EQ(printed_after_echo(3), "");
}

// Action and keys are matched without regard to case. The bare file name gets the program's folder
// and a pair of quotes, and the display name falls back to the service name.
TEST_F(CommandLine, InstallInCapitalsTakesABareFileFromTheProgramFolder) {
  EXPECT_EQ(run({"-INSTALL", "SERVICENAME=New", "BinPath=svc.exe"}), 0);
  EXPECT_EQ(service("New")["binary_path"], "\"C:\\Tools\\svc.exe\"");
  EXPECT_EQ(service("New")["display_name"], "New");
  EXPECT_EQ(service("New")["state"], "running");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(printed_after_echo(4).rfind("service install success", 0), 0u);
}

// A path that already begins with a quote is stored unchanged, with the arguments after it.
TEST_F(CommandLine, InstallKeepsAQuotedPathAndTheDisplayName) {
  EXPECT_EQ(run({"-install", "servicename=New", "binpath=\"D:\\S\\s.exe\" -run", "displayname=Shown"}), 0);
  EXPECT_EQ(service("New")["binary_path"], "\"D:\\S\\s.exe\" -run");
  EXPECT_EQ(service("New")["display_name"], "Shown");
}

TEST_F(CommandLine, InstallQuotesAnUnquotedFullPath) {
  EXPECT_EQ(run({"-install", "servicename=New", "binpath=D:\\S\\s.exe"}), 0);
  EXPECT_EQ(service("New")["binary_path"], "\"D:\\S\\s.exe\"");
}

// The slash makes the creation fail, and the platform's error code appears in the message. The
// path itself is acceptable, so the exit code is 2 and not 1.
TEST_F(CommandLine, InstallThatFailsGivesTwo) {
  EXPECT_EQ(run({"-install", "servicename=bad/name", "binpath=D:\\S\\s.exe"}), 2);
  EXPECT_EQ(printed_after_echo(4), "CreateService failed (123)\n");
}

// Checks both sides of the 519-character limit, counting the path after the quotes are added. With
// the three characters of the drive prefix, 515 more make 518, and quoted 520, which is refused;
// 514 more make exactly 519 and fit.
TEST_F(CommandLine, ValuesTooLongForTheRecordAreRefusedNotCut) {
  const std::string long_name(520, 'n');
  EXPECT_EQ(run({"-install", "servicename=" + long_name, "binpath=D:\\s.exe"}), 1);
  EXPECT_NE(out_.str().find("servicename is longer than 519"), std::string::npos);
  // Quoting adds two characters, so 518 characters of path no longer fit.
  EXPECT_EQ(run({"-install", "servicename=New", "binpath=D:\\" + std::string(515, 'p')}), 1);
  EXPECT_NE(out_.str().find("binpath is longer than 519"), std::string::npos);
  EXPECT_EQ(run({"-install", "servicename=New", "binpath=D:\\" + std::string(514, 'p')}), 0);
  EXPECT_EQ(service("New")["binary_path"].size(), 519u);
  // The length check also guards actions other than install.
  EXPECT_EQ(run({"-serveroption", "servicename=" + long_name, "option=changestart", "starttype=4"}), 1);
}

// The command line names the service only, so the program in the recorded rule must come from the
// path registered with the service.
TEST_F(CommandLine, UninstallRemovesTheServiceAndDeletesItsRule) {
  const auto netsh = path_of("system32/netsh.exe");
  // The script appends its first argument to a log. The whole netsh command arrives as that one
  // argument, so the log has one line per command.
  std::ofstream(netsh) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << path_of("netsh.log").string() << "'\n";
  std::filesystem::permissions(netsh, std::filesystem::perms::owner_all);
  plant_service("Present", {{"binary_path", "\"C:\\P\\p.exe\""}, {"state", "running"}});
  EXPECT_EQ(run({"-uninstall", "servicename=Present"}), 0);
  EXPECT_FALSE(service_exists("Present"));
  EXPECT_EQ(lines_of(path_of("netsh.log")),
            std::vector<std::string>{"advfirewall firewall delete rule name=\"Present\" program = \"C:\\P\\p.exe\""});
  // The firewall command's outcome is not printed.
  EXPECT_EQ(printed_after_echo(3), "Service deleted successfully\n");
}

// An old rule is deleted before the inbound and outbound ones are added, which keeps repeated
// installs from piling up rules. The script exits with 1 to show that a failing netsh changes
// neither the message nor the exit code.
TEST_F(CommandLine, InstallSetsTheRulesAfterTheService) {
  const auto netsh = path_of("system32/netsh.exe");
  std::ofstream(netsh) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << path_of("netsh.log").string() << "'\nexit 1\n";
  std::filesystem::permissions(netsh, std::filesystem::perms::owner_all);
  EXPECT_EQ(run({"-install", "servicename=New", "binpath=D:\\S\\s.exe"}), 0);
  const auto commands = lines_of(path_of("netsh.log"));
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].rfind("advfirewall firewall delete rule name=\"New\" program = \"D:\\S\\s.exe\"", 0), 0u);
  EXPECT_NE(commands[1].find("dir=in"), std::string::npos);
  EXPECT_NE(commands[2].find("dir=out"), std::string::npos);
  // Failing firewall commands leave the print and the exit code alone.
  EXPECT_EQ(printed_after_echo(4), "service install success");
}

// The service name is printed directly in front of the fixed text, without a space. The exit code
// is 5 although the stop worked, so the planted state has to prove it.
TEST_F(CommandLine, StopServicePrintsTheNameAndStopsIt) {
  plant_service("Svc", {{"binary_path", "\"C:\\S\\s.exe\""}, {"state", "running"}});
  EXPECT_EQ(run({"-stopservice", "servicename=Svc"}), 5);
  EXPECT_EQ(printed_after_echo(3), "SvcKill ProcessEx \r\n");
  EXPECT_EQ(service("Svc")["state"], "stopped");
}

// Two instances of one program are planted; the first is ended and the second must survive.
TEST_F(CommandLine, StopProcessEndsOneInstanceSilently) {
  plant_process(1, "C:\\S\\s.exe");
  plant_process(2, "C:\\S\\s.exe");
  EXPECT_EQ(run({"-stopprocess", "binpath=\"C:\\S\\s.exe\""}), 5);
  EXPECT_FALSE(process_running(1));
  EXPECT_TRUE(process_running(2));
  EXPECT_EQ(printed_after_echo(3), "");
}

// The path and display name are planted too, so that a change that overwrote the other settings
// would show.
TEST_F(CommandLine, ChangeStartSetsOnlyTheStartType) {
  plant_service("Svc", {{"binary_path", "\"C:\\S\\s.exe\""}, {"display_name", "Shown"}, {"start_type", "2"}});
  EXPECT_EQ(run({"-serveroption", "servicename=Svc", "option=changestart", "starttype=4"}), 0);
  EXPECT_EQ(printed_after_echo(5), "Svcchangestart \r\n");
  EXPECT_EQ(service("Svc")["start_type"], "4");
  EXPECT_EQ(service("Svc")["binary_path"], "\"C:\\S\\s.exe\"");
  EXPECT_EQ(service("Svc")["display_name"], "Shown");
  // Text without leading digits is not refused: it is read as 0 and set as the start type.
  EXPECT_EQ(run({"-serveroption", "servicename=Svc", "option=changestart", "starttype=demand"}), 0);
  EXPECT_EQ(service("Svc")["start_type"], "0") << "non-numeric text reads as 0";
}

TEST_F(CommandLine, AddRecoverPrintsAndSetsTheActions) {
  plant_service("Svc", {{"state", "running"}});
  EXPECT_EQ(run({"-serveroption", "servicename=Svc", "option=addrecover"}), 0);
  EXPECT_EQ(printed_after_echo(4), "SvcAdd Recover \r\n");
  // The stored form is the reset period, then a kind and a delay in milliseconds for each action:
  // here 0, then three restarts after 30000.
  EXPECT_EQ(service("Svc")["recovery"], "0;1:30000,1:30000,1:30000");
}

}  // namespace
