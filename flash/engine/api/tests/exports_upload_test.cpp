// Upload, out-of-session and reset jobs through the exports, with the worker
// thread running the handler against the simulated module: each export
// waits for its job's done signal and returns the job's own result and text.
#include "byte_order.h"
#include "fls2_fixture.h"
#include "module_exports_rig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::kChannel;
using k270test::pattern;

// Each test boots the simulated module, makes its calls on kChannel and then checks both ends: the
// return code, with the status text where the export has one, and the traffic the target recorded.
// Uploaded data is read back from the written file as a whole, so a wrong length shows as well as
// a wrong byte. A test that needs the module to behave differently must change the setup before
// boot(), which takes it as its argument.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

sim::TargetSetup module() {
  sim::TargetSetup setup = k270test::usb_module();
  // The four bytes differ from each other, so an answer read in the wrong byte order cannot
  // compare equal.
  setup.loader.oos_control_answer = 0x0BADCAFE;
  return setup;
}

class ExportsOverTheModule : public k270test::LibraryOverModule {
 protected:
  ExportsOverTheModule() : LibraryOverModule(k270test::small_code_file) {}
};

TEST_F(ExportsOverTheModule, UploadReturnsOnceTheFileHoldsTheFlash) {
  ASSERT_TRUE(boot(module())) << status_;
  const std::string out = folder_ / "up.bin";
  // The start is odd and the length is above 65535, so neither an even start nor a 16-bit length
  // would be enough. The range ends at 12289 + 70000 = 82289, which has to lie inside stored_ for
  // the iterators below.
  ASSERT_EQ(OBRN_DL_upload_bin_image(kChannel, 0x3001, 70000, out.c_str(), flash_file_.c_str(), status_), 0)
      << status_;
  EXPECT_STREQ(status_, "");
  EXPECT_EQ(file_bytes(out), Bytes(stored_.begin() + 0x3001, stored_.begin() + 0x3001 + 70000));
}

TEST_F(ExportsOverTheModule, FailedUploadReturnsOneWithTheJobsText) {
  sim::TargetSetup setup = module();
  setup.loader.sec_end_verdict = 0;
  ASSERT_TRUE(boot(setup)) << status_;
  const std::string out = folder_ / "up.bin";
  EXPECT_EQ(OBRN_DL_upload_bin_image(kChannel, 0, 100, out.c_str(), "", status_), 1);
  EXPECT_STREQ(status_, "Could not verify downloaded image.");
}

TEST_F(ExportsOverTheModule, OutOfSessionExchangesReachTheModuleByteExact) {
  ASSERT_TRUE(boot(module())) << status_;
  uint8_t written[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(OBRN_DL_out_of_session_comm(kChannel, 1, 11, 7, 0, written), 0);
  const sim::Exchange* data = target().last(sim::T_OOS_DATA_WRITE);
  ASSERT_NE(data, nullptr);
  // Seven bytes were handed over and eight arrive: the odd length is raised to even and the extra
  // byte is zero.
  EXPECT_EQ(data->payload, (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
  uint8_t answer[4] = {0};
  ASSERT_EQ(OBRN_DL_out_of_session_comm(kChannel, 2, 3, 0, 0, answer), 0);
  EXPECT_EQ(read_le32(answer), 0x0BADCAFEu);
}

// 0xFFFFFFFF raised to even would wrap to 0 and send nothing while
// answering success.
TEST_F(ExportsOverTheModule, AnOutOfSessionLengthThatDoesNotFitFailsNamingIt) {
  ASSERT_TRUE(boot(module())) << status_;
  uint8_t data[8] = {0};
  EXPECT_EQ(OBRN_DL_out_of_session_comm(kChannel, 1, 11, 0xFFFFFFFF, 0, data), 1);
  // The length is refused before the exchange begins, so not even the control message goes out.
  EXPECT_EQ(target().last(sim::T_OOS_CONTROL), nullptr);
  bool reported = false;
  for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
    // This export has no status argument, so its text can only be found among the host reports.
    if (report.kind == 1 && report.text.find("Out-of-session length 4294967295 does not fit") != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
}

TEST_F(ExportsOverTheModule, ResetSendsItsOptionBytesAndTheModuleResets) {
  ASSERT_TRUE(boot(module())) << status_;
  ASSERT_EQ(OBRN_DL_force_target_reset(kChannel, 1, 0x102, 3, 4, status_), 0) << status_;
  const sim::Exchange* reset = target().last(sim::T_FORCE_HW_RESET);
  ASSERT_NE(reset, nullptr);
  // One byte goes out for each option, so 0x102 arrives as its low byte 2.
  EXPECT_EQ(reset->payload, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(target().resets(), 1u);
}

}  // namespace
