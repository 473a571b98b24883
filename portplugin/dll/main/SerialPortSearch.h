// The COM port number of the first present port device whose friendly name
// holds a pattern.
#pragma once

#include <string>

namespace portkeep {

// -1 when no such port device has a "COM" port name.
int find_serial_port(const std::string& pattern);

// "COM12" -> 12 (C leading-number rules, "COM" alone 0); any other name -1.
int com_port_number(const std::string& port_name);

}  // namespace portkeep
