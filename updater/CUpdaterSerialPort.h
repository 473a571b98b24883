// The flasher road's COM port: opened exclusively with reads that return what
// is waiting, writes bounded at 5 s, 115,200 baud 8N1 (or the rate asked
// for), DTR on, RTS off and queues of 10,000 bytes. Writes go a byte at a
// time, each waited for up to 1 s; reads take what is waiting, within 2 s.
#pragma once

#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CUpdaterSerialPort {
 public:
  // "COM3", "COM12": names of five characters or more get the prefix "\\.\".
  bool Open(const std::string& name, uint32_t baud);
  bool IsOpen() const { return m_bOpen; }
  // The bytes handed to the port.
  size_t Write(const void* data, size_t size);
  // Up to size bytes of what waits in the input queue.
  size_t Read(void* buffer, size_t size);
  void Close();

 private:
  std::unique_ptr<platform::SerialPort> m_hPort;
  bool m_bOpen = false;
};
