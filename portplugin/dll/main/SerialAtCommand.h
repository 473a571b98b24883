// One AT command over a COM port: the reply is read line by line until a
// line holds the expected pattern or "ERROR", or the time limit passes.
#pragma once

#include <cstdint>
#include <string>

namespace portkeep {

// time_limit_ms 0: no limit. 1, -1 or -2 (AtResults.h).
int serial_at_command(const std::string& port_name, const std::string& command, const std::string& expected,
                      uint32_t time_limit_ms);

}  // namespace portkeep
