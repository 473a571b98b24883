/*
 * Turns the entries of a SAR table file into AT commands, in the order they are read. An oversized
 * section is refused as a whole, whereas a bad entry is refused alone and the remaining ones are
 * still queued.
 */
#include "SarTable.h"

#include "ValueCheck.h"
#include "platform/profile_section.h"

namespace setwrights {

namespace {

const char* kind_name(SarKind kind) { return kind == SarKind::body ? "BodySar" : "RTSAR"; }

std::string command_for(SarKind kind, const std::string& key, const std::string& value) {
  if (kind == SarKind::body) return "AT+BODYSAR=" + value + "\r\n";
  // The key matters only for rt: "at0=1,2" gives AT+GTRTSARCFG=1,2, and any other key gives
  // AT+GTRTSAR=1,2. For body the key appears only in refusal messages.
  return (key == "at0" ? "AT+GTRTSARCFG=" : "AT+GTRTSAR=") + value + "\r\n";
}

}  // namespace

void SarCommandsFromEntries(SarKind kind, const std::vector<std::string>& entries, std::list<std::string>& commands,
                            Report& report) {
  for (const std::string& entry : entries) {
    const std::string lowered = to_lower(entry);
    const size_t equals = lowered.find('=');
    // Text without "=" is skipped without a refusal. The split is at the first "=", so later ones
    // stay in the value.
    if (equals == std::string::npos) continue;
    const std::string key = lowered.substr(0, equals);
    const std::string value = lowered.substr(equals + 1);
    std::string reason = unsafe_value_reason(value);
    const std::string command = command_for(kind, key, value);
    // The limit covers the whole command, including its prefix and line ending. It is tested only
    // if the value itself was accepted, so an entry gets one reason at most.
    if (reason.empty() && command.size() > kMaxCommandBytes) {
      reason = "makes a command longer than " + std::to_string(kMaxCommandBytes) + " bytes";
    }
    if (!reason.empty()) {
      report.refuse(std::string(kind_name(kind)) + " table entry " + key + " " + reason + "; its command is not sent");
      continue;
    }
    commands.push_back(command);
    report.log().Write(2, "[Info]Get set %s at command success. %s", kind_name(kind), command.c_str());
  }
}

void GetSarAt(SarKind kind, const std::string& path, std::list<std::string>& commands, Report& report) {
  report.log().Write(2, "[Info]GetSarAt(%s) enter ", kind_name(kind));
  const std::vector<std::string> entries = platform::profile_section(path, "Parameter");
  // A section cut at the buffer's end would send a value cut in the middle.
  if (platform::profile_section_bytes(entries) > kSarSectionBytes) {
    report.refuse(std::string(kind_name(kind)) + " table " + path + ": section Parameter is longer than " +
                  std::to_string(kSarSectionBytes) + " bytes; none of its commands is sent");
  } else {
    SarCommandsFromEntries(kind, entries, commands, report);
  }
  report.log().Write(2, "[Info] GetSarAt done. ");
}

}  // namespace setwrights
