// SUPL settings documents through the TinyXML reading and the command
// builders.
#include "SuplSettings.h"
#include "command_invariants.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setwrights_fuzz::NullLog log;
  setwrights::Report report(log);
  std::list<std::string> commands;
  setwrights::GetSuplInfoFromText(std::string(reinterpret_cast<const char*>(data), size), commands, report);
  setwrights_fuzz::check_commands(commands);
  return 0;
}
