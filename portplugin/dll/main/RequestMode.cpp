/*
 * Keeps one process-wide mode and picks the road for each command from it: non-zero goes to the
 * relay library, which takes no port name, and zero goes to the serial port.
 */
#include "RequestMode.h"

#include "MbimAtCommand.h"
#include "PortkeepLog.h"
#include "SerialAtCommand.h"

namespace portkeep {
namespace {

// The installer calls from one thread at a time.
int g_mbim_request_mode = 0;

}  // namespace

void set_mbim_request_mode(int mode) {
  // The log shows the low byte alone, while the whole value is stored and tested.
  log("set MBIM request: %d\n", mode & 0xFF);
  g_mbim_request_mode = mode;
}

int mbim_request_mode() { return g_mbim_request_mode; }

int at_command(const std::string& port_name, const std::string& command, const std::string& expected,
               uint32_t time_limit_ms) {
  if (g_mbim_request_mode != 0) return mbim_at_command(command, expected, time_limit_ms);
  return serial_at_command(port_name, command, expected, time_limit_ms);
}

}  // namespace portkeep
