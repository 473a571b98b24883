// The module from power-on to a running EBL: boot ROM sync and target
// information, PSI load, RPSI commands, EBL load and the EBL's information.
// It eats the host's raw bytes and produces the bytes the module sends back.
#pragma once

#include "boot_setup.h"
#include "core_dump.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct RpsiCommand {
  uint32_t value;
  uint16_t code;
  bool check_ok;
};

// What the module saw while it booted, for assertions.
struct BootRecord {
  std::vector<uint8_t> sync_bytes;  // every byte taken while waiting for the sync
  bool synchronised = false;
  std::vector<uint8_t> speed_up_bytes;
  std::vector<uint8_t> skip_psi_request;
  std::vector<uint8_t> psi_header;
  uint32_t psi_length = 0;
  uint8_t psi_checksum = 0;
  bool psi_checksum_ok = false;
  std::vector<RpsiCommand> rpsi;
  std::vector<uint8_t> mrc_data;
  std::vector<uint8_t> ebl_header;
  uint32_t ebl_length = 0;
  bool ebl_header_ok = false;  // the 12-byte MIPI header's words agree
  uint32_t ebl_checksum = 0;
  bool ebl_checksum_ok = false;
  std::vector<uint32_t> bauds;  // every rate the module switched to
  bool system_running = false;
  uint32_t exec_commands = 0;  // "EXEC" heard
  uint32_t syncs_missed = 0;  // sync writes the ROM let pass (fault)
  bool switched_to_usb = false;  // command 8 answered 0: no UART rate any more
};

class BootRom {
 public:
  explicit BootRom(const BootSetup& setup);

  // PCIe modules speak first: the 60 bytes they send at power-on.
  std::vector<uint8_t> power_on();
  // Takes host bytes; returns how many it used. Bytes after the boot ended
  // belong to the loader.
  size_t take(const uint8_t* data, size_t size);
  // Bytes to send since the last call.
  std::vector<uint8_t> take_output();
  // A baud rate to switch to once the output went out; 0 when none.
  uint32_t take_baud_change();

  bool done() const { return state_ == State::done; }
  bool dead() const { return state_ == State::dead; }
  // The port went away (a core-dump fault).
  bool vanished() const { return dump_ && dump_->vanished(); }
  const BootRecord& record() const { return record_; }
  const std::vector<uint8_t>& target_info() const { return info_; }

 private:
  enum class State {
    sync, psi_header, psi_body, skip_psi, rpsi_command, mrc_data, ebl_header, ebl_body, done, dead
  };

  bool step();  // one unit of work on the buffered input; false when it needs more
  bool silent(BootStep step);
  void send(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void send_prefixed(const std::vector<uint8_t>& bytes);  // MIPI 0x32: uint32 length first
  void send_ready_code(uint16_t code);
  void send_rpsi_response(uint32_t value, uint16_t code);
  void ebl_runs();
  bool take_sync();
  bool take_exec();
  bool take_psi_header();
  bool take_psi_body();
  bool take_skip_psi();
  bool take_rpsi_command();
  bool take_mrc_data();
  bool take_ebl_header();
  bool take_ebl_body();

  BootSetup setup_;
  State state_;
  BootRecord record_;
  std::vector<uint8_t> info_;  // the 27-byte target information
  std::vector<uint8_t> in_;
  size_t used_ = 0;  // bytes of in_ already taken
  std::vector<uint8_t> out_;
  uint32_t baud_change_ = 0;
  uint32_t alignment_;
  int rpsi_responses_ = 0;
  uint32_t mrc_expected_ = 0;
  bool ebl_two_byte_length_ = false;
  std::unique_ptr<CoreDumpServer> dump_;
};

}  // namespace sim
