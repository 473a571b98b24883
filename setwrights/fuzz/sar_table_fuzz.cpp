// SAR table files through the section reading and both table kinds.
#include "SarTable.h"
#include "command_invariants.h"
#include "platform/ini_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setwrights_fuzz::NullLog log;
  setwrights::Report report(log);
  const auto entries =
      platform::IniText(std::string(reinterpret_cast<const char*>(data), size)).section_entries("Parameter");
  // Both kinds build from the same entries, each into a fresh list, so a trap concerns the kind
  // just built. Refusals of both gather in one report, which is not checked here.
  for (setwrights::SarKind kind : {setwrights::SarKind::body, setwrights::SarKind::rt}) {
    std::list<std::string> commands;
    setwrights::SarCommandsFromEntries(kind, entries, commands, report);
    setwrights_fuzz::check_commands(commands);
  }
  return 0;
}
