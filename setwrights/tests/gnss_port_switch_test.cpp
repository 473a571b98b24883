// The GNSS port switch against registry keys planted below the module's PCI
// device key: in the registry stand-in natively, in Wine's registry under
// Wine, with one table.
#include "CGnssPortSwitch.h"

#include "planted_module.h"
#include "platform/stand_in_root.h"
#include "recording_log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using setwrights_test::device_key;
using setwrights_test::kNetClass;
using setwrights_test::module_device;

// A "function0" key (path below the device key) with Enabled planted as 0.
struct Expected {
  std::string function_key;
  // The value Enabled must have after the call; for keys that must stay untouched it is the
  // planted 0.
  uint32_t enabled;
};

// One planting below the device key, the call made on it, and what must then be found in the
// registry.
struct GnssCase {
  const char* name;
  std::vector<std::string> function_keys;
  bool enable;
  int result;
  std::vector<Expected> after;
};

// Subkeys are visited in index order, which is by name and not by planting: A comes before B
// although B is planted first, and "Device Parameters" before "GNSS". The search stops at the
// first GNSS key, so a second one keeps its 0. The name GNSS is compared with its letter case, and
// without a function0 below it the result is -1.
const GnssCase kCases[] = {
    {"NestedGnssSwitchedOn", {"Device Parameters\\Modem\\GNSS\\function0"}, true, 0,
     {{"Device Parameters\\Modem\\GNSS\\function0", 1}}},
    {"OnlyTheFirstOfTwoGnssKeysChanges", {"B\\GNSS\\function0", "A\\GNSS\\function0"}, true, 0,
     {{"A\\GNSS\\function0", 1}, {"B\\GNSS\\function0", 0}}},
    {"DepthFirstInIndexOrder", {"GNSS\\function0", "Device Parameters\\GNSS\\function0"}, true, 0,
     {{"Device Parameters\\GNSS\\function0", 1}, {"GNSS\\function0", 0}}},
    {"GnssDirectlyBelowTheDevice", {"GNSS\\function0"}, true, 0, {{"GNSS\\function0", 1}}},
    {"OtherLetterCaseIsNotTaken", {"Device Parameters\\gnss\\function0"}, true, -1,
     {{"Device Parameters\\gnss\\function0", 0}}},
    {"NoGnssKeyAnywhere", {"Device Parameters\\Modem\\function0"}, true, -1,
     {{"Device Parameters\\Modem\\function0", 0}}},
    {"NoFunctionKeyBelowGnss", {"Device Parameters\\GNSS\\other"}, true, -1, {{"Device Parameters\\GNSS\\other", 0}}},
};

// Plants the network class before each test but no device, so a test decides for itself whether
// the module is present.
class GnssSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    platform::set_stand_in_root(root_.path().string());
#endif
    ASSERT_TRUE(plant_.plant_class(kNetClass, "Net"));
  }
  void TearDown() override {
    plant_.clear();
#ifndef _WIN32
    platform::set_stand_in_root("");
#endif
  }
  void plant_function(const std::string& below_device, uint32_t enabled) {
    // The key returned by plant_enabled is a temporary and closes here, so the switch meets no
    // handle held open by the test.
    ASSERT_TRUE(setwrights_test::plant_enabled(module_device(), below_device, enabled).is_open());
  }
  // Enabled below the device key; 99 when it is not a DWORD.
  uint32_t enabled(const std::string& below_device) {
    platform::RegistryKey key;
    // 99 is neither 0 nor 1, so a missing key or a value of another type cannot pass for a switch
    // state.
    uint32_t value = 99;
    if (platform::registry_open(platform::RegistryRoot::local_machine,
                                device_key(module_device()) + "\\" + below_device, platform::kRegistryRead,
                                key) != platform::kRegistryOk ||
        platform::registry_get_dword(key, "Enabled", value) != platform::kRegistryOk) {
      return 99;
    }
    return value;
  }

  k270test::TempFolder root_;
  k270test::DevicePlant plant_;
  setwrights_test::RecordingLog log_;
};

