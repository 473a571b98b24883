// Upload, out-of-session and reset jobs through the exports, with the worker
// thread running the handler against the simulated module: each export
// waits for its job's done signal and returns the job's own result and text.
#include "burnkit/burnkit_api.h"
#include "byte_order.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "host_reports.h"
#include "library.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kChannel = 1;
constexpr const char* kPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

Bytes flash_file() {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, pattern(4000, 1));
  file.injected(19, pattern(9000, 2));
  file.download_data(0, 0, pattern(0x100, 9));
  file.sec_pack(0, 4, {{0x1000, 0x100, 0x100, 0}});
  file.end();
  return file.bytes;
}

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

sim::TargetSetup module() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  setup.loader.oos_control_answer = 0x0BADCAFE;
  return setup;
}

class ExportsOverTheModule : public testing::Test {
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

  // Opens the channel on a module of this setup and boots it; false with the
  // text in status.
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

  sim::FlashTarget& target() { return *target_; }

  std::unique_ptr<sim::FlashTarget> target_;
  Bytes stored_ = pattern(1 << 20, 5);
  k270test::TempFolder folder_;
  const std::string temp_base_ = folder_.path().string();
  std::string flash_file_;
  char status_[500] = {0};
};

TEST_F(ExportsOverTheModule, UploadReturnsOnceTheFileHoldsTheFlash) {
  ASSERT_TRUE(boot(module())) << status_;
  const std::string out = folder_ / "up.bin";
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
  EXPECT_EQ(data->payload, (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
  uint8_t answer[4] = {0};
  ASSERT_EQ(OBRN_DL_out_of_session_comm(kChannel, 2, 3, 0, 0, answer), 0);
  EXPECT_EQ(read_le32(answer), 0x0BADCAFEu);
}

TEST_F(ExportsOverTheModule, ResetSendsItsOptionBytesAndTheModuleResets) {
  ASSERT_TRUE(boot(module())) << status_;
  ASSERT_EQ(OBRN_DL_force_target_reset(kChannel, 1, 0x102, 3, 4, status_), 0) << status_;
  const sim::Exchange* reset = target().last(sim::T_FORCE_HW_RESET);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->payload, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(target().resets(), 1u);
}

}  // namespace
