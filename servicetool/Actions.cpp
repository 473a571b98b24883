/*
 * Turns one action switch and its options into a service, process or firewall operation and gives
 * the exit code for it. run_command_line echoes the arguments, tries to enable the debug privilege
 * and picks the action; the action fills a ServiceRecord from the options, checks that its values
 * fit and hands it on. Messages go to the caller's stream. Only installing and uninstalling touch
 * the firewall, after the service operation has succeeded, and the firewall result does not change
 * the exit code.
 */
#include "Actions.h"

#include "FirewallRules.h"
#include "Options.h"
#include "ProcessTermination.h"
#include "ServiceOperations.h"

#include "util_text.h"

#include "platform/processes.h"

#include <map>

namespace servicetool {
namespace {

using Options = std::map<std::string, std::string>;

// A failure is only reported and the action still runs. A missing token passes silently, like
// success.
void enable_debug_privilege(std::ostream& out) {
  switch (platform::enable_debug_privilege()) {
    case platform::PrivilegeResult::lookup_failed:
      out << "Can't lookup privilege value.\n";
      break;
    case platform::PrivilegeResult::adjust_failed:
      out << "Can't adjust privilege value.\n";
      break;
    case platform::PrivilegeResult::enabled:
    case platform::PrivilegeResult::no_token:
      break;
  }
}

// False (with a message) when a value does not fit its record field.
bool fits(const std::string& key, const std::string& value, std::ostream& out) {
  if (fits_record_field(value)) return true;
  out << "The value of " << key << " is longer than " << kRecordFieldMaxLength << " characters\r\n";
  return false;
}

int install(const Options& options, const std::string& program_file, std::ostream& out) {
  ServiceRecord record;
  record.service_name = option_value(options, "servicename");
  record.binary_path = option_value(options, "binpath");
  record.display_name = option_value(options, "displayname");
  // Also guards the look at the first character of the path further down, which needs a non-empty
  // string.
  if (record.service_name.empty() || record.binary_path.empty()) return kExitMissingOption;

  // A bare file name is placed beside this program: with C:\Tools\tool.exe running, svc.exe
  // becomes C:\Tools\svc.exe. If program_file has no backslash either, the name stays bare.
  if (record.binary_path.find('\\') == std::string::npos) {
    const size_t backslash = program_file.rfind('\\');
    const std::string folder = backslash == std::string::npos ? std::string() : program_file.substr(0, backslash + 1);
    record.binary_path = folder + record.binary_path;
  }
  if (record.binary_path[0] != '"') record.binary_path = "\"" + record.binary_path + "\"";
  if (record.display_name.empty()) record.display_name = record.service_name;
  // Checked only now because the folder and the quotes add to the length. The first value that is
  // too long ends the check, and it shares its exit code with a missing option.
  if (!fits("servicename", record.service_name, out) || !fits("binpath", record.binary_path, out) ||
      !fits("displayname", record.display_name, out)) {
    return kExitMissingOption;
  }

  if (!install_or_repair(record, true, out)) return kExitOperationFailed;
  out << "service install success";
  // The old rules go first, since netsh adds a further rule under a name that already exists and
  // repeated installs would pile them up. Mind the argument order: deleting takes the name first,
  // adding takes the program first.
  delete_firewall_rule(record.service_name, record.binary_path);
  add_firewall_rules(kRuleInbound | kRuleOutbound, record.binary_path, record.service_name);
  return kExitSuccess;
}

int uninstall(const Options& options, std::ostream& out) {
  ServiceRecord record;
  record.service_name = option_value(options, "servicename");
  if (record.service_name.empty()) return kExitMissingOption;
  if (!fits("servicename", record.service_name, out)) return kExitMissingOption;
  if (remove_service(record, out) != 0) return kExitOperationFailed;
  // No binpath option is read here, so the path passed on is what the record holds after
  // remove_service.
  delete_firewall_rule(record.service_name, record.binary_path);
  return kExitSuccess;
}

int stop_service_action(const Options& options, std::ostream& out) {
  ServiceRecord record;
  record.service_name = option_value(options, "servicename");
  out << record.service_name;
  out << "Kill ProcessEx \r\n";
  if (fits("servicename", record.service_name, out)) stop_or_end(record, out);
  return kExitNoAction;
}

int stop_process_action(const Options& options, std::ostream& out) {
  ServiceRecord record;
  record.binary_path = option_value(options, "binpath");
  if (fits("binpath", record.binary_path, out)) end_process(record, out);
  return kExitNoAction;
}

// Unlike the action switch, the option's value is compared without lowering its case here. The two
// known options return the result of their operation as the exit code; an unknown one prints just
// the service name and gives kExitNoAction.
int server_option(const Options& options, std::ostream& out) {
  ServiceRecord record;
  record.service_name = option_value(options, "servicename");
  const std::string option = option_value(options, "option");
  out << record.service_name;
  if (option == "addrecover") {
    out << "Add Recover \r\n";
    if (!fits("servicename", record.service_name, out)) return kExitMissingOption;
    return set_recovery(record, out);
  }
  if (option == "changestart") {
    out << "changestart \r\n";
    if (!fits("servicename", record.service_name, out)) return kExitMissingOption;
    const auto start_type = static_cast<uint32_t>(decimal_value(option_value(options, "starttype")));
    return change_start_type(record, start_type, out);
  }
  return kExitNoAction;
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments, const std::string& program_file,
                     std::ostream& out) {
  for (const std::string& argument : arguments) out << argument << "\r\n";
  enable_debug_privilege(out);
  // The action stands at index 1, after the program itself, so with fewer than two arguments there
  // is nothing to look at.
  if (arguments.size() < 2) return kExitNoAction;

  // Lowered so that -Install and -INSTALL work as well.
  const std::string action = to_lower(arguments[1]);
  const Options options = parse_options(arguments);
  if (action == "-install") return install(options, program_file, out);
  if (action == "-uninstall") return uninstall(options, out);
  if (action == "-stopservice") return stop_service_action(options, out);
  if (action == "-stopprocess") return stop_process_action(options, out);
  if (action == "-serveroption") return server_option(options, out);
  return kExitNoAction;
}

}  // namespace servicetool
