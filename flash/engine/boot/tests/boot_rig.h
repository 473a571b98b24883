// The boot sequence's test rig: a simulated target behind the emulated port
// of one channel, the engine clocked by a fake clock, and what the boot
// reported (progress kinds, host texts).
#pragma once

#include "boot/boot.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "ports/comport.h"
#include "ports/port_emulated.h"

#include <string>
#include <vector>

namespace boot_test {

constexpr uint8_t kChannel = 3;
constexpr uint32_t kOpenBaud = 921600;

using Bytes = std::vector<uint8_t>;
using sim::BootChannel;
using sim::BootStep;

// A repeatable pattern: with seed 1 the bytes run 1, 30, 59 and so on, wrapping at 256.
inline Bytes image(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed);
  return bytes;
}

struct Outcome {
  std::vector<uint32_t> kinds;
  std::vector<std::string> texts;  // host reports of kinds 3 and 4
};
// The callbacks carry no context pointer, so results gather in this one global, which each new
// BootRig empties. Two rigs at once would mix their reports.
inline Outcome g_outcome;
inline void on_progress(uint8_t, uint32_t kind) { g_outcome.kinds.push_back(kind); }
inline void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) {
  // The text is copied into a string, so it need not outlive the callback.
  if (kind == HOST_INFO || kind == HOST_DETAIL) g_outcome.texts.push_back(text);
}
// Looks through all the kinds, so an end still counts if another report follows it. Failure is an
// end too; done_ok() tells success apart.
inline bool ended() {
  for (uint32_t kind : g_outcome.kinds) {
    if (kind == BOOT_PROGRESS_DONE || kind == BOOT_PROGRESS_FAILED || kind == BOOT_PROGRESS_SYSTEM_RUNNING) return true;
  }
  return false;
}

struct Channel {
  const char* port;
  bool force_mipi;
  bool pcie;
};

// USB and MIPI 0x22 are told apart by port name alone, while the MIPI 0x32 and PCIe channels have
// plain COM names and need a parameter set by the rig. The names are literals, so they stay valid
// after the returned Channel is gone.
inline Channel channel_of(BootChannel kind) {
  switch (kind) {
    case BootChannel::usb: return {"\\\\?\\usb#vid_8087&pid_0716#5&1", false, false};
    case BootChannel::mipi22: return {"\\\\.\\hsi0", false, false};
    case BootChannel::mipi32: return {"COM7", true, false};
    case BootChannel::pcie: return {"COM8", false, true};
    default: return {"COM2", false, false};
  }
}

class BootRig {
 public:
  // Prepares everything up to a boot that is ready to start. Parameters are reset before the rig
  // sets its own, and the simulated target is attached before the port opens, so it is there from
  // the first byte.
  explicit BootRig(const sim::TargetSetup& setup) : target_(setup) {
    params_reset();
    engine_connect_hooks();
    host_set_callback(on_host);
    channel_status_clear(kChannel);
    g_outcome = Outcome{};
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    const Channel c = channel_of(setup.boot.channel);
    if (c.force_mipi) PARAM_set(26, 1, status);
    if (c.pcie) PARAM_set(39, reinterpret_cast<intptr_t>("PCIE"), status);
    // Set on the class and not on this target, so it would outlive the rig; the destructor takes
    // it back.
    sim::FlashTarget::set_baud_source(EMU_baud);
    target_.attach(kChannel);
    COMM_open_port(kChannel, c.port, 115200);
    COMM_add_channel(kChannel);
    COMM_reset(kChannel);
    COMPORT_raise_technology(kChannel);
    BOOT_add_channel(kChannel);
    BOOT_set_baudrate(kChannel, kOpenBaud);
  }
  // The body runs before the members are destroyed, so the boot and the port stop while target_
  // and the clock still exist.
  ~BootRig() {
    BOOT_stop_all();
    COMM_stop_all();
    host_set_callback(nullptr);
    sim::FlashTarget::set_baud_source(nullptr);
    params_reset();
  }

  // Starts the boot and runs engine passes (1 ms each) until it ends.
  bool boot(const Bytes& psi, const Bytes& ebl, uint32_t platform, uint32_t limit_ms = 60000) {
    BootParameters p;
    p.platform = platform;
    p.flash_technology = flash_technology_;
    // An empty image is passed as null with length 0.
    p.psi = psi.empty() ? nullptr : psi.data();
    p.psi_length = static_cast<uint32_t>(psi.size());
    p.ebl = ebl.empty() ? nullptr : ebl.data();
    p.ebl_length = static_cast<uint32_t>(ebl.size());
    // The name follows channel_kind_, not the setup given to the constructor. A test on another
    // channel must set channel_kind_ before boot(), or COM2 is named here.
    p.port_name = p.control_port_name = channel_of(target_setup_channel()).port;
    if (BOOT_start(kChannel, p, ebl_info_, on_progress) != BOOT_OK) return false;
    // Each pass moves the fake clock by 1 ms, so the default limit is 60 simulated seconds,
    // however fast the host is. The result says only that the boot ended, not how.
    for (elapsed_ms_ = 0; elapsed_ms_ < limit_ms && !ended(); ++elapsed_ms_) {
      EngineLock lock;
      ENGINE_pass();
      clock_.advance(1);
    }
    return ended();
  }
  // How long the last boot ran, in engine passes of 1 ms.
  uint32_t elapsed_ms() const { return elapsed_ms_; }
  BootChannel target_setup_channel() const { return channel_kind_; }
  sim::FlashTarget& target() { return target_; }
  const uint8_t* ebl_info() const { return ebl_info_; }

  BootChannel channel_kind_ = BootChannel::serial;
  uint32_t flash_technology_ = 0;

 private:
  // Declared before target_, so the fake clock is in place when the target is built and is
  // destroyed after it.
  k270test::FakeClock clock_{200000};
  uint32_t elapsed_ms_ = 0;
  sim::FlashTarget target_;
  // A member, so the boot has a buffer that lasts beyond boot() and tests can read it through
  // ebl_info().
  uint8_t ebl_info_[kEblInfoSize] = {0};
};

// The defaults, platform 20 with chip 22, are a pair the chip table knows, so a test that wants
// the mismatch warning must pass others.
inline sim::TargetSetup booting(BootChannel channel, uint8_t platform = 20, uint8_t chip = 22) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.platform = platform;
  setup.boot.chip_id = chip;
  setup.boot.ack = channel == BootChannel::serial ? 0xF0 : 0xF1;
  return setup;
}

// Wants DONE as the last kind, so a boot that ended with SYSTEM_RUNNING does not pass.
inline bool done_ok() { return !g_outcome.kinds.empty() && g_outcome.kinds.back() == BOOT_PROGRESS_DONE; }

}  // namespace boot_test
