// Windows test programs (under Wine): running a built program and reading
// what it printed.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace k270test {

// The build gives Linux paths; Wine shows them on drive Z:.
inline std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return !path.empty() && path[0] == '\\' ? "Z:" + path : path;
}

struct ProgramRun {
  DWORD exit_code = 0xFFFFFFFF;  // 99 when it was ended after the limit
  std::string output;            // standard output and error together
};

// Runs program with the command line's arguments (already quoted) and waits
// at most limit_ms; the output goes through a file so the wait never
// depends on a pipe being drained. The program inherits the environment.
// A desktop name starts it on that desktop (Wine makes a new one on demand).
inline ProgramRun run_program(const std::string& program, const std::string& arguments, DWORD limit_ms,
                              const char* desktop = nullptr) {
  ProgramRun run;
  char folder[MAX_PATH + 1] = {};
  char file[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  GetTempFileNameA(folder, "k27", 0, file);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string desktop_name = desktop != nullptr ? desktop : "";
  if (desktop != nullptr) startup.lpDesktop = &desktop_name[0];
  std::string command = "\"" + program + "\" " + arguments;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &run.exit_code);
    } else {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
      run.exit_code = 99;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(output);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  in.close();
  DeleteFileA(file);
  return run;
}

}  // namespace k270test

#endif
