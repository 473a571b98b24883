// Tools of the Linux host (python3, tar) used as oracles at test time; the
// Windows build under Wine has none and uses committed fixtures instead.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace k270test {

#ifndef _WIN32
constexpr bool kHostToolsAvailable = true;
#else
constexpr bool kHostToolsAvailable = false;
#endif

// Standard output of a shell command and its exit status.
inline std::string run_command(const std::string& command, int* status) {
  std::string output;
#ifndef _WIN32
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  *status = pclose(pipe);
#else
  (void)command;
  *status = -1;
#endif
  return output;
}

}  // namespace k270test
