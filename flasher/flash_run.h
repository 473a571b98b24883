// The order of a flasher run and its exit codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace flasher {

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailure = -1;

constexpr uint32_t kFlashModeWaitMs = 5000;
constexpr int kPortSearchTries = 10;
constexpr uint32_t kPortRetryMs = 1000;

struct RunSetup {
  std::string program_path;      // the running program's file
  std::string telephony_config;  // the telephony tool's settings file
  // What the watchdog does on a port error; empty: end the process.
  std::function<void()> on_port_error;
};

// words: the arguments after the program name. Returns the exit code.
int run_flasher(const std::vector<std::string>& words, const RunSetup& setup);

}  // namespace flasher
