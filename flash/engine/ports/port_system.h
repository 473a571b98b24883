// The system serial port back-end: COM, USB-serial, CDC, PCIe and MIPI
// device paths (overlapped I/O on Windows, termios on posix).
#pragma once

#include "port.h"

#include "platform/serial_port.h"

#include <memory>

const PortOps* SYSPORT_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error);
// The operating-system handle of a channel's open port, 0 when none.
intptr_t SYSPORT_handle(uint8_t channel);
// Modem-line requests the device refused without failing (a pty).
uint32_t SYSPORT_refused_line_requests(uint8_t channel);

// Replaces how ports are opened (null restores the system's); for tests.
using SerialOpener = std::unique_ptr<platform::SerialPort> (*)(const char* name, uint32_t& error);
void SYSPORT_set_opener(SerialOpener opener);
