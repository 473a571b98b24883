// Plants devices and device interfaces where the system's device-setup
// listings read them (the registry: real under Wine, the stand-in natively),
// and removes them again. A test plants on both builds the same way.
#pragma once

#include "platform/registry.h"

#include <string>
#include <vector>

namespace k270test {

// Writes the registry keys that stand for a setup class, a device and a device interface, and
// remembers them for removal. A test fills a PlantedDevice, plants it, and can pass the same
// object to plant_interface, which ties the interface to the device by the instance id built from
// its fields. The plant calls return false on failure and note in planted_ what has to go;
// clear(), which the destructor also runs, works through that list.
constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

struct PlantedDevice {
  std::string enumerator = "USB";  // "USB", "PCI"
  std::string device;              // "VID_8087&PID_0ACC"
  std::string instance;            // "5&1234&0&1"
  std::string class_guid = kPortsClassGuid;
  std::vector<std::string> hardware_ids;
  std::string friendly_name;
  std::string service;
  std::string port_name;  // empty: no "Device Parameters" key

  // The key path below Enum and the DeviceInstance value both come from here, so they match. The
  // sample fields give USB\VID_8087&PID_0ACC\5&1234&0&1.
  std::string instance_id() const { return enumerator + "\\" + device + "\\" + instance; }
};

class DevicePlant {
 public:
  DevicePlant() = default;
  ~DevicePlant() { clear(); }
  DevicePlant(const DevicePlant&) = delete;
  DevicePlant& operator=(const DevicePlant&) = delete;

  // The setup class a name stands for (planted only where it is missing).
  bool plant_class(const std::string& guid, const std::string& name) {
    platform::RegistryKey key;
    const std::string path = std::string(kClassPath) + "\\" + guid;
    // A class key that already exists is left as it is and not noted in planted_, so clear() does
    // not delete it.
    if (platform::registry_open(platform::RegistryRoot::local_machine, path, platform::kRegistryRead, key) ==
        platform::kRegistryOk) {
      return true;
    }
    if (platform::registry_create(platform::RegistryRoot::local_machine, path, key) != platform::kRegistryOk) {
      return false;
    }
    planted_.push_back(path);
    return platform::registry_set_string(key, "Class", name) == platform::kRegistryOk;
  }

  bool plant_device(const PlantedDevice& device) {
    const std::string path = std::string(kEnumPath) + "\\" + device.instance_id();
    // Drops an earlier planting of the same instance; otherwise its FriendlyName, for one, would
    // stay when the new device leaves that field empty.
    platform::registry_delete_tree(platform::RegistryRoot::local_machine, path);
    platform::RegistryKey key;
    if (platform::registry_create(platform::RegistryRoot::local_machine, path, key) != platform::kRegistryOk) {
      return false;
    }
    // Notes the key one level above the instance, so clear() removes the device key and every
    // instance below it. Noted before the values are written, so a half-planted device is removed
    // too.
    planted_.push_back(std::string(kEnumPath) + "\\" + device.enumerator + "\\" + device.device);
    bool ok = platform::registry_set_string(key, "ClassGUID", device.class_guid) == platform::kRegistryOk;
    if (!device.hardware_ids.empty()) {
      // Once ok is false, the && skips the writes that follow.
      ok = ok && platform::registry_set_multi_string(key, "HardwareID", device.hardware_ids) == platform::kRegistryOk;
    }
    if (!device.friendly_name.empty()) {
      ok = ok && platform::registry_set_string(key, "FriendlyName", device.friendly_name) == platform::kRegistryOk;
    }
    if (!device.service.empty()) {
      ok = ok && platform::registry_set_string(key, "Service", device.service) == platform::kRegistryOk;
    }
    if (!device.port_name.empty()) {
      platform::RegistryKey parameters;
      ok = ok && platform::registry_create(platform::RegistryRoot::local_machine, path + "\\Device Parameters",
                                           parameters) == platform::kRegistryOk;
      ok = ok && platform::registry_set_string(parameters, "PortName", device.port_name) == platform::kRegistryOk;
    }
    return ok;
  }

  // An interface of class interface_guid ("{86e0d1e0-...}") on a planted
  // device; symbolic_link is the device path the listing hands back.
  bool plant_interface(const std::string& interface_guid, const PlantedDevice& device,
                       const std::string& symbolic_link) {
    std::string key_name = symbolic_link;
    for (char& c : key_name) {
      if (c == '\\') c = '#';
    }
    const std::string path = std::string(kInterfaceClassPath) + "\\" + interface_guid + "\\" + key_name;
    platform::registry_delete_tree(platform::RegistryRoot::local_machine, path);
    platform::RegistryKey key, link, control;
    if (platform::registry_create(platform::RegistryRoot::local_machine, path, key) != platform::kRegistryOk) {
      return false;
    }
    planted_.push_back(path);
    bool ok = platform::registry_set_string(key, "DeviceInstance", device.instance_id()) == platform::kRegistryOk;
    ok = ok && platform::registry_create(platform::RegistryRoot::local_machine, path + "\\#", link) ==
                   platform::kRegistryOk;
    ok = ok && platform::registry_set_string(link, "SymbolicLink", symbolic_link) == platform::kRegistryOk;
    // Linked = 1 below the Control key marks the interface as active.
    ok = ok && platform::registry_create(platform::RegistryRoot::local_machine, path + "\\#\\Control", control) ==
                   platform::kRegistryOk;
    ok = ok && platform::registry_set_dword(control, "Linked", 1) == platform::kRegistryOk;
    return ok;
  }

  // Deletes in reverse order of planting and ignores the results. The list ends up empty, so a
  // second call, such as the destructor's, does nothing.
  void clear() {
    for (auto it = planted_.rbegin(); it != planted_.rend(); ++it) {
      platform::registry_delete_tree(platform::RegistryRoot::local_machine, *it);
    }
    planted_.clear();
  }

 private:
  static constexpr const char* kEnumPath = "SYSTEM\\CurrentControlSet\\Enum";
  static constexpr const char* kClassPath = "SYSTEM\\CurrentControlSet\\Control\\Class";
  static constexpr const char* kInterfaceClassPath = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
  std::vector<std::string> planted_;
};

}  // namespace k270test
