/*
 * Forwards each call to an owned SerialPort; a null port_ means closed, and then transfers and
 * counts answer 0.
 */
#include "platform/serial_port.h"

namespace platform {

ComPort::ComPort() = default;
ComPort::~ComPort() { close(); }

// A number below 1 returns before port_ is touched, so a port already open stays open.
bool ComPort::open(int number) {
  if (number <= 0) return false;
  uint32_t error = 0;
  port_ = SerialPort::open(com_port_path(number).c_str(), error);
  return port_ != nullptr;
}

bool ComPort::is_open() const { return port_ != nullptr; }

const wchar_t* ComPort::configure(uint32_t baud) {
  return port_ != nullptr ? port_->apply_tool_line(baud) : L"GetCommState()";
}

size_t ComPort::write(const uint8_t* data, size_t size, uint32_t timeout_ms) {
  return port_ != nullptr ? port_->write_within(data, size, timeout_ms) : 0;
}

size_t ComPort::queued() { return port_ != nullptr ? port_->rx_waiting() : 0; }

size_t ComPort::read(uint8_t* buffer, size_t size, uint32_t timeout_ms) {
  return port_ != nullptr ? port_->read_within(buffer, size, timeout_ms) : 0;
}

// May be called repeatedly; the destructor calls it again.
void ComPort::close() {
  if (port_ != nullptr) port_->close();
  port_.reset();
}

}  // namespace platform
