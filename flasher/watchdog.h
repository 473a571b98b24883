// Watches the run log while the download runs and ends the run as soon as
// Burnkit has reported a port error in it: a vanished port would otherwise
// leave the flasher waiting inside Burnkit.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace flasher {

constexpr char kPortErrorMark[] = "Comport error";
constexpr uint32_t kWatchdogPeriodMs = 300;

class Watchdog {
 public:
  // Reads log_path (a full path) every kWatchdogPeriodMs; on_port_error runs
  // once when the mark turns up in what was written since start().
  Watchdog(std::string log_path, std::function<void()> on_port_error);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void start();
  void stop();

 private:
  void run();
  bool mark_found();

  std::string log_path_;
  std::function<void()> on_port_error_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// What the flasher does on a port error: prints "ERROR: Comport error.",
// lowers the flash flag, closes the log and ends the process with a failure.
void end_run_on_port_error();

}  // namespace flasher
