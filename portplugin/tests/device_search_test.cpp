// The device enumeration and the serial port search on planted devices
// (natively the registry stand-in, under Wine Wine's own SetupAPI).
#include "EnumerateDevices.h"
#include "SerialPortSearch.h"
#include "planted_ports.h"

#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>
#include <boost/ref.hpp>

namespace {

using k270test::PlantedDevice;
using portkeeptest::port_device;

constexpr const char* kModemClassGuid = "{4D36E96D-E325-11CE-BFC1-08002BE10318}";

class DeviceSearch : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    platform::set_stand_in_root(root_.path().string());
#endif
    ASSERT_TRUE(plant_.plant_class(k270test::kPortsClassGuid, "Ports"));
    ASSERT_TRUE(plant_.plant_class(kModemClassGuid, "Modem"));
  }
  void TearDown() override {
    plant_.clear();
#ifndef _WIN32
    platform::set_stand_in_root("");
#endif
  }

  k270test::TempFolder root_;
  k270test::DevicePlant plant_;
};

// The cases reuse instance ids such as 5&AA&0&1, so each one gets a plant of its own that ends
// with its round of the loop.
TEST_F(DeviceSearch, FindSerialPortCases) {
  for (const portkeeptest::SearchCase& c : portkeeptest::search_cases()) {
    SCOPED_TRACE(c.name);
    k270test::DevicePlant plant;
    for (const PlantedDevice& device : c.devices) ASSERT_TRUE(plant.plant_device(device));
    EXPECT_EQ(portkeep::find_serial_port(c.pattern), c.port);
  }
}

// The modem has a matching friendly name and a valid COM port name, so only its class can keep it
// out; a search that ignored the class would return 8.
TEST_F(DeviceSearch, OnlyPortsClassDevicesCount) {
  PlantedDevice modem = port_device("5&BB&0&1", "Zolt K270 Modem (COM8)", "COM8");
  modem.class_guid = kModemClassGuid;
  ASSERT_TRUE(plant_.plant_device(modem));
  EXPECT_EQ(portkeep::find_serial_port("Zolt K270 Modem"), -1);
}

// The prefix is compared in upper case and must stand at the very start, so "com3" gives 3 and "
// COM1" gives -1. After it atoi reads up to the first non-digit: "COM7x" gives 7, and "COMX" gives
// 0.
TEST(ComPortNumber, LeadingNumberRules) {
  const struct {
    const char* name;
    int number;
  } cases[] = {{"COM12", 12}, {"com3", 3}, {"COM", 0}, {"COM7x", 7}, {"COMX", 0}, {"LPT1", -1},
               {"CO", -1},    {"", -1},    {" COM1", -1}};
  for (const auto& c : cases) EXPECT_EQ(portkeep::com_port_number(c.name), c.number) << c.name;
}

// The instance ids the callback was called with.
int record(const platform::DeviceRecord& device, std::vector<std::string>& seen, size_t stop_after) {
  seen.push_back(device.instance_id);
  // A non-zero result ends the enumeration. With stop_after 1 the first device already returns 1;
  // with 100 and two devices each call returns 0.
  return seen.size() >= stop_after ? 1 : 0;
}

struct EnumerationCase {
  const char* name;
  portkeep::DeviceOptions options;
  std::vector<std::string> seen;  // instance ids, in order
};

