// Device listings read from the registry stand-in, from the keys Windows
// keeps them under (and a test plants, on both builds, the same way):
//   SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>
//       HardwareID (multi_sz), FriendlyName, Service, ClassGUID;
//       "Device Parameters" PortName
//   SYSTEM\CurrentControlSet\Control\Class\{guid}          Class (the class name)
//   SYSTEM\CurrentControlSet\Control\DeviceClasses\{guid}\<interface>
//       DeviceInstance; "#" SymbolicLink; "#\Control" Linked = 1
#include "platform/devices.h"

#include "platform/registry.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

constexpr long kErrorInvalidData = 13;
const char* const kEnumPath = "SYSTEM\\CurrentControlSet\\Enum";
const char* const kClassPath = "SYSTEM\\CurrentControlSet\\Control\\Class";
const char* const kInterfacePath = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Indexes run from zero up to the first result other than success, so an enumeration error ends
// the list just as its normal end does.
std::vector<std::string> subkey_names(const RegistryKey& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t index = 0; registry_enum_subkey(key, index, name) == kRegistryOk; ++index) names.push_back(name);
  return names;
}

// The result of the read is dropped; callers that need the value test for an empty string instead.
std::string string_value(const RegistryKey& key, const std::string& name) {
  std::string value;
  registry_get_string(key, name, value);
  return value;
}

// The class GUID of a setup class name, upper case; empty when unknown.
std::string class_guid(const std::string& class_name) {
  RegistryKey classes;
  if (registry_open(RegistryRoot::local_machine, kClassPath, kRegistryRead, classes) != kRegistryOk) return "";
  for (const std::string& guid : subkey_names(classes)) {
    // A class key that cannot be opened is skipped, and the first match wins.
    RegistryKey key;
    if (registry_open(classes, guid, kRegistryRead, key) != kRegistryOk) continue;
    if (upper(string_value(key, "Class")) == upper(class_name)) return upper(guid);
  }
  return "";
}

// A device is not rejected for lacking values: no read is checked, and the port name is looked for
// only when the parameters subkey opens.
DeviceRecord read_device(const RegistryKey& key, const std::string& instance_id) {
  DeviceRecord record;
  record.instance_id = instance_id;
  registry_get_multi_string(key, "HardwareID", record.hardware_ids);
  record.friendly_name = string_value(key, "FriendlyName");
  record.service = string_value(key, "Service");
  RegistryKey parameters;
  if (registry_open(key, "Device Parameters", kRegistryRead, parameters) == kRegistryOk) {
    record.port_name = string_value(parameters, "PortName");
  }
  return record;
}

}  // namespace

// Walks enumerator, device and instance keys and joins the three names into the id, so USB, VID_1
// and 5 give USB\VID_1\5. An empty filter field matches everything. A class name without a GUID is
// an error, whereas a missing Enum key is success with an empty list.
long list_devices(const DeviceFilter& filter, std::vector<DeviceRecord>& out) {
  out.clear();
  std::string wanted_class;
  if (!filter.class_name.empty()) {
    // Instances are matched by class GUID, so the name is translated once before the walk.
    wanted_class = class_guid(filter.class_name);
    if (wanted_class.empty()) return kErrorInvalidData;
  }
  RegistryKey all;
  if (registry_open(RegistryRoot::local_machine, kEnumPath, kRegistryRead, all) != kRegistryOk) return kRegistryOk;
  for (const std::string& enumerator : subkey_names(all)) {
    if (!filter.enumerator.empty() && upper(enumerator) != upper(filter.enumerator)) continue;
    RegistryKey enumerator_key;
    if (registry_open(all, enumerator, kRegistryRead, enumerator_key) != kRegistryOk) continue;
    for (const std::string& device : subkey_names(enumerator_key)) {
      RegistryKey device_key;
      if (registry_open(enumerator_key, device, kRegistryRead, device_key) != kRegistryOk) continue;
      for (const std::string& instance : subkey_names(device_key)) {
        RegistryKey key;
        if (registry_open(device_key, instance, kRegistryRead, key) != kRegistryOk) continue;
        // An instance without a ClassGUID yields an empty string here and so cannot match a wanted
        // class.
        if (!wanted_class.empty() && upper(string_value(key, "ClassGUID")) != wanted_class) continue;
        out.push_back(read_device(key, enumerator + "\\" + device + "\\" + instance));
      }
    }
  }
  return kRegistryOk;
}

// The id is the path below Enum, in the form list_devices builds. The caller's record is assigned
// only after the key has opened.
long open_device(const std::string& instance_id, DeviceRecord& out) {
  RegistryKey key;
  const long opened = registry_open(RegistryRoot::local_machine, std::string(kEnumPath) + "\\" + instance_id,
                                    kRegistryRead, key);
  if (opened != kRegistryOk) return opened;
  out = read_device(key, instance_id);
  return kRegistryOk;
}

// A path is listed only when its link is marked Linked = 1 and its device instance still has a key
// under Enum. Entries that fail a test are skipped, and a class without a key gives an empty list
// with success.
long list_device_interfaces(const std::string& interface_class, std::vector<std::string>& paths) {
  paths.clear();
  RegistryKey interfaces;
  if (registry_open(RegistryRoot::local_machine, std::string(kInterfacePath) + "\\" + interface_class, kRegistryRead,
                    interfaces) != kRegistryOk) {
    return kRegistryOk;
  }
  for (const std::string& name : subkey_names(interfaces)) {
    RegistryKey key, link, control, device;
    if (registry_open(interfaces, name, kRegistryRead, key) != kRegistryOk) continue;
    if (registry_open(key, "#", kRegistryRead, link) != kRegistryOk) continue;
    uint32_t linked = 0;
    if (registry_open(link, "Control", kRegistryRead, control) != kRegistryOk ||
        registry_get_dword(control, "Linked", linked) != kRegistryOk || linked != 1) {
      continue;
    }
    const std::string instance = string_value(key, "DeviceInstance");
    // Emptiness is tested first because an empty instance would leave a path that names the Enum
    // key itself and not a device.
    if (instance.empty() || registry_open(RegistryRoot::local_machine, std::string(kEnumPath) + "\\" + instance,
                                          kRegistryRead, device) != kRegistryOk) {
      continue;
    }
    const std::string path = string_value(link, "SymbolicLink");
    if (!path.empty()) paths.push_back(path);
  }
  return kRegistryOk;
}

}  // namespace platform
