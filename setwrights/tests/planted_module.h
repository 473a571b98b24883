// The module as a PCI device in the registry (the stand-in natively, Wine's
// registry under Wine), and its GNSS function keys.
#pragma once

#include "device_plant.h"
#include "platform/registry.h"

#include <string>

namespace setwrights_test {

constexpr const char* kNetClass = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Other suites plant a module device too: each of ours has an instance of its own.
inline k270test::PlantedDevice module_device(const std::string& instance = "4&2B3C4D5E&0&00E0") {
  k270test::PlantedDevice device;
  device.enumerator = "PCI";
  device.device = "VEN_8086&DEV_7360&SUBSYS_72708086&REV_01";
  device.instance = instance;
  device.class_guid = kNetClass;
  device.hardware_ids = {"PCI\\VEN_8086&DEV_7360&SUBSYS_72708086&REV_01", "PCI\\VEN_8086&DEV_7360"};
  device.friendly_name = "K270 LTE Modem";
  return device;
}

inline std::string device_key(const k270test::PlantedDevice& device) {
  return "SYSTEM\\CurrentControlSet\\Enum\\" + device.instance_id();
}

// A key below the device key, made with Enabled = value; not open on failure.
inline platform::RegistryKey plant_enabled(const k270test::PlantedDevice& device, const std::string& below,
                                           uint32_t value) {
  platform::RegistryKey key;
  if (platform::registry_create(platform::RegistryRoot::local_machine, device_key(device) + "\\" + below, key) !=
          platform::kRegistryOk ||
      platform::registry_set_dword(key, "Enabled", value) != platform::kRegistryOk) {
    return {};
  }
  return key;
}

}  // namespace setwrights_test
