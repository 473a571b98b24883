// The pty server's command line: key=value words that set up the module.
#pragma once

#include "flash_target.h"

#include <string>
#include <vector>

namespace sim {

struct ServerOptions {
  TargetSetup setup;
  std::string ready_file;  // the slave's path is written here once serving
  std::string link;        // a symbolic link to the slave (a Wine COM port)
  std::string record;      // what the module saw, written on exit
  std::string flash_out;   // the flash contents, written on exit
  std::string flash_in;    // the flash starts with this file's bytes
  // When this file appears, the record and the flash are written at once and
  // the file is removed: a host that cannot signal the server (a Windows
  // program under Wine) reads them while the module keeps serving.
  std::string dump_request;
  // The module's end of the pty closes once it has taken this many bytes
  // (0: never), as a port that vanishes in the middle of a transfer.
  uint64_t vanish_after = 0;
};

// Fills options from the words; false with a text naming the word otherwise.
bool parse_options(const std::vector<std::string>& words, ServerOptions* options, std::string* error);

// The record as "key value" lines.
std::string record_text(const FlashTarget& target);

}  // namespace sim
