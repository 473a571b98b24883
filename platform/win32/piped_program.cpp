/*
 * Runs a hidden console program and lets the caller read its combined output and error text
 * through a pipe. Starting creates the pipe, hands the write end to the child and returns an
 * object that owns the read end and the process handle. The caller then polls with read until it
 * reports the end, and may ask for the exit code or stop the program. Destroying the object closes
 * the handles but does not end the program.
 */
#include "platform/piped_program.h"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

constexpr DWORD kPollStepMs = 10;

class Win32PipedProgram final : public PipedProgram {
 public:
  Win32PipedProgram(HANDLE process, HANDLE output) : process_(process), output_(output) {}
  ~Win32PipedProgram() override {
    CloseHandle(output_);
    CloseHandle(process_);
  }

  // Returns as soon as some bytes are there, without waiting to fill the buffer. A timeout of 0
  // checks the pipe once.
  PipeRead read(char* buffer, size_t size, uint32_t timeout_ms, size_t& count) override {
    count = 0;
    const DWORD start = GetTickCount();
    for (;;) {
      DWORD waiting = 0;
      // Peeking fails once the pipe is empty and its write ends are closed, so output left by an
      // ended program is still delivered before the end is reported.
      if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr)) return PipeRead::ended;
      if (waiting > 0) {
        DWORD got = 0;
        // Asking for no more than is waiting keeps ReadFile from blocking: with room for 100 bytes
        // and 40 waiting, it asks for 40.
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, waiting));
        if (!ReadFile(output_, buffer, wanted, &got, nullptr)) return PipeRead::ended;
        count = got;
        return PipeRead::data;
      }
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
      // ms.
      if (GetTickCount() - start >= timeout_ms) return PipeRead::timed_out;
      Sleep(kPollStepMs);
    }
  }

  void terminate() override {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      // TerminateProcess returns before the process is gone, so this waits up to five seconds for
      // it to end.
      WaitForSingleObject(process_, 5000);
    }
  }

  bool exited(uint32_t& exit_code) override {
    DWORD code = 0;
    // The wait comes first because a running process also has an exit code, STILL_ACTIVE, which
    // would look like a real one.
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code)) return false;
    exit_code = code;
    return true;
  }

 private:
  HANDLE process_;
  HANDLE output_;
};

}  // namespace

std::unique_ptr<PipedProgram> PipedProgram::start(const std::filesystem::path& program,
                                                  const std::wstring& parameters, unsigned long& error) {
  // TRUE makes both pipe ends inheritable at first; the child could not use its output handle
  // otherwise.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    error = GetLastError();
    return nullptr;
  }
  // Only the write end goes to the child; the parent's read end stays its own.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // The program's own name comes first in its command line, quoted.
  std::wstring command_line = L"\"" + program.native() + L"\"";
  if (!parameters.empty()) command_line += L" " + parameters;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. Handle inheritance must be on for the child to receive the pipe.
  const BOOL started = CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  // Saved at once, since closing the pipe handles could change the last error.
  const DWORD start_error = GetLastError();
  // Once the child has its copy, the parent's write end would keep the pipe
  // open after the child ended.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    error = start_error;
    return nullptr;
  }
  CloseHandle(process.hThread);
  return std::make_unique<Win32PipedProgram>(process.hProcess, read_end);
}

}  // namespace platform
