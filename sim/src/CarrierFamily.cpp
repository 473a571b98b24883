// The carrier family, written from the command descriptions: no parsing is
// shared with the library that sends them.
#include "sim/CarrierFamily.h"

#include "FamilyText.h"

#include <string>

namespace sim {

namespace {

const char* const kOk = kFamilyOk;
const char* const kError = kFamilyError;

// An optional minus sign, then digits: eleven characters at the most.
bool is_signed_number(const std::string& text) {
  // A minus sign uses up one of the eleven characters, so "-" may be followed by ten digits. A
  // lone "-" fails, since is_digits refuses empty text.
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  return is_digits(text.substr(sign), 11 - sign);
}

bool carrier_command(const std::string& name) {
  for (const char* known : {"AT+GTLOCKCAR", "AT+GTMSELCAR", "AT+GTASELCAR", "AT+GTFDCAR", "AT+GTRSTRCAR",
                            "AT+GTCURCAR", "AT+GTMCFWVER", "AT+GTCUSTPACKVER", "ATI8"}) {
    if (name == known) return true;
  }
  return false;
}

// Answers carrier commands from the module's settings. It holds only a reference to the module, so
// the copies that answer_for makes share one state. Returning nullopt passes the command to the
// next responder.
class CarrierFamily {
 public:
  explicit CarrierFamily(AtModule& module) : module_(module) {}

  std::optional<Answer> operator()(const std::string& bytes) {
    // The firmware query comes with a blank before it.
    std::string line = without_line_end(bytes);
    const size_t start = line.find_first_not_of(' ');
    line = upper(start == std::string::npos ? "" : line.substr(start));
    // The name ends at the first '=' or '?'. "AT+GTMSELCAR=-1" gives that name and the argument
    // "-1"; without either sign, end is npos and the name is the whole line.
    const size_t end = line.find_first_of("=?");
    const std::string name = line.substr(0, end);
    if (!carrier_command(name)) return std::nullopt;
    // Looked up before the form of the command is examined, so one script entry covers the query,
    // the setting and the bare command.
    if (std::optional<Answer> scripted = Scripted(name)) return scripted;

    // The '?' must close the line; with text after it the command ends in ERROR further down.
    if (end != std::string::npos && line[end] == '?' && end + 1 == line.size()) return Query(name);
    if (end == std::string::npos) {
      if (name == "AT+GTRSTRCAR") return Restore();
      if (name == "ATI8") {
        return Answer{"\r\n" + Get("carrier.ati8", "Zoltary K270 \"18500.5001.00.01.27.16\"") + "\r\n" + kOk};
      }
      return Answer{kError};
    }
    const std::string argument = line.substr(end + 1);
    if (line[end] != '=') return Answer{kError};
    if (name == "AT+GTMSELCAR") return Set(is_signed_number(argument), "carrier.manual", argument);
    if (name == "AT+GTASELCAR") return Set(argument == "0" || argument == "1", "carrier.auto", argument);
    // The lock and the factory default are the configuration family's.
    if (name == "AT+GTLOCKCAR" || name == "AT+GTFDCAR") return std::nullopt;
    return Answer{kError};
  }

 private:
  std::string Get(const std::string& key, const char* fallback) const {
    const std::string value = module_.setting(key);
    // A setting stored as empty text reads the same as one that was not set, so both give the
    // fallback.
    return value.empty() ? fallback : value;
  }

  // The fault entry is a fault name, optionally followed by a blank and a delay: "delayed_reply
  // 500" gives that fault and 500 ms. A misspelt name or delay answers ERROR. With a fault but no
  // reply text, the text is OK.
  std::optional<Answer> Scripted(const std::string& name) const {
    const std::string reply = module_.setting("carrier.reply." + name);
    const std::string fault_text = module_.setting("carrier.fault." + name);
    if (reply.empty() && fault_text.empty()) return std::nullopt;
    Answer answer{reply.empty() ? kOk : reply};
    if (!fault_text.empty()) {
      const size_t space = fault_text.find(' ');
      if (!fault_from_name(fault_text.substr(0, space), answer.fault)) return Answer{kError};
      if (space != std::string::npos) {
        const std::string delay = fault_text.substr(space + 1);
        if (delay.empty() || delay.size() > 9 || delay.find_first_not_of("0123456789") != std::string::npos) {
          return Answer{kError};
        }
        answer.delay_ms = static_cast<uint32_t>(std::stoul(delay));
      }
    }
    return answer;
  }

  Answer Query(const std::string& name) const {
    std::string field;
    if (name == "AT+GTLOCKCAR") field = Get("config.lockcar", "0");
    if (name == "AT+GTMSELCAR") field = Get("carrier.manual", "0");
    if (name == "AT+GTASELCAR") field = Get("carrier.auto", "1");
    if (name == "AT+GTFDCAR") field = Get("config.fdcar", "0");
    if (name == "AT+GTCURCAR") {
      field = Get("carrier.current", "0") + ",\"" + Get("carrier.current_name", "GENERIC") + "\"";
    }
    if (name == "AT+GTMCFWVER") field = "\"" + Get("carrier.fwver", "18500.5001.00.01.27.16") + "\"";
    if (name == "AT+GTCUSTPACKVER") field = "\"" + Get("carrier.custpack", "18500.5001.00.01.27.16") + "\"";
    // Names without a query form, AT+GTRSTRCAR and ATI8, leave the field empty and get ERROR.
    if (field.empty()) return Answer{kError};
    // Dropping the leading "AT" gives the reply prefix, as in "+GTLOCKCAR: 0".
    return Answer{"\r\n" + name.substr(2) + ": " + field + "\r\n" + kOk};
  }

  Answer Restore() {
    module_.set_setting("config.lockcar", "0");
    module_.set_setting("carrier.manual", "0");
    module_.set_setting("carrier.auto", "1");
    // The current carrier falls back to the factory default that ConfigFamily stored under
    // config.fdcar, or to 0 when there is none.
    module_.set_setting("carrier.current", Get("config.fdcar", "0"));
    return Answer{kOk};
  }

  Answer Set(bool ok, const char* key, const std::string& value) {
    return Answer{keep_if(module_, ok, key, value) ? kOk : kError};
  }

  AtModule& module_;
};

}  // namespace

void install_carrier_family(AtModule& module) { module.add_responder(CarrierFamily(module)); }

}  // namespace sim