// The two devices differ in name, port, hardware id and service, so the expected ids show which
// criterion was applied. In the priority cases the criteria disagree on purpose: PID_0271 fits
// only the second device and "Enum One" only the first, so a result of the second alone means that
// the hardware id decided.
TEST_F(DeviceSearch, EnumerationCriteriaAndTheirPriority) {
  PlantedDevice first = port_device("5&CC&0&1", "Zolt Enum One (COM31)", "COM31");
  PlantedDevice second = port_device("5&CC&0&2", "Zolt Enum Two (COM32)", "COM32");
  // This replaces the list from port_device, so the first device keeps the PID_0270 ids and does
  // not fit PID_0271.
  second.hardware_ids = {"USB\\VID_1E2D&PID_0271"};
  second.service = "zoltser";
  ASSERT_TRUE(plant_.plant_device(first));
  ASSERT_TRUE(plant_.plant_device(second));
  const std::string one = first.instance_id(), two = second.instance_id();
  using portkeep::kOptionClassName;
  using portkeep::kOptionFriendlyName;
  using portkeep::kOptionHardwareId;
  using portkeep::kOptionInstanceId;
  using portkeep::kOptionPortName;
  using portkeep::kOptionServiceName;
  // Where "Zolt Enum" fits both devices and COM32 only the second, both are expected: the port
  // name does not narrow what the friendly name accepted.
  const EnumerationCase cases[] = {
      {"friendly name", {{kOptionClassName, "Ports"}, {kOptionFriendlyName, "Zolt Enum T"}}, {two}},
      {"any hardware id", {{kOptionClassName, "Ports"}, {kOptionHardwareId, "PID_0271$"}}, {two}},
      {"port name", {{kOptionClassName, "Ports"}, {kOptionPortName, "^COM3[12]$"}}, {one, two}},
      {"service name", {{kOptionClassName, "Ports"}, {kOptionServiceName, "zoltser"}}, {two}},
      {"hardware id decides before friendly name",
       {{kOptionClassName, "Ports"}, {kOptionHardwareId, "PID_0271"}, {kOptionFriendlyName, "Enum One"}},
       {two}},
      {"friendly name decides before port name",
       {{kOptionClassName, "Ports"}, {kOptionFriendlyName, "Zolt Enum"}, {kOptionPortName, "COM32"}},
       {one, two}},
      // The id is opened by its text and then searched as a pattern, in which
      // its backslashes are escapes: it never finds itself.
      {"an instance id is no pattern for itself", {{kOptionClassName, "Ports"}, {kOptionInstanceId, two}}, {}},
      {"unknown class", {{kOptionClassName, "NoSuchClass"}, {kOptionFriendlyName, "Zolt Enum"}}, {}},
      {"invalid expression", {{kOptionClassName, "Ports"}, {kOptionFriendlyName, "Zolt (Enum"}}, {}},
  };
  for (const EnumerationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    portkeep::EnumerateDevices(c.options, portkeep::kDigcfPresent,
                               boost::bind(&record, boost::placeholders::_1, boost::ref(seen), 100));
    // Under Wine other ports may be listed too: only ours are compared.
    std::vector<std::string> ours;
    for (const std::string& id : seen) {
      if (id == one || id == two) ours.push_back(id);
    }
    // Comparing the vectors checks the listing order as well as the ids.
    EXPECT_EQ(ours, c.seen);
  }
}

// The same two devices are walked twice. Stopping at the first device has to hand the callback's 1
// back to the caller, while the full walk returns 0.
TEST_F(DeviceSearch, CallbackStopsTheWalk) {
  ASSERT_TRUE(plant_.plant_device(port_device("5&EE&0&1", "Zolt Stop One (COM51)", "COM51")));
  ASSERT_TRUE(plant_.plant_device(port_device("5&EE&0&2", "Zolt Stop Two (COM52)", "COM52")));
  const portkeep::DeviceOptions options{{portkeep::kOptionClassName, "Ports"},
                                        {portkeep::kOptionFriendlyName, "^Zolt Stop"}};
  std::vector<std::string> seen;
  EXPECT_EQ(portkeep::EnumerateDevices(options, portkeep::kDigcfPresent,
                                       boost::bind(&record, boost::placeholders::_1, boost::ref(seen), 1)),
            1);
  // This has to be fatal, because the next line indexes the first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("5&EE&0&1"), std::string::npos);
  // record counts what is already in the vector, so an id left from the first walk would spoil
  // both its limit and the size checked below.
  seen.clear();
  EXPECT_EQ(portkeep::EnumerateDevices(options, portkeep::kDigcfPresent,
                                       boost::bind(&record, boost::placeholders::_1, boost::ref(seen), 100)),
            0)
      << "a walk that ran past the last device";
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
