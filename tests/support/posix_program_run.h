// Native test programs: running a built program with extra environment and
// reading what it printed (the posix side of program_run.h).
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace k270test {

struct PosixRun {
  int exit_code = -1;  // 99 when it was ended after the limit
  std::string output;  // standard output and error together
};

// Starts program with arguments, the environment plus extra (name, value)
// pairs, its output into output_file. Returns the process id (-1: failed).
inline pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& extra,
                           const std::string& output_file) {
  // Everything is made before the fork: the child only redirects and execs.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& pair : extra) replaced = replaced || text.rfind(pair.first + "=", 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(&text[0]);
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    dup2(out, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  return child;
}

// Waits at most limit_ms for the program, then ends it.
inline PosixRun finish_program(pid_t child, const std::string& output_file, int limit_ms) {
  PosixRun run;
  if (child > 0) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.exit_code = 99;
    } else if (done == child && WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
    }
  }
  std::ifstream in(output_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

inline PosixRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::pair<std::string, std::string>>& extra,
                            const std::string& output_file, int limit_ms) {
  return finish_program(start_program(program, arguments, extra, output_file), output_file, limit_ms);
}

}  // namespace k270test

#endif
