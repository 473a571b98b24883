/*
 * Passes the plug-in's C entry points on to the portkeep functions. String arguments go through
 * text_of first, because building a std::string from a null pointer is undefined; a null pattern,
 * port name or command arrives as an empty string.
 */
#include "PortkeepExports.h"

#include "RequestMode.h"
#include "SerialPortSearch.h"

namespace {

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

PORTKEEP_EXPORT int PORTKEEP_CALL FindSerialPort(const char* pattern) {
  return portkeep::find_serial_port(text_of(pattern));
}

PORTKEEP_EXPORT int PORTKEEP_CALL AtCommand(const char* port_name, const char* command, const char* expected,
                                            unsigned int time_limit_ms) {
  return portkeep::at_command(text_of(port_name), text_of(command), text_of(expected), time_limit_ms);
}

PORTKEEP_EXPORT void PORTKEEP_CALL SetMbimVendorRequestMode(int mode) { portkeep::set_mbim_request_mode(mode); }

}
