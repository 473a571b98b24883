#include "SerialAtCommand.h"

#include "AtResults.h"
#include "PortkeepLog.h"
#include "ReplyScan.h"

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace portkeep {
namespace {

constexpr size_t kReadSize = 127;

bool set_up_port(platform::SerialPort& port) {
  platform::SerialTimeouts timeouts;
  timeouts.read_interval = 100;
  timeouts.read_total_multiplier = 0;
  timeouts.read_total_constant = 500;
  timeouts.write_total_multiplier = 0;
  timeouts.write_total_constant = 5000;
  if (!port.set_timeouts(timeouts)) {
    log("set comm timeouts failed, error: %d\n", static_cast<int>(port.last_error()));
    return false;
  }
  platform::SerialSettings settings;
  if (!port.get_settings(settings)) {
    log("get COMM DCB failed, error: %d", static_cast<int>(port.last_error()));
    return false;
  }
  settings.baud = 9600;
  settings.dtr_on = true;
  settings.rts_on = true;
  settings.cts_output_flow = true;
  settings.dsr_output_flow = true;
  if (!port.set_settings(settings)) {
    log("set COMM DCB failed, error: %d", static_cast<int>(port.last_error()));
    return false;
  }
  port.clear_break();
  uint32_t ignored_flags = 0;
  port.clear_errors(ignored_flags);
  return true;
}

// Elapsed time from the start, so a wrapping tick count cannot end the wait
// early; limit 0 never runs out.
class Deadline {
 public:
  explicit Deadline(uint32_t limit_ms) : start_(platform::now_ms()), limit_(limit_ms) {}
  bool passed() const { return limit_ != 0 && platform::now_ms() - start_ >= limit_; }
  uint32_t remaining_ms() const {
    if (limit_ == 0) return platform::kSerialWaitForever;
    const uint64_t elapsed = platform::now_ms() - start_;
    return elapsed >= limit_ ? 0 : static_cast<uint32_t>(limit_ - elapsed);
  }

 private:
  uint64_t start_;
  uint32_t limit_;
};

// Reads until a line decides or the deadline passes; kAtFailed when the port
// fails first.
int read_reply(platform::SerialPort& port, const boost::regex* pattern, const Deadline& deadline, bool& decided) {
  char buffer[kReadSize + 1];
  // A read still under way when the loop ends is cancelled, and its end
  // waited for, before its buffer goes away.
  struct CancelOnExit {
    platform::SerialPort& port;
    ~CancelOnExit() { port.cancel_read(); }
  } cancel_on_exit{port};
  while (!deadline.passed()) {
    if (!port.read_pending()) {
      if (port.begin_read(buffer, kReadSize) != platform::SerialRead::started) return kAtFailed;
    }
    size_t count = 0;
    const platform::SerialWait waited = port.wait_read(deadline.remaining_ms(), count);
    if (waited == platform::SerialWait::timed_out) continue;
    if (waited == platform::SerialWait::failed) return kAtFailed;
    if (count == 0) continue;
    buffer[count] = '\0';
    log("read buffer[%d]: %s", static_cast<int>(count), buffer);
    switch (scan_reply(std::string(buffer, count), pattern)) {
      case ReplyScan::error:
        log("read ERROR result");
        decided = true;
        return kAtFailed;
      case ReplyScan::matched:
        decided = true;
        return kAtMatched;
      case ReplyScan::nothing:
        break;
    }
  }
  return kAtFailed;
}

}  // namespace

int serial_at_command(const std::string& port_name, const std::string& command, const std::string& expected,
                      uint32_t time_limit_ms) {
  log("SerialAtCommand(), portname(%s), cmd(%s), resp(%s)\n", port_name.c_str(), command.c_str(), expected.c_str());
  uint32_t error = 0;
  std::unique_ptr<platform::SerialPort> port = platform::SerialPort::open(port_name.c_str(), error);
  if (!port) {
    log("can not open %s\n", port_name.c_str());
    return kAtFailed;
  }
  if (!set_up_port(*port)) return kAtFailed;

  size_t written = 0;
  if (!port->write_waited(command.data(), command.size(), written) || written < command.size()) return kAtFailed;

  boost::regex compiled;
  const boost::regex* pattern = compile_pattern(expected, compiled) ? &compiled : nullptr;
  const Deadline deadline(time_limit_ms);
  bool decided = false;
  int result = read_reply(*port, pattern, deadline, decided);
  // A line that decided keeps its answer even when the clock has run out by
  // now; only an undecided wait is a time-out.
  if (!decided && deadline.passed()) result = kAtTimedOut;
  return result;
}

}  // namespace portkeep
