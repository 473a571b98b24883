/*
 * Wraps one serial port: Open drops an earlier port, sets up the new one and then sets m_bOpen,
 * which Write and Read test before they touch m_hPort. Both return 0 on a closed port, so only
 * IsOpen tells that apart from an idle line.
 */
#include "CUpdaterSerialPort.h"

namespace {
constexpr uint32_t kQueueSize = 10000;
constexpr uint32_t kWriteTotalMs = 5000;
constexpr uint32_t kByteWriteWaitMs = 1000;
constexpr uint32_t kReadWaitMs = 2000;
constexpr size_t kPrefixFrom = 5;
}  // namespace

bool CUpdaterSerialPort::Open(const std::string& name, uint32_t baud) {
  Close();
  // Windows needs this device prefix from COM10 upwards; "COM9" has four characters and goes
  // unchanged.
  const std::string path = name.size() >= kPrefixFrom ? "\\\\.\\" + name : name;
  uint32_t error = 0;
  m_hPort = platform::SerialPort::open(platform::device_name_path(path).c_str(), error);
  if (m_hPort == nullptr) return false;
  platform::SerialTimeouts timeouts;
  timeouts.read_interval = 0xFFFFFFFFu;
  timeouts.write_total_constant = kWriteTotalMs;
  platform::SerialLine line;
  line.baud = baud;
  line.data_bits = 8;
  line.parity_code = 2;
  line.stop_bits_code = 0;
  line.dtr = true;
  line.rts = false;
  // A step that fails leaves the port with what was applied, as the device
  // tools' port does.
  m_hPort->set_timeouts(timeouts);
  m_hPort->apply_line(line);
  m_hPort->setup_queues(kQueueSize, kQueueSize);
  m_bOpen = true;
  return true;
}

size_t CUpdaterSerialPort::Write(const void* data, size_t size) {
  if (!m_bOpen) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t written = 0;
  // Later bytes are sent even after one times out, so ten bytes on a stalled port can take about
  // 10 s.
  for (size_t i = 0; i < size; ++i) written += m_hPort->write_within(bytes + i, 1, kByteWriteWaitMs);
  return written;
}

size_t CUpdaterSerialPort::Read(void* buffer, size_t size) {
  if (!m_bOpen) return 0;
  const size_t waiting = m_hPort->rx_waiting();
  if (waiting == 0) return 0;
  // With 300 bytes waiting and room for 256, 256 are asked for and the rest wait for the next
  // call.
  return m_hPort->read_within(buffer, waiting < size ? waiting : size, kReadWaitMs);
}

void CUpdaterSerialPort::Close() {
  if (m_hPort != nullptr) m_hPort->close();
  m_hPort.reset();
  m_bOpen = false;
}
