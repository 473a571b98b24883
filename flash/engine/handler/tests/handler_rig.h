// A handler channel over the emulated port, wired to a simulated module: the
// job calls run under the API lock and worker passes move a fake clock on by
// 1 ms each until the job is back in idle. The host callback's reports are
// kept for the tests.
#pragma once

#include "handler/sfh.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "fls_access.h"
#include "handler/capabilities.h"
#include "ports/port_emulated.h"
#include "temp_folder.h"

#include "platform/clock.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace k270test {

using Bytes = std::vector<uint8_t>;

// Each byte is i * 31 + seed cut to 8 bits, so seed 1 starts 1, 32, 63. The pattern repeats every
// 256 bytes, and two seeds that differ give different bytes at every position, which tells a PSI
// image from an EBL image.
inline Bytes image(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

struct HostReport {
  uint32_t kind;
  std::string text;
  uint64_t at_ms = 0;  // the clock when it came
};
// The host callback has no argument for a context, so the reports go to one list shared by the
// whole test program. Each new rig empties it.
inline std::vector<HostReport>& host_reports() {
  static std::vector<HostReport> reports;
  return reports;
}
// Copies the text into the report, so the caller's buffer may change afterwards. A null text is
// kept as an empty one.
inline void OBRN_CDECL record_host_report(uint8_t, uint32_t kind, const char* text) {
  host_reports().push_back({kind, text ? text : "", platform::now_ms()});
}
inline std::vector<std::string> host_texts_of(uint32_t kind) {
  std::vector<std::string> out;
  for (const HostReport& r : host_reports()) {
    if (r.kind == kind) out.push_back(r.text);
  }
  return out;
}

inline const char* port_of(sim::BootChannel kind) {
  switch (kind) {
    case sim::BootChannel::usb: return "\\\\?\\usb#vid_8087&pid_0716#5&1";
    case sim::BootChannel::mipi22: return "\\\\.\\hsi0";
    default: return "COM2";
  }
}

inline sim::TargetSetup booting(sim::BootChannel channel) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.ack = channel == sim::BootChannel::serial ? 0xF0 : 0xF1;
  return setup;
}

// Keeps the order and any repeats, so comparing with a full list also proves that nothing else was
// sent.
inline std::vector<uint16_t> request_types(const sim::FlashTarget& target) {
  std::vector<uint16_t> types;
  for (const sim::Exchange& e : target.transcript()) types.push_back(e.type);
  return types;
}

// Parameters, the host callback and the report list are global to the process, so only one rig may
// exist at a time. A test opens the port, starts a job through run_job, and reads result,
// status_text and the host reports once the channel is idle.
class HandlerRig {
 public:
  static constexpr uint8_t kChannel = 4;
  static constexpr uint32_t kOpenBaud = 921600;

  // The reset comes first, since it would otherwise wipe the port functions and folder set further
  // down. Capabilities, channel status and reports are cleared as well, so nothing from an earlier
  // test is seen.
  explicit HandlerRig(const sim::TargetSetup& setup) : target_(setup) {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    host_capabilities() = HostCapabilities{};
    host_reports().clear();
    host_set_callback(record_host_report);
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    // What a boot leaves in the library's temporary folder stays here.
    temp_base_ = folder_.path().string();
    // The parameter is handed a bare pointer, so the text lives in a member that outlasts every
    // job, not in a local string.
    PARAM_set(46, reinterpret_cast<intptr_t>(temp_base_.c_str()), status);
    sim::FlashTarget::set_baud_source(EMU_baud);
    target_.attach(kChannel);
  }
  ~HandlerRig() {
    // Held for the whole teardown and released when the body ends, before the members are
    // destroyed. The target, the folder and the clock are thus still there while the jobs and the
    // port are being stopped.
    EngineLock lock;
    char status[kChannelStatusSize];
    // A channel without a record has no port to close, which lets a test use a rig that was never
    // opened.
    if (SFH_record(kChannel) != nullptr) SFH_close_comm_port(kChannel, status);
    SFH_stop_all();
    BOOT_stop_all();
    COMM_stop_all();
    fls_access_close_all();
    host_set_callback(nullptr);
    sim::FlashTarget::set_baud_source(nullptr);
    params_reset();
  }
  // The engine holds addresses of this object's members, such as the text of temp_base_, and a
  // copy would also run the global teardown twice.
  HandlerRig(const HandlerRig&) = delete;
  HandlerRig& operator=(const HandlerRig&) = delete;

  uint32_t open(const char* port, const char* control_port) {
    EngineLock lock;
    return SFH_open_comm_port(kChannel, port, control_port, kOpenBaud, status_);
  }

  // Writing a name again replaces the file. write_flash_file uses one fixed name, so a rig has one
  // flash file at a time.
  std::string write_file(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string write_flash_file(const Bytes& bytes) { return write_file("boot.fls", bytes); }
  std::string path(const std::string& name) const { return folder_ / name; }

  // Starts a job through start (called under the lock; answers the job
  // call's result) and runs it; false when the call refused it or the job
  // did not end within limit_ms.
  template <typename Start>
  bool run_job(Start start, uint32_t limit_ms = 120000) {
    {
      // The inner block gives the lock back before the passes begin; they take it anew for each
      // round.
      EngineLock lock;
      const uint32_t answer = start(status_);
      if (answer != kSfhAccepted && answer != kSfhStartedEvent) return false;
    }
    return run_until_idle(limit_ms);
  }
  bool run_until_idle(uint32_t limit_ms = 120000) {
    // The limit counts passes and not real time: 120000 is two minutes on the fake clock. The
    // state is tested before the clock moves, so a job that ends in the first pass takes 0 ms. The
    // port must be open, as the record is used without a null check.
    for (uint32_t i = 0; i < limit_ms; ++i) {
      EngineLock lock;
      ENGINE_pass();
      if (SFH_record(kChannel)->state == SFH_IDLE) return true;
      clock_.advance(1);
    }
    return false;
  }
  bool boot(const std::string& path, uint32_t limit_ms = 120000) {
    return run_job(
        [&](char* status) {
          // The job gets pointers to the path and to the signals. Both stay valid while it runs,
          // because run_job does all the passes before this method returns and signals_ belongs to
          // the rig.
          return SFH_boot_target(kChannel, path.c_str(), &signals_, SFH_COMPLETION_CALLBACK, status);
        },
        limit_ms);
  }

  // Valid for the job once the channel is idle. The text of the call that started it is kept
  // apart, in call_status.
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
  FakeClock& clock() { return clock_; }
  SfhControlSignals& signals() { return signals_; }

 private:
  // Members are built in this order and destroyed in reverse, so the clock is in place before the
  // target exists and goes last.
  FakeClock clock_{300000};
  TempFolder folder_;
  std::string temp_base_;
  sim::FlashTarget target_;
  SfhControlSignals signals_ = {};
  char status_[kChannelStatusSize] = {0};
};

}  // namespace k270test
