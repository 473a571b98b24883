// Download and erase jobs through the exports, with the worker thread running
// the handler against the simulated module: each export waits for its job's
// done signal and returns the job's own result and text.
#include "fls2_fixture.h"
#include "module_exports_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::kChannel;
using k270test::pattern;
constexpr uint32_t kRegion = 0x10000;
constexpr uint32_t kRegionSize = 0x2001;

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

// The same file with its region's stored xor16 off by one bit.
constexpr uint32_t kWrongStoredChecksum = 0x0001;
Bytes flash_file_with_a_wrong_checksum() {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{kRegion, 0x4000, 4, 0, "CODE"}}, 0, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(4000, 1));
  file.injected(19, pattern(9000, 2));
  const Bytes data = pattern(kRegionSize, 9);
  file.download_data_with_crc(0, 0, data, k270test::xor16_of(data) ^ kWrongStoredChecksum);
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

class DownloadExports : public k270test::LibraryOverModule {
 protected:
  DownloadExports() : LibraryOverModule(flash_file) {}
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

class DownloadExportsOfAWrongChecksum : public k270test::LibraryOverModule {
 protected:
  DownloadExportsOfAWrongChecksum() : LibraryOverModule(flash_file_with_a_wrong_checksum) {}
};

// The module's checksum of what it got is compared with the one the file
// stores; a loader that does not offer to skip that must fail the download.
TEST_F(DownloadExportsOfAWrongChecksum, FailsNamingBothChecksums) {
  ASSERT_TRUE(boot(module())) << status_;
  const std::string spec = "|0|" + flash_file_;
  EXPECT_EQ(OBRN_DL_download_fls_file(kChannel, spec.c_str(), status_), 1);
  const uint16_t sent = static_cast<uint16_t>(k270test::xor16_of(pattern(kRegionSize, 9)));
  char expected[64];
  std::snprintf(expected, sizeof expected, "Expected checksum %04X got %04X", sent ^ kWrongStoredChecksum, sent);
  EXPECT_STREQ(status_, expected);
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
