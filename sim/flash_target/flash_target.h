// The simulated module behind an emulated port: from its boot ROM (when the
// setup asks for a boot) to the running loader, which reads the host's frames,
// answers on its own flash memory and plays scripted faults. It runs
// in-process: the port's host functions are its entry points.
#pragma once

#include "boot_rom.h"
#include "boot_setup.h"
#include "legacy_rom.h"
#include "file_request_client.h"
#include "flash_memory.h"
#include "link_model.h"
#include "target_frames.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Package types the loader answers (its own copy of the numbers).
enum TargetType : uint16_t {
  T_RSP_CHECKSUM_ERROR = 0x001,
  T_RSP_RX_TIMEOUT_ERROR = 0x002,
  T_IND_ERROR_MSG = 0x041,
  T_REQ_RETRANSMISSION = 0x081,
  T_CNF_BAUD_CHANGE = 0x082,
  T_CFI_INFO_1 = 0x084,
  T_CFI_INFO_2 = 0x085,
  T_SET_PROT_CONF = 0x086,
  T_CHANGE_PROTOCOL = 0x087,
  T_SET_LED = 0x102,
  T_SEC_START = 0x204,
  T_SEC_END = 0x205,
  T_FORCE_HW_RESET = 0x208,
  T_FLASH_ID = 0x801,
  T_FLASH_SET_ADDRESS = 0x802,
  T_FLASH_READ_BLOCK = 0x803,
  T_FLASH_WRITE_BLOCK = 0x804,
  T_FLASH_ERASE_START = 0x805,
  T_FLASH_ERASE_CHECK = 0x806,
  T_NAND_CONTROL = 0x809,
  T_NVM_OPTIONS = 0x80A,
  T_SET_UPLOAD_ADDRESS = 0x80B,
  T_OOS_CONTROL = 0x80C,
  T_OOS_DATA_WRITE = 0x80D,
  T_OOS_DATA_READ = 0x80E,
  T_WRITE_IMAGE_RAW = 0x80F,
};

// How the running loader answers.
struct LoaderSetup {
  std::array<uint8_t, 20> flash_id_answer = {0x89, 0x00, 0x7E, 0x22};
  uint32_t cfi_flash_id = 0x227E0089;
  uint16_t cfi_id_extension = 0x2201;
  std::array<uint32_t, 4> cfi_sizes = {0x00800000, 0x00800000, 0, 0};
  // Wire after ReqChangeProtocol (the control port may frame differently).
  std::optional<WireSetup> wire_after_change;
  // Answers of the end pack carry the target's checksum (capability byte 2);
  // a booted target takes it from the negotiated configuration.
  bool checksum_answer = false;
  uint32_t erase_polls = 0;             // erase checks answered "not yet" before "done"
  bool erase_never_completes = false;
  uint8_t sec_end_verdict = 1;
  bool spoil_checksum = false;          // the end pack's checksum is off
  uint32_t oos_control_answer = 0;
  std::vector<uint8_t> oos_read_data;   // served to ReqOutOfSessionDataRead, zeros after
  FileRequestScript file_request;
};

struct TargetSetup {
  WireSetup wire;
  uint32_t flash_size = 1 << 20;
  uint32_t sector_size = 4096;
  // Write packages start with a uint16 count of erased blocks skipped before
  // them (and two spare bytes); each skipped block is skipped_block_size long.
  bool skip_prefix = false;
  uint32_t skipped_block_size = 2048;
  bool unconfirmed_writes = false;
  double link_rate = 0;  // bytes per second, 0 unlimited
  double link_latency = 0;
  // With boot.enabled the module starts in its boot ROM; otherwise its loader
  // runs already with `wire`.
  BootSetup boot;
  LoaderSetup loader;
};

// What happens to the answer to request number `request` (counted from 0).
struct Fault {
  enum Kind {
    CORRUPT_BYTE,     // answer byte at `offset` XOR 0xFF
    DROP_BYTES,       // the last `count` bytes of the answer never come
    SILENCE,          // no answer to this request or any later one
    ERROR_INDICATION, // an IndErrorMsg with `entries` instead of the answer
    ERROR_TYPE,       // the answer carries package type `type`
    WRONG_CHECKSUM,   // the answer's checksum is off
    VANISH,           // the port disappears when this request arrives
    SHORT_PAYLOAD,    // a well-formed answer missing the last `count` payload bytes
  };
  Kind kind = SILENCE;
  uint32_t request = 0;
  // Non-zero: `request` counts only the requests of this package type.
  uint16_t on_type = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  uint16_t type = 0;
  std::vector<uint8_t> entries;

