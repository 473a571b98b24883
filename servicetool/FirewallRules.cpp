#include "FirewallRules.h"

#include "ServiceRecord.h"

#include "platform/files.h"
#include "platform/os_info.h"
#include "platform/processes.h"

namespace servicetool {
namespace {

bool quotable(const std::string& text) {
  return text.find('"') == std::string::npos && (text.empty() || text.back() != '\\');
}

// Runs netsh by its full path and reports how it ended.
bool run_firewall_command(RuleCommand command, const std::string& name, const std::string& program,
                          std::ostream& out) {
  std::string arguments;
  if (!firewall_arguments(command, name, program, arguments)) {
    out << "Firewall rule refused: the name or program contains a double quote\r\n";
    return false;
  }
  const std::string netsh = platform::system_folder() + platform::kPathSeparator + "netsh.exe";
  const platform::ProgramRun run = platform::run_hidden_program(netsh, arguments, kFirewallWaitMs);
  switch (run.outcome) {
    case platform::ProgramRun::Outcome::ended:
      out << "Firewall command ended with exit code " << run.exit_code << "\r\n";
      return true;
    case platform::ProgramRun::Outcome::timed_out:
      out << "Firewall command did not end within " << kFirewallWaitMs << " ms\r\n";
      return true;
    case platform::ProgramRun::Outcome::not_started:
      break;
  }
  out << "Firewall command could not be started (" << run.error << ")\r\n";
  return false;
}

}  // namespace

bool firewall_arguments(RuleCommand command, const std::string& name, const std::string& program,
                        std::string& arguments) {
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
      arguments = "advfirewall firewall delete rule name=" + quoted_name + " program = " + quoted_path;
      return true;
  }
  return false;
}

bool add_firewall_rules(unsigned directions, const std::string& program, const std::string& name,
                        std::ostream& out) {
  bool started = false;
  if (directions & kRuleInbound) started = run_firewall_command(RuleCommand::add_inbound, name, program, out);
  if (directions & kRuleOutbound) started = run_firewall_command(RuleCommand::add_outbound, name, program, out);
  return started;
}

bool delete_firewall_rule(const std::string& name, const std::string& program, std::ostream& out) {
  return run_firewall_command(RuleCommand::remove, name, program, out);
}

}  // namespace servicetool
