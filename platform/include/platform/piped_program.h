// A program started hidden with its standard output and error going into one
// pipe that the caller reads. Windows: CreatePipe and CreateProcessW, the
// pipe's read end kept out of the child and its write end closed in the
// parent once the child has it. Posix: pipe, fork and exec, with the
// parameters handed to the program as one argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

enum class PipeRead { data, timed_out, ended };

class PipedProgram {
 public:
  // Closes the pipe and the process handle; a program still running goes on.
  virtual ~PipedProgram() = default;

  // Starts program (a full path) with the command-line text parameters; null
  // and the system error (a Windows code) when it cannot start.
  static std::unique_ptr<PipedProgram> start(const std::filesystem::path& program, const std::wstring& parameters,
                                             unsigned long& error);

  // Waits at most timeout_ms for output; data with count bytes, timed_out,
  // or ended once every writer has closed the pipe.
  virtual PipeRead read(char* buffer, size_t size, uint32_t timeout_ms, size_t& count) = 0;
  // Ends this program (by its own handle, never by name) and waits for it.
  virtual void terminate() = 0;
  // True once it has ended, with its exit code.
  virtual bool exited(uint32_t& exit_code) = 0;
};

}  // namespace platform