  static Fault corrupt_byte(uint32_t request, uint32_t offset) { return make(CORRUPT_BYTE, request, offset, 0, 0); }
  static Fault drop_bytes(uint32_t request, uint32_t count) { return make(DROP_BYTES, request, 0, count, 0); }
  static Fault silence(uint32_t request) { return make(SILENCE, request, 0, 0, 0); }
  static Fault error_type(uint32_t request, uint16_t type) { return make(ERROR_TYPE, request, 0, 0, type); }
  static Fault wrong_checksum(uint32_t request) { return make(WRONG_CHECKSUM, request, 0, 0, 0); }
  static Fault vanish(uint32_t request) { return make(VANISH, request, 0, 0, 0); }
  static Fault short_payload(uint32_t request, uint32_t count) { return make(SHORT_PAYLOAD, request, 0, count, 0); }
  // E.g. Fault::silence(0).on(0x205): no answer from the first end pack on.
  Fault on(uint16_t type) const {
    Fault fault = *this;
    fault.on_type = type;
    return fault;
  }
  static Fault error_indication(uint32_t request, std::vector<uint8_t> entries) {
    Fault fault = make(ERROR_INDICATION, request, 0, 0, 0);
    fault.entries = std::move(entries);
    return fault;
  }

 private:
  static Fault make(Kind kind, uint32_t request, uint32_t offset, uint32_t count, uint16_t type) {
    Fault fault;
    fault.kind = kind;
    fault.request = request;
    fault.offset = offset;
    fault.count = count;
    fault.type = type;
    return fault;
  }
};

// One request of the loader and what went back. The payload is kept for every
// request except write blocks (their data is in the flash).
struct Exchange {
  uint16_t type;
  uint32_t length;
  uint16_t skipped;
  bool checksum_ok;
  uint32_t answer_bytes;
  uint16_t answer_type = 0;
  std::vector<uint8_t> payload = {};
};

// A load-map entry of the security pack the loader was given.
struct LoadArea {
  uint32_t start;
  uint32_t length;
};

class FlashTarget {
 public:
  enum class Mode { rom, loader, raw_data, file_request, silent, legacy_rom };

  explicit FlashTarget(const TargetSetup& setup);
  ~FlashTarget();
  FlashTarget(const FlashTarget&) = delete;
  FlashTarget& operator=(const FlashTarget&) = delete;

  // Serves the emulated port of this channel until destroyed.
  void attach(uint8_t channel);

  void add_fault(const Fault& fault) { faults_.push_back(fault); }
  FlashMemory& flash() { return flash_; }
  LinkModel& link() { return link_; }
  const std::vector<Exchange>& transcript() const { return transcript_; }
  // The last request of this type, or null.
  const Exchange* last(uint16_t type) const;
  uint32_t write_address() const { return address_; }
  size_t pending_answer_bytes() const { return answer_.size() - answer_read_; }
  bool framing_lost() const { return framing_lost_; }
  Mode mode() const { return mode_; }
  const WireSetup& wire() const { return setup_.wire; }
  bool unconfirmed_writes() const { return setup_.unconfirmed_writes; }
  bool skip_prefix() const { return setup_.skip_prefix; }
  bool checksum_answer() const { return setup_.loader.checksum_answer; }

  // Boot side.
  const BootRecord& boot_record() const { return rom_->record(); }
  const std::vector<uint8_t>& target_info() const { return rom_->target_info(); }
  // With boot.legacy_rom: the older platforms' ROM (null otherwise).
  const LegacyRom* legacy_rom() const { return legacy_.get(); }
  // Every baud rate the module switched to, boot ROM and loader alike.
  const std::vector<uint32_t>& bauds() const { return bauds_; }
  uint32_t target_baud() const { return target_baud_; }
  uint32_t host_baud() const { return host_baud_; }
  // Bytes that reached the module at a rate it was not listening at.
  uint64_t garbled_bytes() const { return garbled_; }

  // Download side.
  const std::vector<LoadArea>& load_map() const { return load_map_; }
  uint32_t erase_all_length() const { return erase_all_length_; }
  uint32_t erase_all_count() const { return erase_all_count_; }
  uint16_t session_checksum() const;
  uint32_t resets() const { return resets_; }
  uint64_t raw_bytes() const { return raw_bytes_; }
  const FileRequestRecord& file_request_record() const { return client_->record(); }

