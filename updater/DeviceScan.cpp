/*
 * Walks the device list once and stops at the first instance id that holds the module's vendor and
 * device ids. A failed listing gives 0 just as an absent module does; only the log tells them
 * apart.
 */
#include "DeviceScan.h"

#include "platform/devices.h"
#include "platform/files.h"

#include <cctype>

int GetDeviceHardID(CAppLog& log) {
  log.Write(CAppLog::kNormalLevel, "GetDeviceHardID Enter");
  std::vector<platform::DeviceRecord> devices;
  const long result = platform::list_devices(platform::DeviceFilter{}, devices);
  if (result != 0) {
    log.Write(CAppLog::kErrorLevel, "SetupDiGetClassDevs Failed! GetLastError=%ld", result);
    return 0;
  }
  int mode = 0;
  for (const platform::DeviceRecord& device : devices) {
    // A device whose id could not be read is passed over, not matched
    // against whatever an earlier device left behind.
    if (device.instance_id.empty()) {
      log.Write(CAppLog::kErrorLevel, "SetupDiGetDeviceInstanceId Failed! GetLastError=%lu",
                platform::last_error_code());
      continue;
    }
    std::string id = device.instance_id;
    // Works on a copy, so the match ignores case while the log keeps the id as it was read.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t at = id.find("VEN_8086&DEV_7360");
    // In "PCI\VEN_8086&DEV_7360" the match is at 4 and counts; a match at 0 does not.
    if (at != std::string::npos && at > 0) {
      log.Write(CAppLog::kNormalLevel, "HardID = %s", device.instance_id.c_str());
      mode = kDeviceModeModule;
      break;
    }
  }
  log.Write(CAppLog::kNormalLevel, "Scan device mode=%d", mode);
  log.Write(CAppLog::kNormalLevel, "GetDeviceHardID Done");
  return mode;
}