TEST_F(GnssSwitchTest, KeysBelowTheModule) {
  for (const GnssCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // ASSERT leaves the whole test, so a failed planting also skips the remaining rows.
    ASSERT_TRUE(plant_.plant_device(module_device()));
    for (const std::string& key : c.function_keys) plant_function(key, 0);
    // A new switch for each row, so nothing it found for an earlier row can carry over.
    setwrights::CGnssPortSwitch gnss(log_);
    EXPECT_EQ(gnss.SetGNSSPortEnable(c.enable), c.result);
    for (const Expected& expected : c.after) EXPECT_EQ(enabled(expected.function_key), expected.enabled);
    plant_.clear();
    // The next row needs the class again after the clearing, just as SetUp provides it for the
    // first.
    ASSERT_TRUE(plant_.plant_class(kNetClass, "Net"));
  }
}

TEST_F(GnssSwitchTest, NoModuleDeviceGivesMinusOne) {
  setwrights::CGnssPortSwitch gnss(log_);
  // The closing log line is expected on failure too, with the same result the caller gets.
  EXPECT_EQ(gnss.SetGNSSPortEnable(true), -1);
  EXPECT_TRUE(log_.has(2, "[Info]SetGNSSPortEnable Done, result=-1 <<"));
}

TEST_F(GnssSwitchTest, OffWritesZeroEvenOverZero) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  // Planted as a text "0": only a real write leaves a DWORD 0 behind.
  platform::RegistryKey key;
  ASSERT_EQ(platform::registry_create(platform::RegistryRoot::local_machine,
                                      device_key(module_device()) + "\\GNSS\\function0", key),
            platform::kRegistryOk);
  ASSERT_EQ(platform::registry_set_string(key, "Enabled", "0"), platform::kRegistryOk);
  // Confirms the starting point: the text "0" reads as 99, so the 0 found after the call can only
  // come from the switch's own write.
  ASSERT_EQ(enabled("GNSS\\function0"), 99u);
  setwrights::CGnssPortSwitch gnss(log_);
  EXPECT_EQ(gnss.SetGNSSPortEnable(false), 0);
  EXPECT_EQ(enabled("GNSS\\function0"), 0u);
  EXPECT_TRUE(log_.has(2, "[Info]SetGNSSPortEnable(false) Enter: >>"));
  EXPECT_TRUE(log_.has(2, "[Info]write_reg(0) enter"));
}

TEST_F(GnssSwitchTest, FoundKeyIsLoggedWithThePathAsRead) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  plant_function("GNSS\\function0", 0);
  setwrights::CGnssPortSwitch gnss(log_);
  EXPECT_EQ(gnss.SetGNSSPortEnable(true), 0);
  // The path has to appear in the log just as device_key spells it, without a change of letter
  // case.
  EXPECT_TRUE(log_.has(2, "[Info]PCI-7360 found, findReg to find " + device_key(module_device())));
  EXPECT_TRUE(log_.has(2, "[Info]RegEnumKeyEx find gnss key."));
  EXPECT_TRUE(log_.has(2, "[Info]GNSS port reg found OK."));
}

#ifndef _WIN32
// Without the right to write (no administrator), the failure is logged and
// the value stays.
TEST_F(GnssSwitchTest, RefusedWriteIsLoggedWithItsCode) {
  ASSERT_TRUE(plant_.plant_device(module_device()));
  plant_function("GNSS\\function0", 0);
  const auto folder = root_.path() / "registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum/PCI" /
                      module_device().device / module_device().instance / "GNSS/function0";
  // Guards the test itself: were the folder layout different, the marker below would land nowhere
  // and the write would succeed.
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  std::ofstream(folder / ".deny_write");
  setwrights::CGnssPortSwitch gnss(log_);
  EXPECT_EQ(gnss.SetGNSSPortEnable(true), -1);
  EXPECT_EQ(enabled("GNSS\\function0"), 0u);
  EXPECT_TRUE(log_.has(0, "[Error] RegOpenKeyEx(GNSS\\function0) fail, code=5 "));
}
#endif

}  // namespace
