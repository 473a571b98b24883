/*
 * Switches the GNSS port of a PCI module on or off through the registry. The device list supplies
 * the module's instance path, a recursive search below it finds the key that has a GNSS sub-key,
 * and the Enabled value is written under that. The search opens keys for reading only; write
 * access is asked for on the one key that changes.
 */
#include "CGnssPortSwitch.h"

#include "platform/devices.h"

#include <algorithm>
#include <cctype>

namespace setwrights {

namespace {

constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
// Compared with an upper-cased instance id, so this text must stay in upper case.
constexpr const char* kModuleIds = "VEN_8086&DEV_7360";
// The id buffer of the device listing holds 260 characters with the NUL.
constexpr size_t kMaxInstanceId = 259;
// Read control, query, set, create sub-key, enumerate, notify; 32-bit view.
constexpr uint32_t kWriteAccess = 0x2021F;

// Goes through unsigned char because toupper is undefined for negative values.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

CGnssPortSwitch::CGnssPortSwitch(IGlobalTools::ILog& log) : log_(log) { log_.AddRef(); }

CGnssPortSwitch::~CGnssPortSwitch() { log_.Release(); }

// Gives 0 only when the key was found and the value written; any failure on the way gives -1.
int CGnssPortSwitch::SetGNSSPortEnable(bool enable) {
  log_.Write(2, "[Info]SetGNSSPortEnable(%s) Enter: >>", enable ? "true" : "false");
  const platform::RegistryKey found = findReg();
  const int result = found.is_open() && write_reg(found, enable) ? 0 : -1;
  log_.Write(2, "[Info]SetGNSSPortEnable Done, result=%d <<", result);
  return result;
}

// Takes the first matching device that has a GNSS key below it; one without it is passed over for
// the next. A closed key means nothing was found.
platform::RegistryKey CGnssPortSwitch::findReg() {
  log_.Write(2, "[Info]findReg Enter: >>");
  platform::DeviceFilter filter;
  filter.enumerator = "PCI";
  std::vector<platform::DeviceRecord> devices;
  if (platform::list_devices(filter, devices) != 0) return {};
  platform::RegistryKey found;
  for (const platform::DeviceRecord& device : devices) {
    if (device.instance_id.empty() || device.instance_id.size() > kMaxInstanceId) continue;
    if (upper(device.instance_id).find(kModuleIds) == std::string::npos) continue;
    const std::string path = kEnumKey + device.instance_id;
    log_.Write(2, "[Info]PCI-7360 found, findReg to find %s", path.c_str());
    found = QueryKey(nullptr, path);
    if (found.is_open()) {
      log_.Write(2, "[Info]GNSS port reg found OK.");
      break;
    }
  }
  log_.Write(2, "[Info]findReg Done <<");
  return found;
}

// Searches depth first and returns the parent of the GNSS key, not the key itself: for A\B\GNSS it
// returns B, from which write_reg opens GNSS\function0. A null parent starts at the local machine
// root; the recursion passes the open key and a sub-key's name. A key that cannot be opened counts
// as holding nothing, so the search goes on with its sibling.
platform::RegistryKey CGnssPortSwitch::QueryKey(const platform::RegistryKey* parent, const std::string& path) {
  log_.Write(2, "[Info]QueryKey Enter,lpSubKey=%s ", path.c_str());
  platform::RegistryKey key;
  const long opened = parent == nullptr
                          ? platform::registry_open(platform::RegistryRoot::local_machine, path,
                                                    platform::kRegistryRead, key)
                          : platform::registry_open(*parent, path, platform::kRegistryRead, key);
  if (opened != platform::kRegistryOk) return {};
  platform::RegistryKey result;
  std::string name;
  for (uint32_t index = 0; platform::registry_enum_subkey(key, index, name) == platform::kRegistryOk; ++index) {
    if (name == "GNSS") {
      log_.Write(2, "[Info]RegEnumKeyEx find gnss key.");
      // The loop must end here, since key has been moved from and can no longer be enumerated.
      result = std::move(key);
      break;
    }
    result = QueryKey(&key, name);
    if (result.is_open()) {
      log_.Write(2, "[Info]RegEnumKeyEx find child-gnss key.");
      break;
    }
  }
  log_.Write(2, "[Info]QueryKey Done.");
  return result;
}

bool CGnssPortSwitch::write_reg(const platform::RegistryKey& found, bool enable) {
  log_.Write(2, "[Info]write_reg(%d) enter", enable ? 1 : 0);
  platform::RegistryKey function;
  const long opened = platform::registry_open(found, "GNSS\\function0", kWriteAccess, function);
  bool written = false;
  if (opened != platform::kRegistryOk) {
    log_.Write(0, "[Error] RegOpenKeyEx(GNSS\\function0) fail, code=%ld ", opened);
  } else {
    const long set = platform::registry_set_dword(function, "Enabled", enable ? 1 : 0);
    written = set == platform::kRegistryOk;
    if (!written) log_.Write(0, "[Error] RegSetValueEx(GNSS\\function0) fail, code=%ld ", set);
  }
  log_.Write(2, "[Info]write_reg done");
  return written;
}

}  // namespace setwrights
