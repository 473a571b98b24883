// What the boot sequence's files share: the boot record, its states, the
// layer texts and trace ids, and the exchange helpers over the comm layer.
// Only the boot sequence's own files include it.
#pragma once

#include "boot.h"
#include "core/state_machine.h"
#include "core_dump_list.h"
#include "util_timer.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace boot_internal {

using engine::Step;

constexpr int kLogModule = 6;
constexpr uint32_t kStepMs = 20;
constexpr uint32_t kPsiErrorReportSize = 16;
constexpr uint32_t kPsiErrorTestThreshold = 4096;
constexpr uint16_t kTraceIdBase = 0x9000;

enum LayerText : int {
  TEXT_TX_BOOT_CODE = 201,
  TEXT_ACK_INVALID = 202,
  TEXT_ACK_TIMEOUT = 203,
  TEXT_LOADING_PSI = 204,
  TEXT_PSI_CHECKSUM = 205,
  TEXT_LOADING_EBL = 206,
  TEXT_EBL_CHECKSUM = 207,
  TEXT_EBL_VERSION_TIMEOUT = 208,
  TEXT_FLUSH_FAILED = 209,
  TEXT_UNKNOWN_STEP = 211,
  TEXT_NO_MEMORY = 212,
  TEXT_NO_CHANNEL = 215,
  TEXT_UNEXPECTED = 220,
  TEXT_NOT_STARTED = 221,
  TEXT_PLATFORM = 222,
  TEXT_RX_TIMEOUT = 223,
  TEXT_GPUK_MISSING = 224,
  TEXT_GPUK_CUSTOMER = 225,
  TEXT_PSI_USB = 226,
  TEXT_EBL_USB = 227,
  TEXT_PSI_PLATFORM = 229,
  TEXT_EBL_PLATFORM = 230,
  TEXT_RPSI_RESPONSE_CRC = 231,
  TEXT_RPSI_COMMAND_CRC = 232,
  TEXT_RPSI_COMMAND_UNKNOWN = 233,
  TEXT_RPSI_RESPONSE_UNKNOWN = 234,
  TEXT_RPSI_BAUD = 235,
  TEXT_RPSI_RECEIVE = 236,
  TEXT_PSI_MEMORY_TEST = 238,
  TEXT_SKIP_PSI = 240,
  TEXT_NOT_RUNNING = 241,
  TEXT_PSI_ERROR = 242,
  TEXT_SELF_TEST = 243,
  TEXT_MRC_FAILED = 244,
};

// The exchanges, each with its own trace record id.
enum TraceId : uint16_t {
  TRACE_SYNC = kTraceIdBase,
  TRACE_ROM_ANSWER,
  TRACE_TARGET_INFO,
  TRACE_PSI,
  TRACE_PSI_ANSWER,
  TRACE_READY_CODE,
  TRACE_RPSI,
  TRACE_EBL,
  TRACE_EBL_ANSWER,
  TRACE_EBL_INFO,
  TRACE_SKIP_PSI,
  TRACE_PSI_ERROR,
  TRACE_LEGACY_SYNC,
  TRACE_LEGACY_ACK,
  TRACE_LEGACY_BOOT_CODE,
  TRACE_LEGACY_CODE_ANSWER,
  TRACE_LEGACY_DIVIDER,
  TRACE_LEGACY_EBL,
  TRACE_LEGACY_EBL_ANSWER,
  TRACE_LEGACY_SECURITY,
  TRACE_CORE_DUMP_LIST,
  TRACE_CORE_DUMP_FILE,
  TRACE_SPEED_UP,
  TRACE_MRC,
  TRACE_EXEC,
};