  // The emulated port's host functions.
  static void port_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written);
  static void port_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read);
  static uint32_t port_rx_avail(uint8_t channel);
  // The host changed its port's baud rate.
  static void port_set_baud(uint8_t channel, uint32_t baud);
  // Or: where the module reads the host port's current rate before every
  // write of the host (the emulated port stores it). Null to stop.
  typedef uint32_t (*BaudSource)(uint8_t channel);
  static void set_baud_source(BaudSource source);

 private:
  void take_input(const uint8_t* data, uint32_t size);
  size_t consume(const uint8_t* data, size_t size);
  size_t consume_rom(const uint8_t* data, size_t size);
  size_t consume_legacy(const uint8_t* data, size_t size);
  void start_rom();
  size_t consume_frames(const uint8_t* data, size_t size);
  size_t consume_raw(const uint8_t* data, size_t size);
  size_t consume_file_request(const uint8_t* data, size_t size);
  void start_loader();
  void queue(const std::vector<uint8_t>& bytes);
  bool garbling() const;
  void switch_baud(uint32_t baud);

  void handle(const Frame& frame);
  // Builds the answer; false when the request gets none.
  bool answer_for(const Frame& frame, uint16_t* type, std::vector<uint8_t>* payload);
  enum class Reply { answer, none, unknown };
  Reply answer_setup(uint16_t type, const uint8_t* p, size_t size, uint16_t* answer_type,
                     std::vector<uint8_t>* payload);
  Reply answer_download(uint16_t type, const uint8_t* p, size_t size, uint16_t* answer_type,
                        std::vector<uint8_t>* payload);
  struct RequestId {
    uint32_t number;      // among all requests
    uint32_t type_index;  // among the requests of its type
  };
  bool hits(const Fault& fault, const RequestId& id, uint16_t type) const;
  void emit(const RequestId& id, Exchange exchange, uint16_t type, const std::vector<uint8_t>& payload);
  void after_answer();

  // Region checksum: the loader's xor16 of the data it was sent since the
  // last address, erased blocks it skipped included.
  void fold(const uint8_t* data, size_t size);
  void fold_erased(uint64_t size);
  void close_region();
  uint16_t region_checksum() const;
  bool inside_load_map(uint32_t address, uint64_t length) const;

  TargetSetup setup_;
  FlashMemory flash_;
  LinkModel link_;
  std::unique_ptr<BootRom> rom_;
  std::unique_ptr<LegacyRom> legacy_;
  std::unique_ptr<FileRequestClient> client_;
  Mode mode_ = Mode::loader;
  uint8_t channel_ = 0;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> answer_;
  size_t answer_read_ = 0;
  std::vector<Fault> faults_;
  std::vector<Exchange> transcript_;
  uint32_t requests_ = 0;
  bool silent_ = false;
  bool framing_lost_ = false;
  bool vanished_ = false;

  uint32_t host_baud_ = 0;    // 0: the host never said
  uint32_t target_baud_ = 0;  // 0: follows the host (the ROM's auto-baud)
  std::vector<uint32_t> bauds_;
  uint64_t garbled_ = 0;
  // Changes that take effect once the current answer is on its way.
  uint32_t pending_baud_ = 0;
  std::optional<std::vector<uint8_t>> pending_prot_conf_;
  bool pending_change_ = false;
  bool pending_reset_ = false;

  uint32_t address_ = 0;
  uint32_t region_word_ = 0;
  uint64_t region_pos_ = 0;
  uint16_t session_xor_ = 0;
  std::vector<LoadArea> load_map_;
  uint32_t erase_polls_left_ = 0;
  uint32_t erase_start_ = 0;
  std::vector<uint8_t> sec_pack_;
  uint32_t erase_end_ = 0;
  uint32_t erase_all_length_ = 0;
  uint32_t erase_all_count_ = 0;
  size_t oos_read_pos_ = 0;
  uint32_t resets_ = 0;
  uint64_t raw_left_ = 0;
  uint32_t raw_prefix_left_ = 0;
  uint32_t raw_chunk_ = 0;
  RequestId raw_request_{0, 0};
  std::vector<uint32_t> type_counts_ = std::vector<uint32_t>(0x1000, 0);
  bool raw_refused_ = false;
  uint64_t raw_bytes_ = 0;
};

}  // namespace sim
