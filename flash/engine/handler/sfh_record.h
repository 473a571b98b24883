// The single-file handler's job record: one per open channel, holding what a
// job needs from its start call to its end state.
#pragma once

#include "boot.h"
#include "boot_wire.h"
#include "sfh_upload_record.h"
#include "sfh_file_request.h"

#include <cstdint>
#include <memory>
#include <vector>

enum SfhState : uint32_t {
  SFH_IDLE = 0,
  SFH_AWAIT_TRA = 1,
  SFH_BOOT_DISPATCH = 2,
  SFH_BOOT = 3,
  SFH_BOOT_DELAYED_OPEN = 4,
  SFH_BOOT_CHECK_CAPABILITIES = 5,
  SFH_BOOT_SET_HIGH_BAUD = 6,
  SFH_BOOT_GET_ID = 7,
  SFH_BOOT_CFI_1 = 8,
  SFH_BOOT_CFI_2 = 9,
  SFH_SEND_NAND_CONTROL = 10,
  SFH_BOOT_FINISHED = 11,
  SFH_DOWNLOAD_START = 12,
  SFH_UPLOAD_START = 49,
  SFH_UPLOAD_SEND_SEC = 50,
  SFH_UPLOAD_SEC_SENT = 51,
  SFH_UPLOAD_SEND_ADDRESS = 52,
  SFH_UPLOAD_GET_MBN_DATA = 53,
  SFH_UPLOAD_GET_DATA = 54,
  SFH_UPLOAD_APPEND = 55,
  SFH_UPLOAD_SEND_SEC_END = 56,
  SFH_UPLOAD_SEC_END_RSP = 57,
  SFH_AT_MODE = 59,
  SFH_OOS_SEND_CONTROL = 60,
  SFH_OOS_SEND_DATA = 61,
  SFH_OOS_RECEIVE_DATA = 62,
  SFH_OOS_CONTROL_ANSWER = 63,
  SFH_RESET_DISPATCH = 64,
  SFH_RESET_WAIT = 65,
  SFH_END_OF_PROCESS = 66,
  SFH_ERROR_END = 67,
  SFH_SUCCESS_END = 68,
  SFH_SEND_XML_OOS_CTRL = 69,
  SFH_SEND_XML_OOS_DATA = 70,
  SFH_RAW_AWAIT_COMM = 81,
  SFH_CHANGE_PROTOCOL = 82,
  SFH_REOPEN_CONTROL_PORT = 83,
  SFH_REOPEN_WAIT = 84,
  SFH_BOOT_SET_HIGH_BAUD_DELAY = 85,
  SFH_FORCE_TARGET_RESET = 90,
  SFH_FR_START = 91,
  SFH_FR_RECEIVE_HEADER = 92,
  SFH_FR_RECEIVE_PAYLOAD = 93,
  SFH_FR_HANDLE_PACK = 94,
  SFH_FR_SEND = 95,
  SFH_FR_TRANSMIT = 96,
  SFH_FR_END = 97,
};

enum SfhResult : uint32_t { SFH_RESULT_OK = 0, SFH_RESULT_FAILED = 2 };

enum SfhCompletion : uint32_t { SFH_COMPLETION_CALLBACK = 1, SFH_COMPLETION_EVENT = 2 };

// Bits of the job flags word.
enum SfhJobFlag : uint32_t {
  SFH_FLAG_PRE_ERASE = 0x00000008,
  SFH_FLAG_SEC_PACK = 0x00000010,
  SFH_FLAG_VERIFY_SENT = 0x00000100,
  SFH_FLAG_ERASE_ONLY = 0x00000200,
  SFH_FLAG_FLS_DOWNLOAD = 0x00001000,
  SFH_FLAG_READ_TO_MEMORY = 0x00002000,
  SFH_FLAG_RAW_IMAGE = 0x00004000,
  SFH_FLAG_DATA_FROM_MEMORY = 0x00008000,
  SFH_FLAG_ERASE_ALL = 0x00020000,
  SFH_FLAG_ERASE_TOTAL = 0x00040000,
  SFH_FLAG_ERASE_BAD_BLOCKS = 0x00080000,
  SFH_FLAG_NAND_TRAILING_FIRST = 0x00100000,
  SFH_FLAG_NAND_APPEND = 0x00200000,
  SFH_FLAG_NAND_HEADER = 0x00400000,
  SFH_FLAG_REGION_ERASE_ONLY = 0x00800000,
};

// The caller's control-signal record: DTR and RTS modes, cleared bytes and
// the input-line report.
struct SfhControlSignals {
  uint8_t dtr_mode;
  uint8_t rts_mode;
  uint8_t cleared;
  uint8_t input_set;
  uint8_t reserved[4];
};

constexpr size_t kSfhNameSize = 256;
constexpr size_t kSfhPathSize = 500;
constexpr size_t kSfhComponentPathSize = 260;
constexpr uint32_t kSfhDefaultBootBaud = 115200;
constexpr uint8_t kSfhMaxChannel = 32;
// Answers of the set-up requests, the largest being the CFI page.
constexpr size_t kSfhReplySize = 512;

struct SfhRecord {
  uint8_t channel = 0;
  uint32_t state = SFH_IDLE;
  uint32_t next_state = SFH_IDLE;
  uint32_t traced_state = 98;
  uint32_t traced_flags = 0;
  uint32_t result = SFH_RESULT_OK;
  uint32_t completion = SFH_COMPLETION_CALLBACK;

  char port_name[kSfhNameSize] = {0};
  char control_port_name[kSfhNameSize] = {0};
  uint32_t boot_baud = kSfhDefaultBootBaud;
  uint32_t open_baud = 0;

  char boot_file[kSfhPathSize] = {0};
  std::vector<uint8_t> psi;
  std::vector<uint8_t> ebl;
  uint32_t ebl_memory_class = 0;
  char forced_psi[kSfhComponentPathSize] = {0};
  char forced_ebl[kSfhComponentPathSize] = {0};
  BootParameters boot;
  uint32_t platform = 0;
  uint32_t flash_technology = 0;
  bool pre_boot = false;

  std::vector<uint8_t> hardware;
  std::vector<uint8_t> sec_pack;

  uint8_t ebl_info[kEblInfoSize] = {0};
  uint16_t header_type = 0x110;

  bool boot_done = false;
  uint32_t boot_result = 0;
  SfhControlSignals* signals = nullptr;

  std::vector<uint8_t> request;
  uint8_t reply[kSfhReplySize] = {0};

  bool transfer_finished = false;
  bool transfer_failed = false;

  char download_path[kSfhPathSize] = {0};
  uint32_t flags = 0;
  uint32_t flash_size = 0;
  bool system_running = false;

  uint32_t flash_id = 0;
  uint16_t flash_id_extension = 0;
  std::vector<uint8_t> xml;
  bool comm_done = false;

  // File-request boot from a package.
  SfhFileRequest fr;

  uint64_t process_started_ms = 0;
  uint64_t boot_started_ms = 0;
  // Where the process timer stopped (a stop before its start is stale).
  uint64_t process_stopped_ms = 0;
  bool time_critical = false;
  // The current region of a download (the end states close its file).
  uint32_t file_index = 0;
  uint32_t region_index = 0;
  SfhUploadJob upload;
  SfhOutOfSession oos;
  uint8_t reset_options[4] = {0};
  // One timer for the state that waits on it (USB boot, baud, reopen).
  uint64_t timer_due_ms = 0;

  SfhRecord* newer = nullptr;
  SfhRecord* older = nullptr;
};
