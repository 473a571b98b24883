/*
 * Turns the argument words into a Command and prints the usage text. Parsing starts from a Command
 * that already says wrong_parameters and changes it only on an exact match, so an early return
 * reports bad input.
 */
#include "command_line.h"

#include "run_log.h"

namespace flasher {

Command parse_command_line(const std::vector<std::string>& words) {
  Command command;
  if (words.size() != 2) return command;
  if (words[0] == "help") {
    command.kind = CommandKind::usage;
    return command;
  }
  if (words[0] != "flash") return command;
  static const char* const kModes[] = {"0", "1", "2", "3"};
  // The position in the table is the erase mode: "2" matches at index 2, while "02" or "4" matches
  // nothing.
  for (int mode = 0; mode < 4; ++mode) {
    if (words[1] == kModes[mode]) {
      command.kind = CommandKind::flash;
      command.erase_mode = mode;
      return command;
    }
  }
  return command;
}

void print_usage() {
  say("Usage:\n");
  say("  Flash modem:\n");
  say("    Erase before write:\n    -  DialforgeCMD.exe flash 0\n    Erase all:\n    -  DialforgeCMD.exe flash 1\n"
      "    Erase nothing:\n    -  DialforgeCMD.exe flash 2\n    Erase all include bad blocks:\n"
      "    -  DialforgeCMD.exe flash 3\n");
}

}  // namespace flasher
