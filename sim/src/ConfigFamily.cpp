// The configuration family, written from the command descriptions: no
// parsing is shared with the tool that sends them.
#include "sim/ConfigFamily.h"

#include "FamilyText.h"

#include <cctype>
#include <string>
#include <vector>

namespace sim {

namespace {

const char* const kOk = kFamilyOk;
const char* const kError = kFamilyError;

// Limits the length only; ten digits may exceed 32 bits, and the text is stored without being
// converted.
bool is_number(const std::string& text) { return is_digits(text, 10); }

bool one_of(const std::string& text, std::initializer_list<const char*> allowed) {
  for (const char* choice : allowed) {
    if (text == choice) return true;
  }
  return false;
}

// Fields split at commas outside double quotes; quotes stay in the field.
bool split_fields(const std::string& text, std::vector<std::string>& fields) {
  // Starting with one empty field means empty text yields one field, not zero. The text 1,"a,b",
  // yields three: 1, then "a,b" with its quotes, then an empty one. The result is false when a
  // quote is left open.
  fields.assign(1, "");
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return !quoted;
}

bool is_quoted(const std::string& field) {
  // The size check keeps a single quote character from counting as both ends. unquoted relies on
  // this having passed, since it cuts two characters.
  return field.size() >= 2 && field.front() == '"' && field.back() == '"';
}
std::string unquoted(const std::string& field) { return field.substr(1, field.size() - 2); }

bool has_control(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// Takes the "NAME=arguments" form of the configuration commands, checks the arguments and keeps
// them as module settings. Like the carrier family it holds only a reference, so copies share
// their state through the module.
class ConfigFamily {
 public:
  explicit ConfigFamily(AtModule& module) : module_(module) {}

  std::optional<Answer> operator()(const std::string& bytes) {
    // Over MBIM a command may come without its line end (the TLS commands do).
    const std::string line = without_line_end(bytes);
    const size_t equals = line.find('=');
    // Queries and bare commands have no '=', so they go on to the next responder or the reply
    // table.
    if (equals == std::string::npos) return std::nullopt;
    // Only the name is put in upper case; the arguments are stored as they were sent.
    const std::string name = upper(line.substr(0, equals));
    if (!Known(name)) return std::nullopt;
    // Scripted misbehaviour: the module refuses the setting, or acts on it
    // without its reply ever arriving.
    if (module_.setting("config.refuse." + name) == "1") return Answer{kError};
    const std::string arguments = line.substr(equals + 1);
    std::vector<std::string> fields;
    // With an open quote the list is emptied, so the rules that test the field count refuse the
    // command. Those rules must test f.size() before they index.
    if (!split_fields(arguments, fields)) fields.clear();
    // The control check comes first because Take stores as it validates; in this order nothing is
    // kept from refused arguments.
    const bool taken = !has_control(arguments) && Take(name, arguments, fields);
    Answer answer{taken ? kOk : kError};
    // Take has already stored the value by now, so the setting changes even though the caller gets
    // no completion.
    if (module_.setting("config.silent." + name) == "1") answer.fault = Fault::no_reply;
    return answer;
  }

 private:
  void Keep(const char* key, const std::string& value) { module_.set_setting(key, value); }
  void Add(const char* key, const std::string& value) {
    const std::string before = module_.setting(key);
    // Rows are joined with "\n". A value cannot contain one, because has_control has refused it,
    // so the rows can be split apart again.
    module_.set_setting(key, before.empty() ? value : before + "\n" + value);
  }

  // Keep this list in step with Take: a name added here without a branch there would fall through
  // to the AT+GTSLPVER rule at its end.
  static bool Known(const std::string& name) {
    for (const char* known : {"AT+GTLCSCONFIG", "AT+GTCFGNMEA", "AT+GTFDCAR", "AT+GTLOCKCAR", "AT+BODYSAREN",
                              "AT+GTRTSAREN", "AT+BODYSAR", "AT+GTRTSARCFG", "AT+GTRTSAR", "AT+GTSLPTLSEN",
                              "AT+GTSLPTLC", "AT+GTSLPSERVER", "AT+CGDCONT", "AT+GTSLPVER"}) {
      if (name == known) return true;
    }
    return false;
  }

  // Whether the module takes the setting (and keeps it).
  bool Take(const std::string& name, const std::string& all, const std::vector<std::string>& f) {
    if (name == "AT+GTLCSCONFIG") {
      // The whole text is compared, so "1, 1" with a blank is refused.
      return Set(one_of(all, {"0", "1,1", "1,2"}), "config.lcs", all);
    }
    if (name == "AT+GTCFGNMEA") return Set(one_of(all, {"0", "1"}), "config.nmea", all);
    if (name == "AT+GTFDCAR") return Set(is_number(all), "config.fdcar", all);
    if (name == "AT+GTLOCKCAR") {
      // Either "0" alone or "1" with a number: "1,310" is taken, "0,310" and "1" are not.
      const bool ok = all == "0" || (f.size() == 2 && f[0] == "1" && is_number(f[1]));
      return Set(ok, "config.lockcar", all);
    }
    if (name == "AT+BODYSAREN") return Set(one_of(all, {"0", "1"}), "config.bodysaren", all);
    if (name == "AT+GTRTSAREN") return Set(one_of(all, {"0", "1"}), "config.rtsaren", all);
    // The table commands append, so each accepted row is added to the earlier ones, while Set
    // replaces the value.
    if (name == "AT+BODYSAR") return Append(SarRow(all), "config.bodysar", all);
    if (name == "AT+GTRTSARCFG") return Append(SarRow(all), "config.rtsarcfg", all);
    if (name == "AT+GTRTSAR") return Append(SarRow(all), "config.rtsar", all);
    if (name == "AT+GTSLPTLSEN") return Set(one_of(all, {"0", "1"}), "config.slptlsen", all);
    if (name == "AT+GTSLPTLC") {
      // The first field is not checked; only the three after it must be numbers.
      const bool ok = f.size() == 4 && is_number(f[1]) && is_number(f[2]) && is_number(f[3]);
      return Append(ok, "config.slptlc", all);
    }
    if (name == "AT+GTSLPSERVER") {
      // Takes two fields or three, the second in quotes and the third, when present, a number:
      // 1,"host",443 passes, and 1,host does not.
      const bool ok = (f.size() == 2 || (f.size() == 3 && is_number(f[2]))) && is_quoted(f[1]) &&
                      f[0].find('"') == std::string::npos;
      return Set(ok, "config.slpserver", all);
    }
    if (name == "AT+CGDCONT") {
      const bool ok = f.size() == 3 && is_number(f[0]) && is_quoted(f[1]) && is_quoted(f[2]);
      // Each first field has a key of its own: 1,"IP","internet" is kept as IP,internet under
      // config.cgdcont.1, and sending 1 again replaces it.
      if (ok) Keep(("config.cgdcont." + f[0]).c_str(), unquoted(f[1]) + "," + unquoted(f[2]));
      return ok;
    }
    return Set(one_of(all, {"0", "1", "2"}), "config.slpver", all);
  }

  // A SAR table row: numbers and commas, nothing quoted.
  static bool SarRow(const std::string& all) {
    if (all.empty()) return false;
    for (char c : all) {
      // Only the characters are checked. Letters pass as well as digits, while blanks and quotes
      // do not; the number of fields is not looked at.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != ',' && c != '-' && c != '.') return false;
    }
    return true;
  }
  bool Set(bool ok, const char* key, const std::string& value) { return keep_if(module_, ok, key, value); }
  bool Append(bool ok, const char* key, const std::string& value) {
    if (ok) Add(key, value);
    return ok;
  }

  AtModule& module_;
};

}  // namespace

void install_config_family(AtModule& module) { module.add_responder(ConfigFamily(module)); }

}  // namespace sim
