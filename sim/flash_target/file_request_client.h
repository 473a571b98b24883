// The EBL that asks the host for its files: START, then READFILE requests
// from a script, then DONE. Packs are uint32 type, uint32 length, payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FileRequestStep {
  enum Kind { read_file, done, raw_pack, silence };
  Kind kind = read_file;
  std::string name;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t code = 0x100;            // DONE
  std::vector<uint8_t> bytes;       // raw_pack: sent as they are
  // read_file: the port vanishes once this many bytes of the answer came
  // (0: never).
  uint32_t vanish_after = 0;

  static FileRequestStep read(std::string name, uint32_t offset, uint32_t length) {
    FileRequestStep s;
    s.name = std::move(name);
    s.offset = offset;
    s.length = length;
    return s;
  }
  FileRequestStep vanishing_after(uint32_t bytes) const {
    FileRequestStep s = *this;
    s.vanish_after = bytes;
    return s;
  }
  static FileRequestStep finish(uint32_t code) {
    FileRequestStep s;
    s.kind = done;
    s.code = code;
    return s;
  }
  static FileRequestStep raw(std::vector<uint8_t> bytes) {
    FileRequestStep s;
    s.kind = raw_pack;
    s.bytes = std::move(bytes);
    return s;
  }
  static FileRequestStep quiet() {
    FileRequestStep s;
    s.kind = silence;
    return s;
  }
};

struct FileRequestScript {
  uint32_t version = 1;
  uint16_t ebl_major = 10;
  uint16_t ebl_minor = 8;
  uint32_t max_packet = 0x100000;
  std::string hardware_id = "SIM-HWID";
  bool silent_at_start = false;  // never sends START
  std::vector<FileRequestStep> steps;
};

struct FileRequestRecord {
  std::vector<uint8_t> start_ack;
  bool start_ack_ok = false;  // exactly {2, 16, 16 zero bytes}
  struct Read {
    std::string name;
    uint32_t offset;
    std::vector<uint8_t> data;
  };
  std::vector<Read> reads;
  std::vector<uint8_t> done_ack;
  bool done_sent = false;
  bool finished = false;
  bool vanished = false;  // the port takes and gives nothing any more
};

class FileRequestClient {
 public:
  explicit FileRequestClient(const FileRequestScript& script);

  // The START pack the EBL sends when it runs (empty when it stays silent).
  std::vector<uint8_t> start();
  // Takes host bytes, returns how many it used (all of them: extra bytes
  // after the end are swallowed).
  size_t take(const uint8_t* data, size_t size);
  std::vector<uint8_t> take_output();
  const FileRequestRecord& record() const { return record_; }

 private:
  void next_step();
  void send_pack(uint32_t type, const std::vector<uint8_t>& payload);

  FileRequestScript script_;
  FileRequestRecord record_;
  size_t step_ = 0;
  enum class Wait { nothing, start_ack, file_data, done_ack } wait_ = Wait::nothing;
  uint64_t expected_ = 0;
  uint32_t vanish_after_ = 0;
  std::vector<uint8_t> got_;
  std::vector<uint8_t> out_;
};

}  // namespace sim
