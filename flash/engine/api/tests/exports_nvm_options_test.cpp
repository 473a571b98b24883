// NVM user options chosen through the exports reach the loader: the
// selection by tag number goes out with the next code download, before its
// end pack, to a loader that handles NVM; an older one gets none and the
// host a warning.
#include "fls2_fixture.h"
#include "module_exports_rig.h"
#include "module_flash_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::kChannel;
using k270test::pattern;

constexpr uint32_t kRegion = 0x10000;
constexpr uint32_t kRegionSize = 0x2000;
const std::vector<uint32_t> kTags = {4, 5, 11};

// The code region carries an NVM record table offering kTags.
Bytes flash_file() {
  Bytes region = pattern(kRegionSize, 9);
  k270test::put_nor_nvm_tags(region, kTags);
  return k270test::one_code_file(kRegion, region);
}

sim::TargetSetup module(uint32_t ebl_major, uint32_t ebl_minor) {
  sim::TargetSetup setup = k270test::checking_usb_module();
  setup.boot.ebl_info.major = ebl_major;
  setup.boot.ebl_info.minor = ebl_minor;
  return setup;
}

class NvmOptionExports : public k270test::LibraryOverModule {
 protected:
  NvmOptionExports() : LibraryOverModule(flash_file) {}

  // Lists the file's options and selects the ones at the given positions.
  void select(const std::vector<uint32_t>& positions) {
    uint32_t count = 0;
    ASSERT_EQ(OBRN_DL_NVM_get_nof_user_options(flash_file_.c_str(), &count), 0);
    ASSERT_EQ(count, kTags.size());
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t tag = 0;
      ASSERT_EQ(OBRN_DL_NVM_get_user_option(flash_file_.c_str(), i, &tag), 0);
      EXPECT_EQ(tag, kTags[i]);
    }
    for (uint32_t i : positions) ASSERT_EQ(OBRN_DL_NVM_set_user_option(flash_file_.c_str(), i, 1), 0);
  }
  int download() { return OBRN_DL_download_fls_file(kChannel, ("|0|" + flash_file_).c_str(), status_); }
  std::vector<std::string> info_lines() {
    std::vector<std::string> lines;
    for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
      if (report.kind == 3) lines.push_back(report.text);
    }
    return lines;
  }
};

TEST_F(NvmOptionExports, TheSelectionByTagNumberReachesTheModuleBeforeTheEndPack) {
  ASSERT_TRUE(boot(module(10, 8))) << status_;
  select({1, 2});
  ASSERT_EQ(download(), 0) << status_;
  const sim::Exchange* nvm = target().last(sim::T_NVM_OPTIONS);
  ASSERT_NE(nvm, nullptr);
  Bytes expected(256, 0);
  expected[5] = 1;
  expected[11] = 1;
  EXPECT_EQ(nvm->payload, expected);
  EXPECT_EQ(target().transcript().back().type, sim::T_SEC_END);
}

TEST_F(NvmOptionExports, WithoutASelectionNoListGoesOut) {
  ASSERT_TRUE(boot(module(10, 8))) << status_;
  ASSERT_EQ(download(), 0) << status_;
  EXPECT_EQ(target().last(sim::T_NVM_OPTIONS), nullptr);
}

TEST_F(NvmOptionExports, ALoaderOlderThanTenSixGetsNoListAndTheHostAWarning) {
  ASSERT_TRUE(boot(module(10, 5))) << status_;
  select({0});
  ASSERT_EQ(download(), 0) << status_;
  EXPECT_EQ(target().last(sim::T_NVM_OPTIONS), nullptr);
  const std::vector<std::string> lines = info_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING: Target EBL does not support NVM handling"), lines.end());
}

}  // namespace
