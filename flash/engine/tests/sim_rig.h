// One engine channel (comm, protocol and transfer layers over the emulated
// port) wired to a simulated flash target, clocked by the engine pass.
#pragma once

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "flash_target.h"
#include "platform/clock.h"
#include "port_completion.h"
#include "protocol/prot.h"
#include "transfer/tra.h"

#include <cstdint>
#include <string>

namespace k270test {

struct TransferOutcome {
  int calls = 0;
  bool failed = false;
  std::string text;
};

class SimRig {
 public:
  static constexpr uint8_t kChannel = 2;

  // transmit: the port's path to the target; a caller may wrap the target's
  // own entry (a benchmark times it).
  explicit SimRig(const sim::TargetSetup& setup, EmuTxCallback transmit = &sim::FlashTarget::port_tx)
      : target_(setup) {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(transmit), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    apply_port_completion_from_environment();
    target_.attach(kChannel);
    COMM_open_port(kChannel, "COM2", 921600);
    COMM_add_channel(kChannel);
    COMM_reset(kChannel);
    PROT_add_channel(kChannel);
    PROT_set_header_type(kChannel, setup.wire.kind);
    PROT_set_package_size(kChannel, setup.wire.package_size);
    PROT_set_unconfirmed_writes(kChannel, setup.unconfirmed_writes);
    if (setup.wire.mipi) PROT_set_technology(kChannel, 0x32);
    PROT_set_alignment(kChannel, setup.wire.alignment);
    TRA_add_channel(kChannel);
    uint8_t capabilities[12] = {0};
    capabilities[1] = static_cast<uint8_t>(setup.wire.package_size / 1024);
    capabilities[5] = setup.skip_prefix ? 1 : 0;
    TRA_resize(kChannel, capabilities);
    outcome_ = TransferOutcome{};
  }
  ~SimRig() {
    TRA_stop_all();
    PROT_stop_all();
    COMM_stop_all();
    params_reset();
  }
  SimRig(const SimRig&) = delete;
  SimRig& operator=(const SimRig&) = delete;

  sim::FlashTarget& target() { return target_; }

  // One worker pass, as the worker runs it.
  static void pass() {
    EngineLock lock;
    ENGINE_pass();
  }

  // Passes until a transfer callback came; each idle pass moves a fake clock
  // on by step_ms (advance does that), so time-outs can run out.
  template <typename Advance>
  bool run(Advance advance, uint64_t step_ms = 1, int limit = 2000000) {
    for (int i = 0; i < limit && outcome_.calls == 0; ++i) {
      pass();
      if (TRA_state(kChannel) == TRA_RECEIVING || TRA_state(kChannel) == TRA_SENDING) advance(step_ms);
    }
    return outcome_.calls != 0;
  }
  bool run() {
    return run([](uint64_t) {});
  }

  static void on_done(uint8_t, bool failed, const char* text) {
    ++outcome_.calls;
    outcome_.failed = failed;
    outcome_.text = text != nullptr ? text : "";
  }
  static TransferOutcome& outcome() { return outcome_; }

  // Writes data at address: address request, then the data with a 6-byte
  // answer per package. True when both completed.
  bool write(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!request_address(address)) return false;
    outcome_ = TransferOutcome{};
    TRA_expect_reply(kChannel, sim::T_FLASH_WRITE_BLOCK, answer_, 6, false, on_done);
    if (TRA_send(kChannel, sim::T_FLASH_WRITE_BLOCK, data, length, true, nullptr) != TRA_OK) return false;
    return run() && !outcome_.failed;
  }

  bool request_address(uint32_t address) {
    outcome_ = TransferOutcome{};
    uint8_t request[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
    TRA_expect_reply(kChannel, sim::T_FLASH_SET_ADDRESS, answer_, 6, false, on_done);
    if (TRA_send(kChannel, sim::T_FLASH_SET_ADDRESS, request, 4, false, nullptr) != TRA_OK) return false;
    return run() && !outcome_.failed;
  }

 private:
  sim::FlashTarget target_;
  uint8_t answer_[6] = {0};
  static inline TransferOutcome outcome_;
};

}  // namespace k270test
