// The flasher road's COM side under 64-bit Wine: a "PC UI" port planted for
// the setup functions, whose COM name the wrapper (pty_script_peer.py) links
// to a pty and answers with the script this test writes. The verify road
// probes, reads and compares over the real comm calls; the reset goes out
// with its zero byte.
#include "road_rig.h"

#include "DialogIds.h"
#include "program_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using road_test::ReadFile;
using road_test::PcUiPort;
using road_test::RoadRig;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Every command gets this reply: "OK" within the 12 bytes the probe reads,
// the version between quotes for the version command.
void Answer(const std::string& version) {
  std::ofstream(k270test::windows_path(Environment("K270_PEER_SCRIPT")), std::ios::binary)
      << "0 \\r\\nOK\\r\\n+GTPKGVER: \"" << version << "\"\\r\\n\n";
}

TEST(FlasherRoadComUnderWine, VerifyAndResetOverThePcUiPort) {
  const std::string port = Environment("K270_TEST_COM_PORT");
  ASSERT_EQ(port, "COM17");
  const std::string heard = k270test::windows_path(Environment("K270_PEER_HEARD"));
  road_test::SkippingClock clock;
  RoadRig rig;
  k270test::DevicePlant plant;
  ASSERT_TRUE(plant.plant_class(k270test::kPortsClassGuid, "Ports"));
  ASSERT_TRUE(plant.plant_device(PcUiPort(17)));
  // No clean-up thread after a verified run.
  rig.window_.SetHandler([&rig](unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message != kMsgStartClean) rig.road_.OnMessage(message, wparam, lparam);
  });

  Answer(rig.package_version_);
  EXPECT_EQ(rig.road_.VerifyThread(), 0) << rig.log_text();
  EXPECT_EQ(rig.road_.m_nModuleMode, kModeCom);
  EXPECT_EQ(rig.road_.m_szComPort, "COM17");
  EXPECT_TRUE(rig.logged("COM17 is open!"));
  EXPECT_TRUE(rig.logged("Check result, DevVer:" + rig.package_version_ + ", FlsVer:" + rig.package_version_));
  EXPECT_TRUE(rig.logged("Verify OK ! Firmware Updated Successfully !"));
  const std::string asked = ReadFile(heard);
  for (const std::string& command : {std::string("AT\r\n") + '\0', std::string("AT+gtpkgver\r\n"),
                                     std::string("AT+GMM\r\n"), std::string("AT+CGSN?\r\n")}) {
    EXPECT_NE(asked.find(command), std::string::npos) << command;
  }

  Answer("18500.5001.00.01.27.15");
  EXPECT_EQ(rig.road_.VerifyThread(), 1);
  EXPECT_TRUE(rig.logged("Verify Fail, please try again !"));

  rig.road_.ResetModuleBySerial();
  const std::string after = ReadFile(heard);
  EXPECT_NE(after.find(std::string("at@xl1:sw_reset()\r\n") + '\0'), std::string::npos);
  EXPECT_EQ(after.find("AT+CFUN=15"), std::string::npos);
}

}  // namespace
