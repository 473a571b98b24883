// The two-word command line: "flash <erase mode>" or "help <anything>".
#pragma once

#include <string>
#include <vector>

namespace flasher {

enum class CommandKind { usage, wrong_parameters, flash };

struct Command {
  CommandKind kind = CommandKind::wrong_parameters;
  int erase_mode = 0;  // for flash: 0 erase before write, 1 all, 2 nothing, 3 all with bad blocks
};

// words: the arguments after the program name, compared exactly. Only "0"
// to "3" select an erase mode; a misspelt or empty mode is wrong parameters
// rather than the mode that also erases bad-block information.
Command parse_command_line(const std::vector<std::string>& words);

// Prints the usage text line by line (and to the run log when open).
void print_usage();

}  // namespace flasher
