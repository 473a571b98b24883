// A firmware package booted through the exported calls, with the library's
// own worker clocking the real handler against the simulated module: the
// waiting call returns once the loader has had its files.
#include "frame_fixture.h"

#include "flash_target.h"
#include "package_fixture.h"
#include "temp_folder.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace k270test {
namespace {

constexpr uint8_t kChannel = 3;
constexpr const char* kUsbPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";

using Bytes = std::vector<uint8_t>;

// The steps are the loader's script: which parts of which file it asks for, and the code it
// finishes with.
sim::TargetSetup requesting(std::vector<sim::FileRequestStep> steps) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  setup.boot.file_request = true;
  setup.loader.file_request.version = 3;
  setup.loader.file_request.steps = std::move(steps);
  return setup;
}

class FileRequestExportTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    single_file_jobs_install_handler();
    char status[500] = "";
    // Parameters 21 to 23 take function addresses as integers. This cast works only while the port
    // functions are static members, since a pointer to an ordinary member function cannot be
    // converted this way.
    ASSERT_EQ(OBRN_DL_set_dll_parameter(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status), 0);
    ASSERT_EQ(OBRN_DL_set_dll_parameter(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status), 0);
    ASSERT_EQ(OBRN_DL_set_dll_parameter(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status),
              0);
    ASSERT_EQ(OBRN_DL_set_dll_parameter(24, 1, status), 0);
    // The pointer handed over is into base_, a member that is not changed afterwards, so it stays
    // valid for the whole test.
    ASSERT_EQ(OBRN_DL_set_dll_parameter(46, reinterpret_cast<intptr_t>(base_.c_str()), status), 0);
  }
  // The channel is closed while the library is still attached; the base TearDown detaches it
  // afterwards.
  void TearDown() override {
    char status[500];
    OBRN_DL_close_comm_port(kChannel, status);
    LibraryTest::TearDown();
  }

  // The module lives until after the channel is closed in TearDown.
  sim::FlashTarget& make_target(std::vector<sim::FileRequestStep> steps) {
    target_ = std::make_unique<sim::FlashTarget>(requesting(std::move(steps)));
    target_->attach(kChannel);
    return *target_;
  }

  std::string write_package(const std::vector<PackageMember>& members) {
    const std::string path = folder_ / "firmware.zip";
    const Bytes bytes = zip_of(members);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // package is complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // folder_ has to be declared before base_, whose initialiser uses it.
  TempFolder folder_;
  std::string base_ = folder_ / "";
  std::unique_ptr<sim::FlashTarget> target_;
};

// The two loader components are the same for each test; only modem.elf carries the caller's data,
// byte for byte, so that a read can be compared with it.
std::vector<PackageMember> members(const Bytes& data) {
  return {{"psi_ram.fls", component_file(package_image(2000, 1), 1, "psi_ram.fls"), false},
          {"ebl.fls", component_file(package_image(12000, 2), 3, "ebl.fls"), true},
          {"modem.elf", data, true}};
}

TEST_F(FileRequestExportTest, WaitingBootReturnsOnceTheLoaderHasItsFiles) {
  const Bytes data = package_image(0x150000, 3);
  const uint32_t length = static_cast<uint32_t>(data.size());
  sim::FlashTarget& target =
      make_target({sim::FileRequestStep::read("modem.elf", 0, length), sim::FileRequestStep::finish(0x100)});
  char status[500] = "x";
  ASSERT_EQ(OBRN_DL_open_comm_port(kChannel, kUsbPort, kUsbPort, 921600, status), 0) << status;
  uint8_t chip_response[8] = {0};
  EXPECT_EQ(OBRN_DL_boot_target(kChannel, write_package(members(data)).c_str(), chip_response, status), 0) << status;
  EXPECT_STREQ(status, "");
  const sim::FileRequestRecord& record = target.file_request_record();
  EXPECT_TRUE(record.start_ack_ok);
  ASSERT_EQ(record.reads.size(), 1u);
  EXPECT_EQ(record.reads[0].data, data);
  EXPECT_TRUE(record.finished);
}

TEST_F(FileRequestExportTest, WaitingBootReturnsTheLoadersFailure) {
  // The loader finishes without asking for a file, so 16 bytes are enough for modem.elf. The boot
  // call returns 1 and the status carries the text for the loader's code.
  make_target({sim::FileRequestStep::finish(0x102)});
  char status[500] = "x";
  ASSERT_EQ(OBRN_DL_open_comm_port(kChannel, kUsbPort, kUsbPort, 921600, status), 0) << status;
  uint8_t chip_response[8] = {0};
  EXPECT_EQ(OBRN_DL_boot_target(kChannel, write_package(members(Bytes(16, 1))).c_str(), chip_response, status), 1);
  EXPECT_STREQ(status, "EBL return code: Bad ELF");
}

}  // namespace
}  // namespace k270test
