// The library started in-process over the simulated module on the emulated
// port: the worker thread runs the real handler. A test boots a module of
// its own setup from the flash file its fixture writes.
#pragma once

#include "api/library.h"
#include "burnkit/burnkit_api.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "host_reports.h"
#include "module_flash_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace k270test {

constexpr uint8_t kChannel = 1;
constexpr const char* kPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";

// A flash file whose code file fills a 0x4000-byte area at kCodeRegion with
// kCodeRegionSize bytes of a pattern (seed 9).
constexpr uint32_t kCodeRegion = 0x10000;
constexpr uint32_t kCodeRegionSize = 0x2001;
inline Bytes code_region_file() { return one_code_file(kCodeRegion, pattern(kCodeRegionSize, 9)); }

// A flash file whose code file is 0x100 bytes at 0x1000, in a load map.
inline Bytes small_code_file() {
  Fls2Image file;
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

class LibraryOverModule : public testing::Test {
 protected:
  explicit LibraryOverModule(Bytes (*flash_file)()) : make_flash_file_(flash_file) {}

  void SetUp() override {
    library_attach("");
    HostReports::instance().clear();
    OBRN_DL_init_callback(HostReports::callback);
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
    HostReports::instance().clear();
  }

  // Opens the channel on a module of this setup and boots it; false with the
  // text in status.
  bool boot(const sim::TargetSetup& setup, const std::vector<sim::Fault>& faults = {}) {
    target_ = std::make_unique<sim::FlashTarget>(setup);
    for (const sim::Fault& fault : faults) target_->add_fault(fault);
    target_->flash().program(0, stored_.data(), static_cast<uint32_t>(stored_.size()));
    target_->attach(kChannel);
    write_flash_file();
    return OBRN_DL_open_comm_port(kChannel, kPort, kPort, 921600, status_) == 0 &&
           OBRN_DL_boot_target(kChannel, flash_file_.c_str(), nullptr, status_) == 0;
  }
  void write_flash_file() {
    flash_file_ = folder_ / "boot.fls";
    const Bytes bytes = make_flash_file_();
    std::ofstream(flash_file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  sim::FlashTarget& target() { return *target_; }
  Bytes flash(uint32_t address, uint32_t length) const {
    return Bytes(target_->flash().data() + address, target_->flash().data() + address + length);
  }

  Bytes (*make_flash_file_)();
  std::unique_ptr<sim::FlashTarget> target_;
  Bytes stored_ = pattern(1 << 20, 5);
  TempFolder folder_;
  const std::string temp_base_ = folder_.path().string();
  std::string flash_file_;
  char status_[500] = {0};
};

}  // namespace k270test
