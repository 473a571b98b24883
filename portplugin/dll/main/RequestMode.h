// The process-wide choice of road for AtCommand, and the dispatch.
#pragma once

#include <cstdint>
#include <string>

namespace portkeep {

// Non-zero: every command goes through the MBIM port library. 0 at load.
void set_mbim_request_mode(int mode);
int mbim_request_mode();

int at_command(const std::string& port_name, const std::string& command, const std::string& expected,
               uint32_t time_limit_ms);

}  // namespace portkeep
