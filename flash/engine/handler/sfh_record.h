// The single-file handler's job record: one per open channel, holding what a
// job needs from its start call to its end state.
#pragma once

#include "boot/boot.h"
#include "boot/boot_wire.h"
#include "sfh_file_request.h"
#include "sfh_upload_record.h"

#include "core/channel_limit.h"

#include <cstdint>
#include <memory>
#include <utility>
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
  SFH_LOAD_SEND_SEC = 27,
  SFH_LOAD_SEC_SENT = 28,
  SFH_LOAD_REGION = 29,
  SFH_LOAD_START_ERASE = 30,
  SFH_LOAD_PRE_ERASE = 31,
  SFH_LOAD_PRE_ERASE_CHECK = 32,
  SFH_LOAD_PRE_ERASE_WAIT = 33,
  SFH_LOAD_SEND_ADDRESS = 34,
  SFH_LOAD_ADDRESS_SENT = 35,
  SFH_LOAD_SEND_DATA = 38,
  SFH_LOAD_TO_NVM = 39,
  SFH_LOAD_ERASE_CHECK_ANSWER = 40,
  SFH_LOAD_ERASE_CHECK = 41,
  SFH_LOAD_REGION_DONE = 42,
  SFH_LOAD_NEXT_REGION = 43,
  SFH_LOAD_SEND_NVM = 45,
  SFH_LOAD_SEND_SEC_END = 46,
  SFH_LOAD_SEC_END_ANSWER = 47,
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
  SFH_ERASE_ALL_SEC = 71,
  SFH_ERASE_ALL_START = 72,
  SFH_ERASE_ALL_CHECK = 73,
  SFH_ERASE_ALL_CHECK_ANSWER = 74,
  SFH_ERASE_ALL_SEC_END = 75,
  SFH_RAW_ANNOUNCE = 76,
  SFH_RAW_SEND = 77,
  SFH_RAW_CONFIRM = 78,
  SFH_RAW_CONFIRMED = 79,
  SFH_RAW_NEXT_CHUNK = 80,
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
// Answers of the set-up requests, the largest being the CFI page.
constexpr size_t kSfhReplySize = 512;

// What a download, erase or raw-image job keeps from its call to its end
// pack.
struct SfhDownload {
  uint32_t memory_class = 0;
  uint32_t start_address = 0;
  uint32_t length = 0;      // data to write
  uint32_t erase_length = 0;
  uint32_t erase_used = 0;  // the length the region's erase covers
  uint32_t erase_start = 0;
  uint32_t file_offset = 0;
  uint16_t target_checksum = 0;
  uint16_t transfer_checksum = 0;
  uint16_t region_checksum = 0;
  // The checksum word of the region's last write answer, taken before an
  // erase check reuses the reply buffer.
  uint16_t answer_checksum = 0;
  bool region_written = false;
  bool erase_done = false;  // an erase-all ran since the boot
  // What was written since that erase, as [start, end) ranges: a region
  // that meets one of them is erased again.
  std::vector<std::pair<uint64_t, uint64_t>> written_since_erase_all;
  uint32_t trailer_length = 0;  // a NAND image's trailing part, sent first
  // Erase polls end when the address stops moving for the package time-out.
  uint32_t erase_reached = 0;
  uint64_t erase_moved_ms = 0;
  char data_file[kSfhPathSize] = {0};  // raw jobs
  // Raw data sent straight through comm, chunk by chunk.
  std::vector<uint8_t> raw_buffer;
  uint32_t raw_remaining = 0;
  uint32_t raw_chunk_size = 0;
  uint32_t raw_chunk = 0;
  uint32_t raw_read_offset = 0;
  bool raw_mipi = false;
  bool region_raw = false;  // the region's data went in RAW chunks
  // The XOR of the data sent for the region, RAW chunks included.
  uint16_t region_transfer_checksum = 0;
  bool trailer_sent = false;
  bool erase_all_verdict_due = false;
  uint64_t data_started_ms = 0;
};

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

  // Download, erase and raw-image jobs.
  SfhDownload download;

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
