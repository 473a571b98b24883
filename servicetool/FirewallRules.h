// Windows Firewall rules for a service's program, set with the system's
// netsh program.
#pragma once

#include <cstdint>
#include <string>

namespace servicetool {

enum RuleDirection : unsigned { kRuleInbound = 1, kRuleOutbound = 2 };
enum class RuleCommand { add_inbound, add_outbound, remove };

constexpr uint32_t kFirewallWaitMs = 30000;

// The netsh arguments of a rule command for the rule name and the program
// (a binary path, quoted or not). False when either cannot be quoted safely:
// a double quote inside, or a trailing backslash that would escape the
// closing quote.
bool firewall_arguments(RuleCommand command, const std::string& name, const std::string& program,
                        std::string& arguments);

// Adds the inbound (flag 1) and then the outbound (flag 2) allow rule; true
// when the last command could be started. A name or program refused by
// firewall_arguments runs nothing and gives false.
bool add_firewall_rules(unsigned directions, const std::string& program, const std::string& name);

// Deletes the rule of that name and program; true when the command could be started.
bool delete_firewall_rule(const std::string& name, const std::string& program);

}  // namespace servicetool
