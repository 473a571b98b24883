// After the flasher: wait for the module to come back in its normal mode
// (a "PC UI" COM port that answers, else the MBIM channel), read its
// firmware version and compare it with the package's.
#include "CFlasherRoad.h"

#include "DialogInfo.h"
#include "platform/clock.h"
#include "platform/devices.h"

#include <cctype>

namespace {

constexpr uint32_t kBaudRate = 115200;
constexpr uint32_t kFirstLookMs = 3000;
constexpr uint32_t kLookEveryMs = 1000;
// Counted from the start of VerifyThread, so the first 3 s wait is part of it.
constexpr uint32_t kLookLimitMs = 30000;
constexpr uint32_t kCloseDelayMs = 3000;
constexpr uint32_t kReplyPauseMs = 200;
// Holds an echo of the 5-byte probe and a 6-byte OK line with its line ends, 11 bytes together.
constexpr size_t kProbeReplySize = 12;
constexpr size_t kReplySize = 1024;

// The probe goes out with its terminating zero byte.
constexpr char kProbe[] = "AT\r\n";

// The id is upper-cased first because the search is case-sensitive. The hardware id must follow
// some prefix, so a match at position 0 does not count, and the friendly name must also hold "PC
// UI" in exactly this case.
bool IsModulePort(const platform::DeviceRecord& device) {
  std::string id = device.instance_id;
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* hardware : {"VID_03F0&PID_0C51", "VID_03F0&PID_0D51"}) {
    const size_t at = id.find(hardware);
    if (at != std::string::npos && at > 0) return device.friendly_name.find("PC UI") != std::string::npos;
  }
  return false;
}

}  // namespace

int CFlasherRoad::VerifyThread() {
  const uint32_t start = platform::tick_ms();
  platform::sleep_ms(kFirstLookMs);
  while (DetectModuleMode() == kModeNone) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
    // 0x200, or 512 ms. The limit is tested only after a failed look, so a module found late still
    // counts; if looks took no time, the last would come at 31 s, since 30000 is not above the
    // limit.
    if (static_cast<uint32_t>(platform::tick_ms() - start) > kLookLimitMs) {
      context_.log.Write(CAppLog::kNormalLevel, "No normal mode device found within 30s!");
      context_.window.Post(kMsgRoadInfo, 3, 0);
      platform::sleep_ms(kCloseDelayMs);
      context_.view.PostClose();
      return 1;
    }
    platform::sleep_ms(kLookEveryMs);
  }
  return CheckUpdateResult() ? 0 : 1;
}

// The MBIM channel is tried only when no COM port answered. The mode stored here later tells
// CheckUpdateResult which way to read the module, so this must run first.
int CFlasherRoad::DetectModuleMode() {
  int mode = kModeNone;
  std::string port;
  if (ScanComPort(port) && ProbeComPort(port)) {
    std::lock_guard<std::mutex> guard(lock_);
    m_szComPort = port;
    mode = kModeCom;
  } else {
    ChannelHandle channel(context_.channels());
    if (channel.get() != nullptr && channel.get()->Open() == 0) mode = kModeMbim;
  }
  m_nModuleMode = mode;
  if (mode != kModeNone) {
    context_.log.Write(CAppLog::kNormalLevel, "Module connected with %d ,(COM==1,MBIM==2,NONE==0)!", mode);
  } else {
    context_.log.Write(CAppLog::kNormalLevel, "No device connected !");
  }
  return mode;
}

bool CFlasherRoad::ScanComPort(std::string& port) {
  std::vector<platform::DeviceRecord> devices;
  // A failed listing counts as no port, which sends DetectModuleMode on to MBIM.
  if (platform::list_devices(platform::DeviceFilter{}, devices) != 0) return false;
  for (const platform::DeviceRecord& device : devices) {
    if (!IsModulePort(device)) continue;
    const size_t open = device.friendly_name.find('(');
    const size_t close = device.friendly_name.rfind(')');
    // Takes the text from the first "(" to the last ")": "PC UI (COM7)" has them at 6 and 11,
    // giving four characters from 7, "COM7". Empty brackets are skipped, and the search goes on
    // with the next device.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) continue;
    port = device.friendly_name.substr(open + 1, close - open - 1);
    return true;
  }
  return false;
}

