/*
 * Plants device records and checks what the platform calls list for them: by class, by enumerator,
 * without a filter and by interface. The fixture plants the two device classes before each test,
 * then the test adds its own devices and looks them up by instance id. Devices that a filter
 * should leave out are planted as well, so a filter that does nothing is noticed.
 */
#include "platform/devices.h"

#include "device_plant.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using k270test::PlantedDevice;

// Wine and Windows list their own devices too: the tests look for theirs.
const platform::DeviceRecord* find(const std::vector<platform::DeviceRecord>& records, const std::string& id) {
  // The result points into the given vector, so it holds only while that vector is neither changed
  // nor destroyed. Null means the id is not listed.
  for (const auto& record : records) {
    if (record.instance_id == id) return &record;
  }
  return nullptr;
}

// Leaves the enumerator and class at PlantedDevice's defaults, which must put the device into the
// Ports class for the tests below. The hardware ids run from the most specific, with the revision,
// to the general one.
PlantedDevice serial_port(const std::string& instance, const std::string& friendly, const std::string& port) {
  PlantedDevice device;
  device.device = "VID_8087&PID_0ACC";
  device.instance = instance;
  device.hardware_ids = {"USB\\VID_8087&PID_0ACC&REV_0100", "USB\\VID_8087&PID_0ACC"};
  device.friendly_name = friendly;
  device.service = "usbser";
  device.port_name = port;
  return device;
}

// Belongs to the class that SetUp plants as "Net" and has no port name, so it must stay out of the
// port list and report an empty port.
PlantedDevice modem_on_pci() {
  PlantedDevice device;
  device.enumerator = "PCI";
  device.device = "VEN_8086&DEV_7360&SUBSYS_00000000&REV_01";
  device.instance = "4&1A2B3C4D&0&00E4";
  device.class_guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
  device.hardware_ids = {"PCI\\VEN_8086&DEV_7360&SUBSYS_00000000&REV_01", "PCI\\VEN_8086&DEV_7360"};
  device.friendly_name = "K270 LTE Modem";
  return device;
}

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    platform::set_stand_in_root(root_.path().string());
#endif
    // A failed assertion in SetUp keeps the test body from running, so no test goes on without its
    // classes.
    ASSERT_TRUE(plant_.plant_class(k270test::kPortsClassGuid, "Ports"));
    ASSERT_TRUE(plant_.plant_class("{4D36E972-E325-11CE-BFC1-08002BE10318}", "Net"));
  }
  // Declared before plant_ and so destroyed after it: the folder is still there while the plant is
  // torn down.
  k270test::TempFolder root_;
  k270test::DevicePlant plant_;
};

TEST_F(DevicesTest, PortsClassListsPlantedPortsWithTheirNames) {
  const PlantedDevice first = serial_port("5&AA&0&1", "K270 Flash Port (COM12)", "COM12");
  const PlantedDevice second = serial_port("5&AA&0&2", "K270 Printer Port (LPT1)", "LPT1");
  ASSERT_TRUE(plant_.plant_device(first));
  ASSERT_TRUE(plant_.plant_device(second));
  ASSERT_TRUE(plant_.plant_device(modem_on_pci()));

  std::vector<platform::DeviceRecord> ports;
  platform::DeviceFilter filter;
  filter.class_name = "Ports";
  ASSERT_EQ(platform::list_devices(filter, ports), 0);
  const auto* found = find(ports, first.instance_id());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->friendly_name, "K270 Flash Port (COM12)");
  EXPECT_EQ(found->port_name, "COM12");
  EXPECT_EQ(found->service, "usbser");
  EXPECT_EQ(found->hardware_ids, first.hardware_ids);
  ASSERT_NE(find(ports, second.instance_id()), nullptr);
  EXPECT_EQ(find(ports, second.instance_id())->port_name, "LPT1");
  EXPECT_EQ(find(ports, modem_on_pci().instance_id()), nullptr);
  // Devices of one class come in key order.
  const auto first_at = std::find_if(ports.begin(), ports.end(),
                                     [&](const auto& r) { return r.instance_id == first.instance_id(); });
  const auto second_at = std::find_if(ports.begin(), ports.end(),
                                      [&](const auto& r) { return r.instance_id == second.instance_id(); });
  // Both devices were found above, so neither iterator is the end and comparing them compares
  // their places in the list.
  EXPECT_LT(first_at, second_at);

  platform::DeviceRecord one;
  // Opens the device by its id alone, without a listing, and must read the same port name.
  ASSERT_EQ(platform::open_device(first.instance_id(), one), 0);
  EXPECT_EQ(one.port_name, "COM12");
}

TEST_F(DevicesTest, EnumeratorAndAllClassesFindThePciModem) {
  ASSERT_TRUE(plant_.plant_device(modem_on_pci()));
  std::vector<platform::DeviceRecord> all;
  // An empty filter asks for the devices of all classes.
  ASSERT_EQ(platform::list_devices({}, all), 0);
  EXPECT_NE(find(all, modem_on_pci().instance_id()), nullptr);

  std::vector<platform::DeviceRecord> pci;
  platform::DeviceFilter filter;
  filter.enumerator = "PCI";
  ASSERT_EQ(platform::list_devices(filter, pci), 0);
  const auto* found = find(pci, modem_on_pci().instance_id());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->friendly_name, "K270 LTE Modem");
  EXPECT_TRUE(found->port_name.empty());
}

TEST_F(DevicesTest, UnknownClassNameListsNothing) {
  std::vector<platform::DeviceRecord> none;
  platform::DeviceFilter filter;
  filter.class_name = "NoSuchClassK270";
  // An unknown class is an error, not a success with an empty list.
  EXPECT_NE(platform::list_devices(filter, none), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(DevicesTest, InterfacesHandBackTheirDevicePaths) {
  const char* const com_interfaces = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
  const PlantedDevice port = serial_port("5&BB&0&3", "K270 Flash Port (COM9)", "COM9");
  ASSERT_TRUE(plant_.plant_device(port));
  // The instance id in the form of a device path: lower case, with "#" for each backslash,
  // followed by the interface class. "5&BB&0&3" thus appears as "5&bb&0&3".
  const std::string path = "\\\\?\\usb#vid_8087&pid_0acc#5&bb&0&3#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
  ASSERT_TRUE(plant_.plant_interface(com_interfaces, port, path));

  std::vector<std::string> paths;
  ASSERT_EQ(platform::list_device_interfaces(com_interfaces, paths), 0);
  EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end());

  plant_.clear();
  // The same vector is used again, so this also checks that a listing replaces old entries; if it
  // appended, the removed path would still be found.
  ASSERT_EQ(platform::list_device_interfaces(com_interfaces, paths), 0);
  EXPECT_EQ(std::find(paths.begin(), paths.end(), path), paths.end());
}

}  // namespace
