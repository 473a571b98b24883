/*
 * Acts out the module's two modes through registry entries: planting them shows the MBIM device or
 * the flash port, and deleting them hides it. Which mode holds is not kept in a variable but read
 * back by opening the MBIM device's interface key, so a device published by another process counts
 * too. A flash-mode request that is accepted drops the MBIM entries and then plants the flash
 * port, at once or from a detached thread. The environment settings are read again on each
 * request, so a test can change them between calls.
 */
#include "module_mbim.h"

#include "device_plant.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace sim {
namespace {

constexpr char kUsbInterfaceClass[] = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
constexpr char kComPortInterfaceClass[] = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
constexpr char kFlashModeService[] = "{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
constexpr char kUsbDeviceClassGuid[] = "{36FC9E60-C465-11CF-8056-444553540000}";

// A variable set to the empty text counts as unset: an empty K270_SIM_FLASH_PORT_DELAY_MS still
// gives "1000".
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The device and instance texts appear again, in lower case, inside kMbimDevicePath, so the two
// must be changed together. The same holds for flash_port() and kFlashPortPath.
k270test::PlantedDevice mbim_device() {
  k270test::PlantedDevice device;
  device.device = "VID_8087&PID_0AC9";
  device.instance = "5&1c2d3e4f&0&1";
  device.class_guid = kUsbDeviceClassGuid;
  device.friendly_name = "K270 LTE Module";
  return device;
}

k270test::PlantedDevice flash_port(const std::string& port_name) {
  k270test::PlantedDevice device;
  device.device = "VID_8087&PID_0ACC&MI_00";
  device.instance = "6&2a1b3c4d&0&0000";
  device.friendly_name = "K270 Flash Port (" + port_name + ")";
  device.port_name = port_name;
  return device;
}

// The listing's keys outlive the plants: the module's entries stay until
// it changes mode or a test takes them away.
k270test::DevicePlant& mbim_plant() {
  static auto* plant = new k270test::DevicePlant();
  return *plant;
}
// Left undeleted like mbim_plant(), so it is still valid if the detached thread of
// device_service_command wakes while the process is exiting.
k270test::DevicePlant& flash_plant() {
  static auto* plant = new k270test::DevicePlant();
  return *plant;
}

// The file is opened in append mode and closed again for each line, so a line is written out
// before the request is answered. Binary mode keeps the line end a bare "\n" on Windows.
void record(const std::string& line) {
  const std::string file = setting("K270_SIM_MBIM_RECORD", "");
  if (file.empty()) return;
  std::ofstream(file, std::ios::binary | std::ios::app) << line << "\n";
}

// Two digits per byte without separators: the bytes 1, 0, 0, 0 give "01000000". Null data gives an
// empty text whatever the length says.
std::string hex(const uint8_t* data, uint32_t length) {
  std::string text;
  char digits[3];
  for (uint32_t i = 0; data != nullptr && i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    text += digits;
  }
  return text;
}

// Removes a device and its interface by their keys, whoever planted them.
void remove_entry(const k270test::PlantedDevice& device, const char* interface_class, const char* device_path) {
  std::string key = device_path;
  for (char& c : key) {
    if (c == '\\') c = '#';
  }
  platform::registry_delete_tree(platform::RegistryRoot::local_machine,
                                 std::string("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") +
                                     interface_class + "\\" + key);
  // The key is deleted at the device level, which takes the instances below it along.
  platform::registry_delete_tree(platform::RegistryRoot::local_machine,
                                 "SYSTEM\\CurrentControlSet\\Enum\\USB\\" + device.device);
}

// The plant knows just what this process planted; remove_entry then takes out the same entries by
// key if another process put them there.
void drop_mbim_device() {
  mbim_plant().clear();
  remove_entry(mbim_device(), kUsbInterfaceClass, kMbimDevicePath);
}

}  // namespace

bool publish_mbim_device() {
  const k270test::PlantedDevice device = mbim_device();
  return mbim_plant().plant_device(device) &&
         mbim_plant().plant_interface(kUsbInterfaceClass, device, kMbimDevicePath);
}

bool mbim_device_present() {
  platform::RegistryKey key;
  std::string path = kMbimDevicePath;
  for (char& c : path) {
    if (c == '\\') c = '#';
  }
  return platform::registry_open(platform::RegistryRoot::local_machine,
                                 std::string("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") +
                                     kUsbInterfaceClass + "\\" + path,
                                 platform::kRegistryRead, key) == platform::kRegistryOk;
}

// The port name passed to flash_port() below does not matter: remove_entry goes by the device ID
// and the interface path, so a port published under another name is removed as well.
void withdraw_module_devices() {
  drop_mbim_device();
  flash_plant().clear();
  // Entries another process planted are not in this process's plants.
  remove_entry(flash_port("COM7"), kComPortInterfaceClass, kFlashPortPath);
}

bool publish_flash_port(const std::string& port_name) {
  const k270test::PlantedDevice device = flash_port(port_name);
  return flash_plant().plant_class(k270test::kPortsClassGuid, "Ports") && flash_plant().plant_device(device) &&
         flash_plant().plant_interface(kComPortInterfaceClass, device, kFlashPortPath);
}

bool list_interfaces(uint32_t& count, std::string& first_guid) {
  // Both results are reset before the fault is looked at, so a failed listing does not leave the
  // caller's old values standing.
  count = 0;
  first_guid.clear();
  if (setting("K270_SIM_MBIM_FAULT", "") == "enum_fails") return false;
  if (mbim_device_present()) {
    count = 1;
    first_guid = kModuleInterfaceGuid;
  }
  return true;
}

bool device_service_command(const std::string& interface_guid, const std::string& service_guid, uint32_t command_id,
                            const uint8_t* data, uint32_t length) {
  record("SetCommand " + interface_guid + " " + service_guid + " " + std::to_string(command_id) + " " +
         hex(data, length));
  // The data must be the number 1 as four little-endian bytes, 01 00 00 00. Length and null are
  // tested before the first byte is read, so short or absent data is refused without being
  // touched. The service GUID is upper-cased because the constant is in upper case.
  const bool flash_mode = upper(service_guid) == kFlashModeService && command_id == 1 && length == 4 &&
                          data != nullptr && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
  // A second request after the switch fails here, since the MBIM device is gone by then.
  if (!flash_mode || upper(interface_guid) != kModuleInterfaceGuid || !mbim_device_present()) return false;
  if (setting("K270_SIM_MBIM_FAULT", "") == "no_switch") return true;
  drop_mbim_device();
  // Name and delay are read now and copied into the thread, which outlives this call and its
  // locals.
  const std::string port_name = setting("K270_SIM_FLASH_PORT_NAME", "COM7");
  const unsigned long delay_ms = std::strtoul(setting("K270_SIM_FLASH_PORT_DELAY_MS", "1000").c_str(), nullptr, 10);
  // With no delay the port is planted before the return and the result tells whether that worked.
  // strtoul also gives 0 for text that does not start with a number, which leads here too.
  if (delay_ms == 0) return publish_flash_port(port_name);
  // The module restarts into flash mode; its port shows up a while later.
  std::thread([port_name, delay_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    publish_flash_port(port_name);
  }).detach();
  return true;
}

}  // namespace sim
