// The handler's jobs against the simulated module over the emulated port:
// one channel opened through the job calls, flash files laid out by the file
// layer's fixture, worker passes on a fake clock and the host's reports.
#pragma once

#include "sfh.h"

#include "capabilities.h"
#include "channel_status.h"
#include "comm.h"
#include "engine.h"
#include "engine_hooks.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "fls_access.h"
#include "host_report.h"
#include "params.h"
#include "port_emulated.h"
#include "prot.h"
#include "temp_folder.h"
#include "tra.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace sfh_test {

constexpr uint8_t kChannel = 4;
constexpr uint32_t kOpenBaud = 921600;
constexpr uint32_t kBootBaud = 115200;

using Bytes = std::vector<uint8_t>;
using sim::BootChannel;

inline Bytes image(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

struct Report {
  uint32_t kind;
  std::string text;
};
inline std::vector<Report> g_reports;
inline void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) {
  g_reports.push_back({kind, text ? text : ""});
}

inline std::vector<std::string> texts_of(uint32_t kind) {
  std::vector<std::string> out;
  for (const Report& r : g_reports) {
    if (r.kind == kind) out.push_back(r.text);
  }
  return out;
}

inline const char* port_of(BootChannel kind) {
  switch (kind) {
    case BootChannel::usb: return "\\\\?\\usb#vid_8087&pid_0716#5&1";
    case BootChannel::mipi22: return "\\\\.\\hsi0";
    default: return "COM2";
  }
}

inline sim::TargetSetup booting(BootChannel channel) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.ack = channel == BootChannel::serial ? 0xF0 : 0xF1;
  return setup;
}

// A flash file on the given platform with a PSI and an EBL boot file (an
// empty image leaves that boot file out) and one download file whose first
// region holds `code`.
inline Bytes flash_file(const Bytes& psi, const Bytes& ebl, uint32_t platform = 20, uint32_t technology = 0,
                        const Bytes& code = image(0x100, 9)) {
  k270test::Fls2Image file;
  file.hardware(platform, 0x4000000, kBootBaud, technology);
  const uint32_t length = static_cast<uint32_t>(code.size());
  file.memory_map({{0x1000, length, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  if (!psi.empty()) file.injected(18, psi);
  if (!ebl.empty()) file.injected(19, ebl);
  file.download_data(0, 0, code);
  file.sec_pack(0, 4, {{0x1000, length, length, 0}});
  file.end();
  return file.bytes;
}

class HandlerRig {
 public:
  explicit HandlerRig(const sim::TargetSetup& setup) : target_(setup) {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    host_capabilities() = HostCapabilities{};
    g_reports.clear();
    host_set_callback(on_host);
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    // What a boot leaves in the library's temporary folder stays here.
    temp_base_ = folder_.path().string();
    PARAM_set(46, reinterpret_cast<intptr_t>(temp_base_.c_str()), status);
    sim::FlashTarget::set_baud_source(EMU_baud);
    target_.attach(kChannel);
  }
  ~HandlerRig() {
    EngineLock lock;
    char status[kChannelStatusSize];
    if (SFH_record(kChannel) != nullptr) SFH_close_comm_port(kChannel, status);
    SFH_stop_all();
    BOOT_stop_all();
    COMM_stop_all();
    fls_access_close_all();
    host_set_callback(nullptr);
    sim::FlashTarget::set_baud_source(nullptr);
    params_reset();
  }

  uint32_t open(const char* port, const char* control_port) {
    EngineLock lock;
    return SFH_open_comm_port(kChannel, port, control_port, kOpenBaud, status_);
  }

  std::string write_flash_file(const Bytes& bytes, const std::string& name = "boot.fls") {
    const std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Starts a job with start(status) and runs worker passes, 1 ms of fake
  // time each, until the job is back in idle. False when the start was
  // refused or the job did not end in time.
  bool run(const std::function<uint32_t(char* status)>& start, uint32_t limit_ms = 120000) {
    {
      EngineLock lock;
      if (start(status_) != kSfhAccepted) return false;
    }
    for (uint32_t i = 0; i < limit_ms; ++i) {
      EngineLock lock;
      ENGINE_pass();
      if (SFH_record(kChannel)->state == SFH_IDLE) return true;
      clock_.advance(1);
    }
    return false;
  }

  bool boot(const std::string& path, uint32_t limit_ms = 120000) {
    return run([&](char* status) {
      return SFH_boot_target(kChannel, path.c_str(), &signals_, SFH_COMPLETION_CALLBACK, status);
    }, limit_ms);
  }

  uint32_t result() {
    char text[kChannelStatusSize];
    return SFH_get_status(kChannel, text);
  }
  std::string status_text() {
    char text[kChannelStatusSize];
    SFH_get_status(kChannel, text);
    return text;
  }
  const char* call_status() const { return status_; }
  sim::FlashTarget& target() { return target_; }
  SfhControlSignals& signals() { return signals_; }
  k270test::FakeClock& clock() { return clock_; }

 private:
  k270test::FakeClock clock_{300000};
  k270test::TempFolder folder_;
  std::string temp_base_;
  sim::FlashTarget target_;
  SfhControlSignals signals_ = {};
  char status_[kChannelStatusSize] = {0};
};

inline std::vector<uint16_t> request_types(const sim::FlashTarget& target) {
  std::vector<uint16_t> types;
  for (const sim::Exchange& e : target.transcript()) types.push_back(e.type);
  return types;
}

}  // namespace sfh_test
