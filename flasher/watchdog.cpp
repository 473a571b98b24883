#include "watchdog.h"

#include "run_log.h"
#include "telephony_flag.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <iterator>

namespace flasher {

Watchdog::Watchdog(std::string log_path, std::function<void()> on_port_error)
    : log_path_(std::move(log_path)), on_port_error_(std::move(on_port_error)) {}

Watchdog::~Watchdog() { stop(); }

void Watchdog::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Watchdog::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool Watchdog::mark_found() {
  std::ifstream in(log_path_, std::ios::binary);
  if (log_path_.empty() || !in) {
    say("ERROR: Cannot open log file\n");
    return false;
  }
  // The log is created anew by the run, so all of it was written since.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(kPortErrorMark) != std::string::npos;
}

void Watchdog::run() {
  while (!stopping_) {
    if (mark_found()) {
      on_port_error_();
      return;
    }
    // Real time: the watchdog paces itself, not the run's waits. Short steps
    // so stop() never waits a whole period.
    for (uint32_t waited = 0; waited < kWatchdogPeriodMs && !stopping_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void end_run_on_port_error() {
  say("ERROR: Comport error.\n");
  telephony_flag().lower();
  log_close();
  std::fflush(stdout);
  std::_Exit(-1);
}

}  // namespace flasher
