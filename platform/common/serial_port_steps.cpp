// What a serial port without the command-and-reply steps answers: each fails.
#include "platform/serial_port.h"

namespace platform {

bool SerialPort::get_settings(SerialSettings& out) {
  out = SerialSettings{};
  return false;
}
bool SerialPort::set_settings(const SerialSettings&) { return false; }
bool SerialPort::clear_break() { return false; }
bool SerialPort::write_waited(const void*, size_t, size_t& written) {
  written = 0;
  return false;
}
SerialRead SerialPort::begin_read(void*, size_t) { return SerialRead::failed; }
SerialWait SerialPort::wait_read(uint32_t, size_t& count) {
  count = 0;
  return SerialWait::failed;
}

}  // namespace platform
