// Restarting the module when the flasher asks for it: the reset command over
// the module's COM port, or over the MBIM AT channel.
#include "CFlasherRoad.h"

namespace {
constexpr uint32_t kBaudRate = 115200;
// Both commands go out with their terminating zero byte.
constexpr char kSoftwareReset[] = "at@xl1:sw_reset()\r\n";
constexpr char kFunctionReset[] = "AT+CFUN=15\r\n";
}  // namespace

void CFlasherRoad::ResetModuleBySerial() {
  std::string port;
  {
    std::lock_guard<std::mutex> guard(lock_);
    port = m_szComPort;
  }
  if (!m_serialPort.Open(port, kBaudRate)) return;
  if (m_serialPort.Write(kSoftwareReset, sizeof kSoftwareReset) < 2) {
    m_serialPort.Write(kFunctionReset, sizeof kFunctionReset);
  }
  m_serialPort.Close();
}

void CFlasherRoad::ResetModuleByMbim() {
  ChannelHandle channel(context_.channels());
  if (channel.get() == nullptr || channel.get()->Open() != 0) return;
  std::string reply;
  SendAtCommand(*channel.get(), kSoftwareReset, reply);
}
