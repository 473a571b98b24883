#pragma once

#include <map>
#include <string>

namespace sim {

std::map<std::string, std::string> default_replies();
const char* unknown_command_reply();
// The table key of a command: up to its line end, in upper case.
std::string command_key(const std::string& bytes);

}  // namespace sim
