/*
 * Lists running processes, finds their program paths, ends them, and runs a hidden program with a
 * time limit. Processes are named by id, and each call opens a handle with only the access it
 * needs and closes it before returning. An id can be reused after its process ends, so one taken
 * from a snapshot may be out of date.
 */
#include "platform/processes.h"

#include <windows.h>
#include <tlhelp32.h>

namespace platform {

bool process_snapshot(std::vector<ProcessEntry>& entries) {
  entries.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    entries.push_back(ProcessEntry{entry.th32ProcessID, entry.szExeFile});
  }
  CloseHandle(snapshot);
  return true;
}

bool process_image_path(uint32_t id, std::string& path) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return false;
  // Large enough for the longest path Windows supports, about 32767 characters, so long paths are
  // not cut at MAX_PATH.
  char buffer[32768];
  DWORD size = sizeof buffer;
  // The size goes in as the buffer's capacity and comes back as the path's length without the
  // closing null.
  const BOOL read = QueryFullProcessImageNameA(process, 0, buffer, &size);
  CloseHandle(process);
  if (!read) return false;
  path.assign(buffer, size);
  return true;
}

bool terminate_process(uint32_t id, uint32_t exit_code) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
  if (process == nullptr) return false;
  const BOOL ended = TerminateProcess(process, exit_code);
  // CloseHandle may change the last error, so it is saved and put back for the caller to read.
  const DWORD error = GetLastError();
  CloseHandle(process);
  SetLastError(error);
  return ended != 0;
}

PrivilegeResult enable_debug_privilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return PrivilegeResult::no_token;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  PrivilegeResult result = PrivilegeResult::enabled;
  // Adjusting can return success without granting the privilege, as when the account does not hold
  // it. The last error is therefore checked as well, and anything but ERROR_SUCCESS counts as a
  // failure.
  if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
    result = PrivilegeResult::lookup_failed;
  } else if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) ||
             GetLastError() != ERROR_SUCCESS) {
    result = PrivilegeResult::adjust_failed;
  }
  CloseHandle(token);
  return result;
}

ProgramRun run_hidden_program(const std::string& program, const std::string& arguments, uint32_t timeout_ms) {
  ProgramRun run;
  // The program's own name comes first in its command line, quoted.
  std::string command_line = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // CreateProcessA may modify the command line, so it is given the string's own buffer.
  if (!CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    run.error = GetLastError();
    return run;
  }
  CloseHandle(process.hThread);
  // Any result but a finished process, a failed wait included, ends the program with exit code 1
  // and is reported as timed_out. The exit code is filled in only when the program ended by
  // itself.
  if (WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    run.outcome = ProgramRun::Outcome::timed_out;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.outcome = ProgramRun::Outcome::ended;
    run.exit_code = code;
  }
  CloseHandle(process.hProcess);
  return run;
}

}  // namespace platform
