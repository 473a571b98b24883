/*
 * Adds and removes Windows firewall rules for a program by running netsh hidden. The public calls
 * go through run_firewall_command, which has firewall_arguments build the command text and starts
 * nothing if that refuses the name or path. A true result means that netsh was started, not that
 * the rule was changed.
 */
#include "FirewallRules.h"

#include "ServiceRecord.h"

#include "platform/files.h"
#include "platform/os_info.h"
#include "platform/processes.h"

namespace servicetool {
namespace {

// A quote inside the text would end the quoted argument early, and a backslash at its end would
// escape the closing quote. The empty test comes first because back() needs a character.
bool quotable(const std::string& text) {
  return text.find('"') == std::string::npos && (text.empty() || text.back() != '\\');
}

// Runs netsh by its full path; true when it could be started. How the
// command ended is not looked at (nothing is printed either way).
bool run_firewall_command(RuleCommand command, const std::string& name, const std::string& program) {
  std::string arguments;
  if (!firewall_arguments(command, name, program, arguments)) return false;
  const std::string netsh = platform::system_folder() + platform::kPathSeparator + "netsh.exe";
  return platform::run_hidden_program(netsh, arguments, kFirewallWaitMs).outcome !=
         platform::ProgramRun::Outcome::not_started;
}

}  // namespace

bool firewall_arguments(RuleCommand command, const std::string& name, const std::string& program,
                        std::string& arguments) {
  // Installing passes a path already in quotes, which quotable would refuse, so the bare program
  // path is taken out before the check.
  const std::string path = program_of_binary_path(program);
  if (!quotable(name) || !quotable(path)) return false;
  const std::string quoted_name = "\"" + name + "\"";
  const std::string quoted_path = "\"" + path + "\"";
  switch (command) {
    case RuleCommand::add_inbound:
      arguments = "advfirewall firewall add rule name=" + quoted_name + " dir=in program= " + quoted_path +
                  " action = allow";
      return true;
    case RuleCommand::add_outbound:
      arguments = "advfirewall firewall add rule name=" + quoted_name + " dir=out program= " + quoted_path +
                  " action = allow";
      return true;
    case RuleCommand::remove:
      // No direction is given, so one delete covers the inbound and the outbound rule of this name
      // and program.
      arguments = "advfirewall firewall delete rule name=" + quoted_name + " program = " + quoted_path;
      return true;
  }
  return false;
}

bool add_firewall_rules(unsigned directions, const std::string& program, const std::string& name) {
  bool started = false;
  if (directions & kRuleInbound) started = run_firewall_command(RuleCommand::add_inbound, name, program);
  if (directions & kRuleOutbound) started = run_firewall_command(RuleCommand::add_outbound, name, program);
  return started;
}

bool delete_firewall_rule(const std::string& name, const std::string& program) {
  return run_firewall_command(RuleCommand::remove, name, program);
}

}  // namespace servicetool
