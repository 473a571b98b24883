/*
 * Splits the command line into a map of options and reads single values back from it. Nothing here
 * reports an error: a missing key reads the same as an empty value, and text without digits reads
 * as 0.
 */
#include "Options.h"

#include "util_text.h"

#include <cctype>
#include <climits>

namespace servicetool {

std::map<std::string, std::string> parse_options(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (size_t i = 2; i < arguments.size(); ++i) {
    const size_t equals = arguments[i].find('=');
    if (equals == std::string::npos) continue;
    options[to_lower(arguments[i].substr(0, equals))] = arguments[i].substr(equals + 1);
  }
  return options;
}

std::string option_value(const std::map<std::string, std::string>& options, const std::string& key) {
  const auto found = options.find(key);
  return found == options.end() ? std::string() : found->second;
}

long decimal_value(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The value is built as a positive number and negated at the end. It stops at LONG_MAX, so the
  // lowest result is -LONG_MAX and the negation cannot overflow.
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Saturate instead of overflowing on absurd inputs.
    value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace servicetool
