// What the simulated module is when it sits in its boot ROM: the channel it
// boots over, its identity, how its PSI and EBL answer, and scripted faults.
#pragma once

#include "core_dump.h"
#include "legacy_rom.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class BootChannel { serial, usb, mipi22, mipi32, pcie };

// Steps at which a silence fault can stop the target for good.
enum class BootStep {
  none,
  sync,           // never answers the sync
  speed_up,       // never answers 0x40 / 0x10
  skip_psi,       // never answers the skip-PSI request
  psi_answer,     // takes the PSI, says nothing
  ready_code,     // PSI answered, no ready code follows
  rpsi_response,  // RPSI commands are never answered
  ebl_handshake,  // no 0xCC after the EBL length
  ebl_answer,     // no 0xA5 after the EBL
  ebl_info,       // the EBL never sends its information
};

// The 76-byte record the EBL sends when it runs.
struct EblInfo {
  uint32_t boot_mode = 0x01;
  uint32_t major = 10;
  uint32_t minor = 8;
  std::string name = "SimEbl";
  // Offer: protocol 1, 128 KiB, checksum answer, skip data CRC, confirmed
  // writes, no skipping, extended capabilities, skip protocol CRC.
  std::array<uint8_t, 12> caps = {1, 128, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  uint8_t value_a = 0;
  uint8_t extended_marker = 0;
  uint16_t value_b = 0;
  std::array<uint8_t, 6> ext = {0x5F, 0x01, 0x0F, 0x01, 0x05, 0x01};

  std::vector<uint8_t> bytes() const;
};

struct RpsiAnswers {
  uint16_t baud = 0;        // to command 1
  uint16_t usb_switch = 0;  // to command 8
  uint16_t confirm = 4;     // to command 7 (0: system software runs)
  uint16_t mrc = 2;         // to command 32 (5: new training data follow)
  uint32_t mrc_result = 0;  // with answer 5: result code, then the data
  std::vector<uint8_t> mrc_data;
  uint16_t ebl_ready = 0xAA00;  // sent after command 2 or 9
  int bad_check_at = -1;        // response number (from 0) with a wrong check word
};

struct BootSetup {
  bool enabled = false;
  BootChannel channel = BootChannel::serial;
  uint8_t platform = 20;
  uint8_t chip_id = 22;
  uint8_t version = 1;
  uint8_t boot_config = 0;
  uint8_t security_level = 0;
  uint8_t flash_status = 0;
  uint8_t customer_config = 0;
  uint8_t num_x = 0;
  uint8_t num_y = 0;
  std::array<uint32_t, 3> serial = {0x11111111, 0x22222222, 0x33333333};

  int ack = 0xF1;                // 0xF0, 0xF1, 0xF2; -1: the information comes alone
  uint32_t info_short_by = 0;    // fault: that many information bytes never come
  int psi_header_size = 0;       // 0: by chip id and platform, as the ROM reads it
  uint32_t pcie_psi_length = 0;  // PCIe sends no header; the target knows the size
  uint8_t psi_answer = 0x01;     // 0x01 or 0xC1 start, 0x0B or 0xB1 EBL runs already
  int psi_answer_override = -1;  // fault: this answer whatever the XOR says
  uint16_t ready_code = 0xAA00;
  std::array<uint32_t, 4> psi_error = {0, 0, 0, 0};  // report after 0xEE00

  RpsiAnswers rpsi;
  uint8_t skip_psi_answer = 0x01;   // after 0x20 and the baud index
  uint8_t skip_psi_running = 0xDD;  // then this byte
  uint32_t speed_up_baud = 921600;  // the ROM's rate after 0x40 was answered 0xAA

  int ebl_handshake_override = -1;  // fault: second byte of the 0xCC answer
  int ebl_answer_override = -1;     // fault: byte in place of 0xA5
  uint32_t ebl_info_short_by = 0;   // fault: bytes of the EBL information never sent
  EblInfo ebl_info;

  // The PSI's core dump: commands 16 and 17 are served from it (answer the
  // EBL ready code 0xDD01 to announce it). Without it the list is all zeros.
  std::optional<CoreDumpSetup> core_dump;
  // The older platforms' ROM in place of this one (the loader after it runs
  // with this setup's EBL information unless the ROM's own names another).
  std::optional<LegacyRomSetup> legacy_rom;

  uint16_t loader_header = 0;  // 0: as the EBL's own offer gives it
  bool file_request = false;   // the EBL asks for its files instead of answering packages
  // The module runs its EBL on "EXEC" instead of a sync, once it has let
  // exec_ignored of them pass.
  bool exec_start = false;
  uint32_t exec_ignored = 0;
  // Fault: the ROM misses the sync in that many of the host's first writes.
  uint32_t sync_ignored = 0;
  BootStep silent_at = BootStep::none;
};

}  // namespace sim
