// Running the built flasher program as its own process, from a chosen
// current folder, with a time limit: on Windows through CreateProcess, on
// posix through fork and exec. The environment is inherited.
#pragma once

#include "flasher_rig.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include "program_run.h"
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace flashertest {

struct ProgramResult {
  bool ended = false;  // false when it had to be stopped at the limit
  int exit_code = 0;   // as the shell sees it: 0 to 255
  std::string output;
};

inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& words,
                                 const std::string& current_folder, unsigned limit_ms) {
  ProgramResult result;
#ifdef _WIN32
  std::string arguments;
  for (const std::string& word : words) arguments += "\"" + word + "\" ";
  char saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(sizeof saved, saved);
  SetCurrentDirectoryA(current_folder.c_str());
  const k270test::ProgramRun run = k270test::run_program(program, arguments, limit_ms);
  SetCurrentDirectoryA(saved);
  result.ended = run.exit_code != 99;
  result.exit_code = static_cast<int>(run.exit_code & 0xFF);
  // Lines through a file of the console's text mode end in CRLF.
  for (char c : run.output) {
    if (c != '\r') result.output.push_back(c);
  }
#else
  const std::string output_file = current_folder + "/.program-output";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(current_folder.c_str()) != 0) _exit(126);
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.output = read_file(output_file);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.ended = WIFEXITED(status);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = read_file(output_file);
  std::remove(output_file.c_str());
#endif
  return result;
}

}  // namespace flashertest
