// Download and erase jobs through the exports, with the worker thread running
// the handler against the simulated module: each export waits for its job's
// done signal and returns the job's own result and text.
#include "fls2_fixture.h"
#include "module_exports_rig.h"
#include "module_flash_files.h"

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
constexpr uint32_t kRegion = k270test::kCodeRegion;
constexpr uint32_t kRegionSize = k270test::kCodeRegionSize;

// The same file with its region's stored xor16 off by one bit.
constexpr uint32_t kWrongStoredChecksum = 0x0001;
Bytes flash_file_with_a_wrong_checksum() {
  return k270test::one_code_file(kRegion, pattern(kRegionSize, 9), kWrongStoredChecksum);
}

sim::TargetSetup module() { return k270test::checking_usb_module(); }

class DownloadExports : public k270test::LibraryOverModule {
 protected:
  DownloadExports() : LibraryOverModule(k270test::code_region_file) {}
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

// A host may set a parameter from inside its callback; the refusal text that
// call formats must not take the place of the failure the job keeps.
TEST_F(DownloadExports, AHostCallingInFromItsCallbackLeavesTheJobsFailureText) {
  sim::TargetSetup setup = module();
  setup.loader.sec_end_verdict = 0;
  ASSERT_TRUE(boot(setup)) << status_;
  k270test::HostReports::instance().on_report([](const k270test::HostReport&) {
    char status[500];
    OBRN_DL_set_dll_parameter(21, 0, status);  // refused: a channel is open
  });
  const std::string spec = "|0|" + flash_file_;
  EXPECT_EQ(OBRN_DL_download_fls_file(kChannel, spec.c_str(), status_), 1);
  k270test::HostReports::instance().on_report(nullptr);
  EXPECT_STREQ(status_, "Could not verify downloaded image.");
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

// Past the last download file the table-of-contents queries answer as the
// access layer does; a flash file that does not open still fails.
TEST_F(DownloadExports, TocQueriesPastTheLastFileAnswerClassZeroAndOptionZero) {
  write_flash_file();
  uint32_t value = 7;
  EXPECT_EQ(OBRN_DL_TOC_get_memory_class(flash_file_.c_str(), 0, &value), 0);
  EXPECT_EQ(value, 4u);
  value = 7;
  EXPECT_EQ(OBRN_DL_TOC_get_memory_class(flash_file_.c_str(), 1, &value), 0);
  EXPECT_EQ(value, 0u);
  value = 7;
  EXPECT_EQ(OBRN_DL_TOC_get_sw_option(flash_file_.c_str(), 1, 0, &value), 0);
  EXPECT_EQ(value, 0u);
  const std::string missing = folder_ / "missing.fls";
  EXPECT_EQ(OBRN_DL_TOC_get_memory_class(missing.c_str(), 0, &value), 1);
  EXPECT_EQ(OBRN_DL_TOC_get_sw_option(missing.c_str(), 0, 0, &value), 1);
}

}  // namespace
