/*
 * Maps a key to a mode through a fixed table and lets that mode's handler turn the value into AT
 * command texts, appended to one list that ends up in an AtContainer. A handler signals failure by
 * leaving the list empty, which becomes a null result. Numbers too large for an int are also
 * recorded as refusals in the shared Report, while malformed carrier numbers are only logged. The
 * gnns key also acts at once: it switches the GNSS port while its list is being built, before any
 * command of that list is sent.
 */
#include "ConfigBuilder.h"

#include "SarTable.h"
#include "SuplSettings.h"
#include "ValueCheck.h"

namespace setwrights {

namespace {

struct KeyMode {
  const char* key;
  ConfigMode mode;
};

// The comparison with these keys is exact and case-sensitive, so a caller has to pass keys in
// lower case, as RunSetwrights does.
constexpr KeyMode kModes[] = {
    {"gnns", kModeGnns},
    {"agps", kModeAgps},
    {"nmeacom", kModeNmeaCom},
    {"carrierid", kModeCarrierId},
    {"bodysattable", kModeBodySarTable},
    {"rtsattable", kModeRtSarTable},
    {"supl", kModeSupl},
    {"switchlock", kModeSwitchLock},
    {"sarmode", kModeSarMode},
};

}  // namespace

int ConfigBuilder::GetConfigMode(const std::string& key) {
  log().Write(2, "[Success]Get Config Mode, Mode is %s", key.c_str());
  for (const KeyMode& entry : kModes) {
    if (key == entry.key) return entry.mode;
  }
  // An unknown key is not an error here; this mode has no case in GetConfigInterface, so such a
  // key builds no commands.
  return kModeOther;
}

std::unique_ptr<AtContainer> ConfigBuilder::GetConfigInterface(const std::string& key, const std::string& value) {
  log().Write(2, "[info]GetConfigInterface enter >>");
  const int mode = GetConfigMode(key);
  std::list<std::string> commands;
  switch (mode) {
    case kModeGnns:
      Gnss(value, commands);
      break;
    case kModeNmeaCom:
      NmeaCom(value, commands);
      break;
    case kModeCarrierId:
      CarrierId(value, commands);
      break;
    case kModeBodySarTable:
      log().Write(2, "[info]Enter set BODYSAR.");
      GetSarAt(SarKind::body, value, commands, report_);
      break;
    case kModeRtSarTable:
      log().Write(2, "[info]Enter set RTSAR.");
      GetSarAt(SarKind::rt, value, commands, report_);
      break;
    case kModeSwitchLock:
      SwitchLock(value, commands);
      break;
    case kModeSarMode:
      SarMode(value, commands);
      break;
    // kModeAgps and kModeSupl come here as well as kModeOther: their keys are in the table but
    // have no case of their own.
    default:
      log().Write(2, "[Fail]unvalid command param. ");
      break;
  }
  log().Write(2, "[info]GetConfigInterface Done << \r\n");
  // Null tells ParseArgs to skip the key, so the runner is not handed an empty list.
  if (commands.empty()) return nullptr;
  return std::make_unique<AtContainer>(mode, std::move(commands));
}

void ConfigBuilder::Gnss(const std::string& value, std::list<std::string>& commands) {
  log().Write(2, "[info]Enter set GPS function.");
  if (value == "on") {
    gnss_.SetGNSSPortEnable(true);
    // The order matters to the list: the command with 0 goes out before the one with 1,1.
    for (const char* command : {"AT+GTLCSCONFIG=0\r\n", "AT+GTLCSCONFIG=1,1\r\n"}) {
      commands.push_back(command);
      log().Write(2, "[Success]Get GPS(standlone) at command success. %s", command);
    }
  } else if (value == "off") {
    log().Write(2, "Disable GPS, close GNSS port in DM.");
    gnss_.SetGNSSPortEnable(false);
    commands.push_back("AT+GTLCSCONFIG=0\r\n");
    log().Write(2, "[Success]Get GPS(off) at command success. %s", commands.back().c_str());
  } else {
    // Any other value names a SUPL settings file; GNSS goes on even when
    // the file cannot be read.
    gnss_.SetGNSSPortEnable(true);
    // Queued before the file is read, so it stands first in the list and remains as the only
    // command when the file yields none.
    commands.push_back("AT+GTLCSCONFIG=1,2\r\n");
    log().Write(2, "[Success]Get GPS(+agps+supl) at command success. %s", commands.back().c_str());
    log().Write(2, "[Success]Get GPS(+agps+supl) str_xmlPath: %s", value.c_str());
    GetSuplInfo(value, commands, report_);
    // The list was empty on entry, so this logs the complete result, including the command queued
    // above.
    for (const std::string& command : commands) {
      log().Write(2, "[Success]Get set GPS(+agps+supl) at command success. %s", command.c_str());
    }
  }
}

void ConfigBuilder::NmeaCom(const std::string& value, std::list<std::string>& commands) {
  log().Write(2, "[info]Enter set NMEACOM.");
  // Only the exact text "on" gives 1; "off", an empty value or any other text gives 0.
  commands.push_back(format_text("AT+GTCFGNMEA=%d\r\n", value == "on" ? 1 : 0));
  log().Write(2, "[Success]Get NMEACOM at command success. %s", commands.back().c_str());
}

// The digit check comes first, so number is converted only from plain digits and may be used only
// when the result is valid. For example, "12a" is invalid, while "99999999999" passes the digit
// check but exceeds a 32-bit int and is out_of_range.
ConfigBuilder::CarrierNumber ConfigBuilder::ReadCarrier(const std::string& value, int& number) {
  if (!digits_only(value)) return CarrierNumber::invalid;
  if (read_number(value, number) == NumberRead::out_of_range) return CarrierNumber::out_of_range;
  return CarrierNumber::valid;
}

void ConfigBuilder::CarrierId(const std::string& value, std::list<std::string>& commands) {
  log().Write(2, "[info]Enter set factory-default carrerid.");
  int number = 0;
  switch (ReadCarrier(value, number)) {
    case CarrierNumber::valid:
      commands.push_back(format_text("AT+GTFDCAR=%d\r\n", number));
      log().Write(2, "[Success]Get set fac at command success. %s", commands.back().c_str());
      break;
    case CarrierNumber::invalid:
      log().Write(0, "[Fail]set fac default carrerid . the id is not valid.");
      break;
    case CarrierNumber::out_of_range:
      // Unlike the invalid case, which is only logged, a refusal is kept and makes the run end
      // with kExitNotApplied.
      report_.refuse("carrierid " + value + " is out of range; its command is not sent");
      break;
  }
}

void ConfigBuilder::SwitchLock(const std::string& value, std::list<std::string>& commands) {
  log().Write(2, "[info]Enter SwitchLock Setting.");
  int number = 0;
  // "off" is not a number and must bypass ReadCarrier, which would call it invalid; number then
  // stays 0 and is not used. "off" gives AT+GTLOCKCAR=0, and "310" gives AT+GTLOCKCAR=1,310.
  const CarrierNumber read = value == "off" ? CarrierNumber::valid : ReadCarrier(value, number);
  switch (read) {
    case CarrierNumber::valid:
      commands.push_back(value == "off" ? std::string("AT+GTLOCKCAR=0\r\n")
                                        : format_text("AT+GTLOCKCAR=%d,%d\r\n", 1, number));
      log().Write(2, "[Success]Get SwitchLock at command success. %s", commands.back().c_str());
      break;
    case CarrierNumber::invalid:
      log().Write(0, "[Fail]SwitchLock carrerid . the id is not valid.");
      break;
    case CarrierNumber::out_of_range:
      report_.refuse("switchlock carrier " + value + " is out of range; its command is not sent");
      break;
  }
}

void ConfigBuilder::SarMode(const std::string& value, std::list<std::string>& commands) {
  log().Write(2, "[info]Enter set SarMode.");
  int bits = 0;
  if (read_number(value, bits) == NumberRead::out_of_range) {
    report_.refuse("sarmode " + value + " is out of range; its commands are not sent");
    return;
  }
  // The bits are tested independently and commands are queued in bit order. For example, 5 (1 + 4)
  // gives AT+BODYSAREN=1 and then AT+GTRTSAREN=1, and 10 (2 + 8) gives the same two commands with
  // 0. With none of the four bits set, nothing is queued.
  if (bits & 1) commands.push_back(format_text("AT+BODYSAREN=%s\r\n", "1"));
  if (bits & 2) commands.push_back(format_text("AT+BODYSAREN=%s\r\n", "0"));
  if (bits & 4) commands.push_back("AT+GTRTSAREN=1\r\n");
  if (bits & 8) commands.push_back("AT+GTRTSAREN=0\r\n");
  // The check protects back(), which must not be called on an empty list; only the last command is
  // logged.
  if (!commands.empty()) log().Write(2, "[Success]Get SarMode at command success. %s", commands.back().c_str());
}

}  // namespace setwrights
