// The device-setup listings: present devices with their ids, names and COM
// port name, and present device interfaces of an interface class. Windows:
// SetupAPI. Posix: the same records read from the registry stand-in, where
// Windows keeps them (see posix/devices.cpp); every planted device counts as
// present, as under Wine.
//
// Results are Windows error codes (0 success).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DeviceRecord {
  std::string instance_id;  // "PCI\\VEN_8086&DEV_7360&...\\3&11583659&0&E0"
  std::vector<std::string> hardware_ids;
  std::string friendly_name;
  std::string service;
  std::string port_name;  // "PortName" under the device's hardware key; empty when none
};

struct DeviceFilter {
  std::string class_name;  // setup class name ("Ports"); empty: every class
  std::string enumerator;  // "PCI", "USB"; empty: every enumerator
  bool present_only = true;
};

// Class name unknown: 13 (ERROR_INVALID_DATA), nothing listed.
long list_devices(const DeviceFilter& filter, std::vector<DeviceRecord>& out);
// One device by its instance id (2 when there is none).
long open_device(const std::string& instance_id, DeviceRecord& out);
// Device paths of the present interfaces of a class ("{86E0D1E0-...}"), in
// the order the system lists them.
long list_device_interfaces(const std::string& interface_class, std::vector<std::string>& paths);

}  // namespace platform
