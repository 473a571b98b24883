// Processes: the process list, ending a process, the debug privilege, this
// program's file and starting a system program. Windows: Toolhelp, process and
// token calls. Posix: the process list is a file-backed stand-in in
// "<stand-in root>/processes" (one file per process id holding its image path;
// a second line "protected" makes it refuse to be ended), and the system
// folder is "<stand-in root>/system32".
//
// Every failing call leaves its error code in last_error_code().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  uint32_t id = 0;
  std::string exe_name;  // the program's file name, as the snapshot gives it
};

// The running processes in the system's order; false when no snapshot can be taken.
bool process_snapshot(std::vector<ProcessEntry>& entries);

// The full path of a process's program file; false when it cannot be read.
bool process_image_path(uint32_t id, std::string& path);

// Opens the process with terminate access only and ends it.
bool terminate_process(uint32_t id, uint32_t exit_code);

enum class PrivilegeResult { enabled, no_token, lookup_failed, adjust_failed };
PrivilegeResult enable_debug_privilege();

struct ProgramRun {
  enum class Outcome { ended, not_started, timed_out } outcome = Outcome::not_started;
  uint32_t exit_code = 0;
  unsigned long error = 0;  // why it did not start
};

// Starts a program by its full path with a hidden window and waits at most
// timeout_ms for it; a program still running then is ended. arguments is a
// Windows command-line text; posix hands it to the program as one argument.
ProgramRun run_hidden_program(const std::string& program, const std::string& arguments,
                              uint32_t timeout_ms);

}  // namespace platform
