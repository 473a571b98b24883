/*
 * Opens a program through the shell, waits without a time limit for it to end and returns its exit
 * code.
 */
#include "platform/program_wait.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

ShellRun shell_run_and_wait(const std::filesystem::path& program, const std::wstring& parameters,
                            const std::filesystem::path& folder) {
  ShellRun run;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without SEE_MASK_NOCLOSEPROCESS there would be no process handle to wait on. The other flag
  // stops the shell from showing its own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  // The shell can succeed without starting a process, which leaves nothing to wait for, so that
  // case is also reported as not started.
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    run.error = GetLastError();
    return run;
  }
  run.started = true;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  run.exit_code = code;
  return run;
}

}  // namespace platform
