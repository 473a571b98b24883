// The tool's command line: one action switch and key=value options.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace servicetool {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitMissingOption = 1,
  kExitOperationFailed = 2,
  kExitNoAction = 5,
};

// Runs the action of the arguments (arguments[0] is the program as started)
// and gives the exit code. program_file is this program's full path; a bare
// binary path is taken from its folder.
int run_command_line(const std::vector<std::string>& arguments, const std::string& program_file,
                     std::ostream& out);

}  // namespace servicetool
