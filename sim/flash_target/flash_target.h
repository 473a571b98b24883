// The simulated loader behind an emulated port: it reads the host's frames,
// answers flash requests on its own flash memory and plays scripted faults.
// It runs in-process: the port's host functions are its entry points.
#pragma once

#include "flash_memory.h"
#include "link_model.h"
#include "target_frames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Package types the loader answers (its own copy of the numbers).
enum TargetType : uint16_t {
  T_RSP_CHECKSUM_ERROR = 0x001,
  T_RSP_RX_TIMEOUT_ERROR = 0x002,
  T_IND_ERROR_MSG = 0x041,
  T_REQ_RETRANSMISSION = 0x081,
  T_FLASH_SET_ADDRESS = 0x802,
  T_FLASH_READ_BLOCK = 0x803,
  T_FLASH_WRITE_BLOCK = 0x804,
  T_FLASH_ERASE_START = 0x805,
  T_FLASH_ERASE_CHECK = 0x806,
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
  };
  Kind kind = SILENCE;
  uint32_t request = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  uint16_t type = 0;
  std::vector<uint8_t> entries;

  static Fault corrupt_byte(uint32_t request, uint32_t offset) { return make(CORRUPT_BYTE, request, offset, 0, 0); }
  static Fault drop_bytes(uint32_t request, uint32_t count) { return make(DROP_BYTES, request, 0, count, 0); }
  static Fault silence(uint32_t request) { return make(SILENCE, request, 0, 0, 0); }
  static Fault error_type(uint32_t request, uint16_t type) { return make(ERROR_TYPE, request, 0, 0, type); }
  static Fault wrong_checksum(uint32_t request) { return make(WRONG_CHECKSUM, request, 0, 0, 0); }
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

struct Exchange {
  uint16_t type;
  uint32_t length;
  uint16_t skipped;
  bool checksum_ok;
  uint32_t answer_bytes;
};

class FlashTarget {
 public:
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
  uint32_t write_address() const { return address_; }
  size_t pending_answer_bytes() const { return answer_.size() - answer_read_; }
  bool framing_lost() const { return framing_lost_; }

  // The emulated port's host functions.
  static void port_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written);
  static void port_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read);
  static uint32_t port_rx_avail(uint8_t channel);

 private:
  void take_input(const uint8_t* data, uint32_t size);
  void handle(const Frame& frame);
  std::vector<uint8_t> answer_for(const Frame& frame, uint16_t* type);
  void queue_answer(uint16_t type, const std::vector<uint8_t>& payload);

  TargetSetup setup_;
  FlashMemory flash_;
  LinkModel link_;
  uint8_t channel_ = 0;
  std::vector<uint8_t> input_;
  size_t input_read_ = 0;
  std::vector<uint8_t> answer_;
  size_t answer_read_ = 0;
  std::vector<Fault> faults_;
  std::vector<Exchange> transcript_;
  uint32_t address_ = 0;
  uint32_t requests_ = 0;
  bool silent_ = false;
  bool framing_lost_ = false;
};

}  // namespace sim
