// The PSI's core-dump side: command 16 hands out the 4096-byte list of dump
// files, command 17 with a file index sends that file's bytes. Commands are
// the PSI's 8-byte form: uint32 value, uint16 code, uint16 check (value's
// halves and the code XORed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr size_t kCoreDumpListSize = 4096;
constexpr uint32_t kCoreDumpMarker = 0x10000;
constexpr uint16_t kCoreDumpListCode = 16;
constexpr uint16_t kCoreDumpFileCode = 17;
constexpr size_t kCoreDumpNameSize = 32;

struct CoreDumpFile {
  std::string name;  // copied raw into its 32 bytes: 32 characters leave no NUL
  std::vector<uint8_t> data;
};

struct CoreDumpSetup {
  std::vector<CoreDumpFile> files;
  uint32_t marker = kCoreDumpMarker;
  int64_t count = -1;         // the file count in the list; -1: the number of files
  size_t list_bytes = kCoreDumpListSize;  // fewer: a short list
  int64_t file_size = -1;     // >= 0: every entry claims this size
  // >= 0: the port goes away when this file is asked for (an unplugged
  // module, a pipe that stalls for good).
  int64_t vanish_at_file = -1;
};

struct CoreDumpCommand {
  uint32_t value;
  uint16_t code;
  bool check_ok;
};

class CoreDumpServer {
 public:
  explicit CoreDumpServer(const CoreDumpSetup& setup) : setup_(setup) {}

  // Takes host bytes (whole 8-byte commands); returns how many it used.
  size_t take(const uint8_t* data, size_t size);
  std::vector<uint8_t> take_output();

  const std::vector<CoreDumpCommand>& commands() const { return commands_; }
  bool vanished() const { return vanished_; }
  // The list as the PSI sends it.
  std::vector<uint8_t> list() const;

 private:
  void answer(const CoreDumpCommand& command);

  CoreDumpSetup setup_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  std::vector<CoreDumpCommand> commands_;
  bool vanished_ = false;
};

}  // namespace sim
