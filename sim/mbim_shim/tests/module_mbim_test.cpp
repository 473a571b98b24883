// The module's MBIM side: what the interface listing shows in each mode and
// which request switches it to flash mode.
#include "module_mbim.h"

#include "platform/devices.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// On Windows an empty value removes the variable, elsewhere it stays set but empty. The module's
// settings treat both as unset, so set_env(name, "") restores the default on either.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

std::vector<std::string> interfaces(const char* cls) {
  std::vector<std::string> paths;
  platform::list_device_interfaces(cls, paths);
  return paths;
}

constexpr const char* kUsbClass = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
constexpr const char* kComClass = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
constexpr const char* kFlashService = "{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
// The value 1 in little-endian order, the data a flash-mode request must carry.
const uint8_t kOne[4] = {1, 0, 0, 0};

// Gives each test its own registry root and record file in a temporary folder, so no entries or
// requests carry over from the test before.
class ModuleMbim : public ::testing::Test {
 protected:
  ModuleMbim() {
    // Must come before the withdrawal below, which works on whatever root is set at that moment.
    platform::set_stand_in_root(root_.path().string());
    set_env("K270_SIM_MBIM_RECORD", root_ / "record.txt");
    set_env("K270_SIM_MBIM_FAULT", "");
    // With no delay the switch is finished when the request returns. The tests can look at the
    // listing straight away, and no thread is left to plant a port after its test has ended.
    set_env("K270_SIM_FLASH_PORT_DELAY_MS", "0");
    sim::withdraw_module_devices();
  }
  // The entries are withdrawn while the root still points to the folder they were planted in. The
  // folder itself goes last, as members are destroyed after this body.
  ~ModuleMbim() override {
    sim::withdraw_module_devices();
    platform::set_stand_in_root("");
  }
  // A file that does not exist yet reads as an empty text, which stands for no requests.
  std::string record() const {
    std::ifstream in(root_ / "record.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  k270test::TempFolder root_;
};

TEST_F(ModuleMbim, NormalModeListsTheMbimDeviceAndItsInterface) {
  ASSERT_TRUE(sim::publish_mbim_device());
  EXPECT_EQ(interfaces(kUsbClass), std::vector<std::string>{sim::kMbimDevicePath});
  EXPECT_TRUE(interfaces(kComClass).empty());
  uint32_t count = 0;
  std::string guid;
  ASSERT_TRUE(sim::list_interfaces(count, guid));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(guid, sim::kModuleInterfaceGuid);
}

TEST_F(ModuleMbim, WithoutTheDeviceNoInterfaceIsListed) {
  // The starting values are deliberately not the expected ones, so the test shows that
  // list_interfaces resets both.
  uint32_t count = 7;
  std::string guid = "x";
  ASSERT_TRUE(sim::list_interfaces(count, guid));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(guid, "");
}

TEST_F(ModuleMbim, FlashModeRequestSwapsTheMbimDeviceForTheFlashPort) {
  ASSERT_TRUE(sim::publish_mbim_device());
  EXPECT_TRUE(sim::device_service_command(sim::kModuleInterfaceGuid, kFlashService, 1, kOne, 4));
  EXPECT_TRUE(interfaces(kUsbClass).empty());
  EXPECT_EQ(interfaces(kComClass), std::vector<std::string>{sim::kFlashPortPath});
  // Comparing the whole file also proves that exactly one request was recorded.
  EXPECT_EQ(record(), std::string("SetCommand ") + sim::kModuleInterfaceGuid + " " + kFlashService + " 1 01000000\n");
}

// One refused request. The name becomes part of the test's name, so it may hold just letters,
// digits and underscores.
struct Request {
  const char* name;
  const char* interface_guid;
  const char* service;
  uint32_t command_id;
  uint8_t first_byte;
  uint32_t length;
};

// Joins the fixture's set-up with a table parameter, so each row runs against a freshly published
// module.
class OtherRequests : public ModuleMbim, public ::testing::WithParamInterface<Request> {};

TEST_P(OtherRequests, AreRecordedButLeaveTheModuleInNormalMode) {
  const Request& request = GetParam();
  ASSERT_TRUE(sim::publish_mbim_device());
  // The array has four bytes in each case, even where the row claims a shorter length.
  const uint8_t data[4] = {request.first_byte, 0, 0, 0};
  EXPECT_FALSE(sim::device_service_command(request.interface_guid, request.service, request.command_id, data,
                                           request.length));
  EXPECT_EQ(interfaces(kUsbClass).size(), 1u);
  EXPECT_TRUE(interfaces(kComClass).empty());
  EXPECT_NE(record().find("SetCommand "), std::string::npos);
}

// Each row departs from the accepted request in a single point: service, command number, value,
// length or interface. A failing row therefore names the check that let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, OtherRequests,
    ::testing::Values(Request{"other_service", sim::kModuleInterfaceGuid, "{FFFFFFFF-ABCA-4B11-A4E2-F2FC87F94488}", 1, 1, 4},
                      Request{"other_command", sim::kModuleInterfaceGuid, kFlashService, 2, 1, 4},
                      Request{"value_zero", sim::kModuleInterfaceGuid, kFlashService, 1, 0, 4},
                      Request{"short_data", sim::kModuleInterfaceGuid, kFlashService, 1, 1, 2},
                      Request{"no_interface", "", kFlashService, 1, 1, 4}),
    [](const ::testing::TestParamInfo<Request>& info) { return info.param.name; });

TEST_F(ModuleMbim, ScriptedFaults) {
  ASSERT_TRUE(sim::publish_mbim_device());
  set_env("K270_SIM_MBIM_FAULT", "enum_fails");
  uint32_t count = 0;
  std::string guid;
  EXPECT_FALSE(sim::list_interfaces(count, guid));

  // Replaces the earlier fault, so listing works again. The request is now reported as taken
  // although the module stays in normal mode, which a caller can notice only by the flash port not
  // appearing.
  set_env("K270_SIM_MBIM_FAULT", "no_switch");
  EXPECT_TRUE(sim::device_service_command(sim::kModuleInterfaceGuid, kFlashService, 1, kOne, 4));
  EXPECT_EQ(interfaces(kUsbClass).size(), 1u);
  EXPECT_TRUE(interfaces(kComClass).empty());
}

}  // namespace