// Each exchange is a pair or a triple of states: send (its next state
// awaits the answer), await (asks comm for the answer), check.
enum BootState : int {
  BOOT_IDLE = 1,
  BOOT_SEND_SYNC = 2,
  BOOT_AWAIT_ROM = 3,
  BOOT_ROM_ANSWER = 4,
  BOOT_TARGET_INFO = 5,
  BOOT_PCIE_INFO = 6,
  BOOT_PREPARE = 7,
  BOOT_SEND_PSI = 8,
  BOOT_AWAIT_PSI_ANSWER = 9,
  BOOT_PSI_ANSWER = 10,
  BOOT_READY_CODE = 11,
  BOOT_PSI_ERROR = 12,
  BOOT_AWAIT_RPSI = 13,
  BOOT_RPSI_RESPONSE = 14,
  BOOT_BAUD_PAUSE = 15,
  BOOT_REOPEN = 16,
  BOOT_SEND_EBL_LENGTH = 17,
  BOOT_AWAIT_EBL_HANDSHAKE = 18,
  BOOT_EBL_HANDSHAKE = 19,
  BOOT_SEND_EBL = 20,
  BOOT_AWAIT_EBL_ANSWER = 21,
  BOOT_EBL_ANSWER = 22,
  BOOT_EBL_INFO = 23,
  BOOT_EBL_INFO_DONE = 24,
  BOOT_AWAIT_SKIP_PSI = 25,
  BOOT_SKIP_PSI_ANSWER = 26,
  BOOT_SKIP_PSI_RUNNING = 27,
  BOOT_BY_CHIP = 28,  // phase 4 proper, where a pre-booted channel's boot starts
  BOOT_AWAIT_IO = 30,  // a send or receive of the comm layer is under way
  BOOT_AWAIT_TIMEOUT = 31,  // nothing more comes: the boot timer ends the boot
  BOOT_FINISH = 36,
  BOOT_SPEED_UP_AWAIT = 37,
  BOOT_SPEED_UP_ANSWER = 38,
  BOOT_SPEED_UP_PAUSE = 39,
  BOOT_SPEED_UP_AWAIT_CONFIRM = 40,
  BOOT_SPEED_UP_CONFIRMED = 41,
  BOOT_FAIL = 42,
  BOOT_MRC_RESULT = 43,
  BOOT_SEND_EXEC = 44,
  BOOT_AWAIT_EXEC = 45,
  // The older platforms' ROM road (boot_legacy.cpp).
  LEGACY_SEND_SYNC = 50,
  LEGACY_AWAIT_ACK = 51,
  LEGACY_ACK = 52,
  LEGACY_SEND_BOOT_CODE = 53,
  LEGACY_AWAIT_CODE_ANSWER = 54,
  LEGACY_CODE_ANSWER = 55,
  LEGACY_DIVIDER_SENT = 56,
  LEGACY_BAUD_SETTLE = 57,
  LEGACY_SEND_EBL = 58,
  LEGACY_AWAIT_EBL_ANSWER = 59,
  LEGACY_EBL_ANSWER = 60,
  LEGACY_SECURITY = 61,
  LEGACY_LAST = 69,
  // Reading a core dump the PSI announced (boot_core_dump.cpp).
  DUMP_AWAIT_LIST = 70,
  DUMP_LIST = 71,
  DUMP_CREATE_FILE = 72,
  DUMP_AWAIT_FILE = 73,
  DUMP_CHUNK = 74,
  DUMP_LAST = 79,
};

struct BootRecord {
  uint8_t channel = 0;
  int state = BOOT_IDLE;
  int after_io = BOOT_IDLE;  // where an exchange under way leads
  uint32_t open_baud = 115200;
  BootParameters parameters;
  std::string port_name;
  std::string control_port_name;
  uint8_t* ebl_info = nullptr;
  BootProgress progress = nullptr;

  std::vector<uint8_t> psi;
  std::vector<uint8_t> ebl;
  std::vector<uint8_t> tx;
  std::vector<uint8_t> rx;
  uint32_t rx_expected = 0;
  uint32_t rx_count = 0;
  uint16_t rx_trace_id = 0;
  bool io_failed = false;
  int timeout_text = TEXT_NOT_STARTED;  // the text if the boot timer runs out now

  TimerRecord boot_timer;
  TimerRecord step_timer;
  uint8_t info[kTargetInfoSize] = {0};
  uint32_t info_have = 0;
  uint8_t ack = 0;
  uint16_t ready_code = 0;
  uint16_t rpsi_sent = 0;
  uint32_t sync_sent_chars = 0;
  bool secure = false;
  // The target information of a pre-boot waits for the next boot.
  bool pre_booted = false;
  std::string mrc_path;
  // A file-request boot's NVM folder: the target's own below the host's.
  std::string nvm_folder;
  bool time_critical = false;

  // Older platforms: the pattern the boot code answers with, and the
  // acknowledge with its chip bytes as far as it came.
  uint8_t ack_pattern = 0;
  std::vector<uint8_t> ack_bytes;
  bool fast_path = false;

  // Core dump: waiting since the ready code, the list and the file at hand.
  bool core_dump_waiting = false;
  std::vector<CoreDumpEntry> dump_files;
  uint32_t dump_index = 0;
  uint32_t dump_remaining = 0;
  std::string dump_path;
  std::FILE* dump_file = nullptr;
  TimerRecord dump_retry_timer;
};

BootRecord* record(uint8_t channel);

bool usb(const BootRecord* r);
bool mipi(const BootRecord* r);
uint32_t platform(const BootRecord* r);
bool in_list(uint32_t value, std::initializer_list<uint32_t> list);

// Status text and log; the first text of a failure is kept.
void report(BootRecord* r, const char* text);
// To the failure step with a layer text or a text of its own.
Step fail(BootRecord* r, int index);
Step fail_text(BootRecord* r, const char* text);
void call_progress(BootRecord* r, uint32_t kind);

// Sends the bytes; `next` runs once they are out. The boot timer bounds the
// wait and ends the boot with `timeout_text`.
Step send(BootRecord* r, std::vector<uint8_t> bytes, int next, int timeout_text, uint16_t trace_id);
// Receives count bytes into r->rx; `next` reads them.
Step receive(BootRecord* r, uint32_t count, int next, int timeout_text, uint16_t trace_id);
std::vector<uint8_t> rpsi_bytes(uint32_t value, uint16_t code);

// In command mode, once the baud rate is set (serial) or at once (USB): the
// core dump when one waits, else the EBL start.
Step command_mode_next(BootRecord* r);
// The EBL start command (after a core dump too).
Step ebl_start(BootRecord* r);

// The older platforms' road.
bool legacy_platform(uint32_t code);
void legacy_begin(BootRecord* r);
Step legacy_send_sync(BootRecord* r);
Step legacy_step(BootRecord* r);

// The core dump.
Step core_dump_begin(BootRecord* r);
Step core_dump_step(BootRecord* r);
void core_dump_close(BootRecord* r);

}  // namespace boot_internal
