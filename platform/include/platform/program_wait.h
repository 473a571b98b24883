// Starting a program the way the shell does (so that a program asking for
// elevation gets its prompt) and waiting for its exit code. Windows:
// ShellExecuteExW with the process handle kept. Posix: fork and exec, with
// the parameters handed to the program as one argument, as the other
// process pieces do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

struct ShellRun {
  bool started = false;
  uint32_t exit_code = 0;
  unsigned long error = 0;  // why it did not start (a Windows code)
};

// Starts program (a full path) with parameters, shown normally, in folder,
// and waits for its end without a time limit: the installer it serves waits
// on a person answering the system's prompts.
ShellRun shell_run_and_wait(const std::filesystem::path& program, const std::wstring& parameters,
                            const std::filesystem::path& folder);

}  // namespace platform
