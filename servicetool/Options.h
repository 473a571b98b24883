// key=value options of the command line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace servicetool {

// Options from the argument after the action on (arguments[0] is the program,
// arguments[1] the action): the key is the text before the first "=",
// lower-cased, the value the rest; arguments without "=" are ignored and a
// later key overrides an earlier one.
std::map<std::string, std::string> parse_options(const std::vector<std::string>& arguments);

// The value of key, empty when it is missing.
std::string option_value(const std::map<std::string, std::string>& options, const std::string& key);

// Decimal value of leading digits, as atoi reads them; 0 for text without any.
long decimal_value(const std::string& text);

}  // namespace servicetool
