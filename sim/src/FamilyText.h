// What the command families read and answer alike: the line without its end,
// names in upper case, plain numbers, and a setting kept when it is valid.
#pragma once

#include "sim/AtModule.h"

#include <string>

namespace sim {

constexpr const char* kFamilyOk = "\r\nOK\r\n";
constexpr const char* kFamilyError = "\r\nERROR\r\n";

// The command without the "\r" and "\n" at its end.
std::string without_line_end(const std::string& bytes);
std::string upper(std::string text);
// One to max_length decimal digits, nothing else.
bool is_digits(const std::string& text, size_t max_length);
// Keeps value under key when ok; says ok.
bool keep_if(AtModule& module, bool ok, const std::string& key, const std::string& value);

}  // namespace sim
