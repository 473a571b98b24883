// Windows device names reach the device a stand-in root's dosdevices/ folder
// links them to, as Wine finds them in its prefix (posix only).
#include "platform/serial_port.h"
#include "platform/stand_in_root.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pty.h>
#include <unistd.h>

#include <filesystem>

namespace {

struct NameCase {
  const char* name;
  const char* given;
  const char* expected;  // below the root; "=" for the name as it is
};

// A name is mapped if it has a device prefix with a usable rest, or is COM with a number. The
// prefix is dropped and the rest put in lower case, so "\\\\.\\COM12" becomes com12 in the
// dosdevices folder. Other names come back as given: "COMX" has no number, a bare prefix names
// nothing, and a slash in the rest could lead out of the folder.
const NameCase kNames[] = {
    {"usb_device_path", "\\\\?\\USB#VID_8087&PID_0ACC&MI_00#6&2a1b&0&0000#{86E0D1E0-8089-11D0-9CE4-08003E301F73}",
     "/dosdevices/usb#vid_8087&pid_0acc&mi_00#6&2a1b&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}"},
    {"dot_com_name", "\\\\.\\COM12", "/dosdevices/com12"},
    {"plain_com_name", "COM5", "/dosdevices/com5"},
    {"com_without_number", "COMX", "="},
    {"pty_path", "/dev/pts/3", "="},
    {"bare_prefix", "\\\\?\\", "="},
    {"slash_inside", "\\\\?\\usb/../../etc", "="},
    {"single_backslash", "\\?\\usb#vid_8087", "="},
};

class DeviceNames : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override { platform::set_stand_in_root(root_.path().string()); }
  // The root is shared by the whole process, so it is cleared here lest later tests use a folder
  // that no longer exists.
  void TearDown() override { platform::set_stand_in_root(""); }
  k270test::TempFolder root_;
};

TEST_P(DeviceNames, MapBelowTheRootsDosDevices) {
  const NameCase& c = GetParam();
  const std::string expected = std::string(c.expected) == "=" ? c.given : root_.path().string() + c.expected;
  EXPECT_EQ(platform::device_name_path(c.given), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceNamesWithoutRoot, OpenAsTheyAre) {
  platform::set_stand_in_root("");
  const char* name = "\\\\?\\usb#vid_8087&pid_0acc";
  // Setting an empty root can still leave one taken from the environment, in which case names are
  // mapped and the expectation below does not apply.
  if (!platform::stand_in_root().empty()) GTEST_SKIP() << "K270_ROOT is set for this run";
  EXPECT_EQ(platform::device_name_path(name), name);
}

// This test uses the parameterised fixture without a row, so it must not call GetParam. The link
// is made in lower case and opened in upper case, so the open succeeds only if the name is lowered
// before the lookup.
TEST_F(DeviceNames, ADevicePathOpensTheTerminalItsLinkNames) {
  int master = -1;
  int slave = -1;
  char pty[128] = {0};
  ASSERT_EQ(openpty(&master, &slave, pty, nullptr, nullptr), 0);
  std::filesystem::create_directories(root_.path() / "dosdevices");
  std::filesystem::create_symlink(pty, root_.path() / "dosdevices" / "usb#vid_8087&pid_0acc&mi_00#6&1&0&0000");
  uint32_t error = 0;
  auto port = platform::SerialPort::open("\\\\?\\usb#VID_8087&PID_0ACC&MI_00#6&1&0&0000", error);
  ASSERT_NE(port, nullptr) << error;
  size_t count = 0;
  ASSERT_EQ(port->start_write("ping", 4, count), platform::SerialIo::done);
  char got[4] = {};
  // What the port writes to the terminal comes out at the master end. This read blocks until bytes
  // arrive, which is why the write is asserted first.
  ASSERT_EQ(read(master, got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "ping");
  port.reset();
  // Without a link the name is not there, as on Windows.
  EXPECT_EQ(platform::SerialPort::open("\\\\?\\usb#vid_8087&pid_0acc&mi_00#other", error), nullptr);
  EXPECT_EQ(error, platform::kErrFileNotFound);
  close(slave);
  close(master);
}

}  // namespace
#endif