bool CFlasherRoad::ProbeComPort(const std::string& port) {
  // The name comes from a device's friendly name: only a port name is opened.
  if (!IsComPortText(port) || !m_serialPort.Open(port, kBaudRate)) return false;
  m_serialPort.Write(kProbe, sizeof kProbe);
  platform::sleep_ms(kReplyPauseMs);
  char reply[kProbeReplySize + 1] = {};
  const size_t count = m_serialPort.Read(reply, kProbeReplySize);
  // Closed before the reply is judged, so both outcomes leave the port free for
  // ReadModuleInfoByCom to open again.
  m_serialPort.Close();
  // Built from the byte count, so a zero byte in the reply, such as an echo of the probe's own,
  // does not cut the search short.
  if (std::string(reply, count).find("OK") == std::string::npos) return false;
  context_.log.Write(CAppLog::kNormalLevel, "%s is open!", port.c_str());
  return true;
}

bool CFlasherRoad::ReadModuleInfoByCom(ModuleInfo& info) {
  std::string port;
  {
    // Only the copy is made under the lock; the three questions below pause 200 ms each and would
    // hold up others waiting for it.
    std::lock_guard<std::mutex> guard(lock_);
    port = m_szComPort;
  }
  if (!m_serialPort.Open(port, kBaudRate)) return false;
  const auto ask = [this](const std::string& command) {
    m_serialPort.Write(command.data(), command.size());
    platform::sleep_ms(kReplyPauseMs);
    std::string reply(kReplySize, '\0');
    // Cuts the buffer to the bytes read, so that no padding zeros reach BetweenQuotes.
    reply.resize(m_serialPort.Read(&reply[0], reply.size()));
    return BetweenQuotes(reply, false);
  };
  info.firmware_version = ask("AT+gtpkgver\r\n");
  info.module_id = ask("AT+GMM\r\n");
  info.imei = ask("AT+CGSN?\r\n");
  m_serialPort.Close();
  return true;
}

bool CFlasherRoad::ReadModuleInfoByMbim(ModuleInfo& info) {
  ChannelHandle channel(context_.channels());
  if (channel.get() == nullptr || channel.get()->Open() != 0) return false;
  const auto ask = [&channel](const std::string& command) {
    std::string reply;
    // A failed command yields an empty text and the next is still asked, so one field can be
    // missing while the others are filled.
    return SendAtCommand(*channel.get(), command, reply) == 0 ? BetweenQuotes(reply, false) : std::string();
  };
  info.firmware_version = ask("AT+gtpkgver\r\n");
  info.module_id = ask("AT+GMM\r\n");
  info.imei = ask("AT+CGSN?\r\n");
  return true;
}

bool CFlasherRoad::CheckUpdateResult() {
  ModuleInfo info;
  // The readers' results are not looked at: when opening fails, info stays empty, and the empty
  // version then fails the check below.
  if (m_nModuleMode == kModeCom) {
    ReadModuleInfoByCom(info);
  } else {
    ReadModuleInfoByMbim(info);
  }
  std::string device_version, package_version = context_.package_version();
  {
    std::lock_guard<std::mutex> guard(lock_);
    m_szModuleText[0] = info.module_id;
    m_szModuleText[1] = info.firmware_version;
    m_szModuleText[2] = info.imei;
    m_szDevFwVersion = info.firmware_version;
    m_szFlsVersion = package_version;
    device_version = m_szDevFwVersion;
  }
  // Posted after the texts are stored and the lock is released, so the dialog's thread finds the
  // new values and need not wait for this one.
  context_.window.Post(kMsgRoadInfo, 0, 0);
  context_.log.Write(CAppLog::kNormalLevel, "Check result, DevVer:%s, FlsVer:%s", device_version.c_str(),
                     package_version.c_str());
  // A version that could not be read proves nothing, even against an empty
  // package version.
  if (!device_version.empty() && device_version == package_version) {
    LogAndShow("Verify OK ! Firmware Updated Successfully !");
    context_.window.Post(kMsgStartClean, 0, 0);
    return true;
  }
  LogAndShow("Verify Fail, please try again !");
  return false;
}
