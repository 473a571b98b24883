// Download and erase jobs through the exports, with the worker thread running
// the handler against the simulated module: each export waits for its job's
// done signal and returns the job's own result and text.
#include "burnkit/burnkit_api.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "host_reports.h"
#include "library.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kChannel = 1;
constexpr const char* kPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";
constexpr uint32_t kRegion = 0x10000;
constexpr uint32_t kRegionSize = 0x2001;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

Bytes flash_file() {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{kRegion, 0x4000, 4, 0, "CODE"}}, 0, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(4000, 1));
  file.injected(19, pattern(9000, 2));
  file.download_data(0, 0, pattern(kRegionSize, 9));
  file.sec_pack(0, 4, {{kRegion, 0x4000, kRegionSize, 0}});
  file.end();
  return file.bytes;
}

sim::TargetSetup module() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  setup.boot.ebl_info.caps[3] = 0;  // the data checksum is compared
  setup.boot.ebl_info.ext[1] = 0;   // package by package
  return setup;
}

class DownloadExports : public testing::Test {
 protected:
  void SetUp() override {
    library_attach("");
    k270test::HostReports::instance().clear();
    OBRN_DL_init_callback(k270test::HostReports::callback);
    char status[500];
    OBRN_DL_set_dll_parameter(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    OBRN_DL_set_dll_parameter(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    OBRN_DL_set_dll_parameter(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    OBRN_DL_set_dll_parameter(24, 1, status);
    // What a boot leaves in the library's temporary folder stays here.
    OBRN_DL_set_dll_parameter(46, reinterpret_cast<intptr_t>(temp_base_.c_str()), status);
  }
  void TearDown() override {
    char status[500];
    OBRN_DL_close_comm_port(kChannel, status);
    OBRN_DL_init_callback(nullptr);
    library_detach();
    // The worker reaches the module until the library is gone.
    target_.reset();
    k270test::HostReports::instance().clear();
  }

  bool boot(const sim::TargetSetup& setup) {
    target_ = std::make_unique<sim::FlashTarget>(setup);
    target_->flash().program(0, stored_.data(), static_cast<uint32_t>(stored_.size()));
    target_->attach(kChannel);
    flash_file_ = folder_ / "boot.fls";
    const Bytes bytes = flash_file();
    std::ofstream(flash_file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return OBRN_DL_open_comm_port(kChannel, kPort, kPort, 921600, status_) == 0 &&
           OBRN_DL_boot_target(kChannel, flash_file_.c_str(), nullptr, status_) == 0;
  }

  Bytes flash(uint32_t address, uint32_t length) const {
    return Bytes(target_->flash().data() + address, target_->flash().data() + address + length);
  }

  std::unique_ptr<sim::FlashTarget> target_;
  Bytes stored_ = pattern(1 << 20, 5);
  k270test::TempFolder folder_;
  const std::string temp_base_ = folder_.path().string();
  std::string flash_file_;
  char status_[500] = {0};
};

TEST_F(DownloadExports, DownloadReturnsOnceTheFlashHoldsTheRegion) {
  ASSERT_TRUE(boot(module())) << status_;
  const std::string spec = "|0|" + flash_file_;
  ASSERT_EQ(OBRN_DL_download_fls_file(kChannel, spec.c_str(), status_), 0) << status_;
  EXPECT_STREQ(status_, "");
  EXPECT_EQ(flash(kRegion, kRegionSize), pattern(kRegionSize, 9));
  // The sector behind the region's last one keeps what it held.
  EXPECT_EQ(flash(kRegion + 0x3000, 0x1000), Bytes(stored_.begin() + kRegion + 0x3000, stored_.begin() + kRegion + 0x4000));
}

TEST_F(DownloadExports, FailedDownloadReturnsOneWithTheJobsText) {
  sim::TargetSetup setup = module();
  setup.loader.spoil_checksum = true;
  ASSERT_TRUE(boot(setup)) << status_;
  const std::string spec = "|0|" + flash_file_;
  EXPECT_EQ(OBRN_DL_download_fls_file(kChannel, spec.c_str(), status_), 1);
  EXPECT_EQ(std::string(status_).rfind("Expected checksum ", 0), 0u) << status_;
}

TEST_F(DownloadExports, EraseAndRawImageReachTheFlash) {
  ASSERT_TRUE(boot(module())) << status_;
  ASSERT_EQ(OBRN_DL_erase_image(kChannel, kRegion, 0x2000, flash_file_.c_str(), status_), 0) << status_;
  EXPECT_EQ(flash(kRegion, 0x2000), Bytes(0x2000, 0xFF));
  const Bytes data = pattern(0x1003, 11);
  const std::string path = folder_ / "image.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  ASSERT_EQ(OBRN_DL_download_bin_image(kChannel, kRegion + 0x2000, 0, 0, path.c_str(), flash_file_.c_str(), status_), 0)
      << status_;
  EXPECT_EQ(flash(kRegion + 0x2000, 0x1003), data);
}

}  // namespace
