// The security family. Reply shapes are ours: a "@sec:<name>:" line with
// "key = value" fields, then "OK".
#include "sim/SecurityFamily.h"

#include "AtReplies.h"
#include "AtScript.h"
#include "FamilyText.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

namespace {

std::string lower(std::string text) {
  // The cast keeps bytes above 127 from reaching std::tolower as negative values, which would be
  // undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes only one to six digits, so std::stoi can neither throw nor overflow; "-1", "3x" and
// "1234567" all give the fallback.
int number_setting(const AtModule& module, const std::string& key, int fallback) {
  const std::string text = module.setting(key);
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::stoi(text);
}

// The setting must equal a fault's name exactly, case included; unrecognised text means no fault.
Fault fault_setting(const AtModule& module, const std::string& name) {
  const std::string text = module.setting("sec.fault." + name);
  for (Fault fault : {Fault::failure_status, Fault::empty_data, Fault::no_reply, Fault::mismatched_request_id,
                      Fault::delayed_reply}) {
    if (text == fault_name(fault)) return fault;
  }
  return Fault::none;
}

class SecurityFamily {
 public:
  explicit SecurityFamily(AtModule& module) : module_(module) {}

  // Names are matched on the lower-cased key, but the arguments are cut from the original line, so
  // a code keeps its case. "AT@SEC:Code_Verify(3,{Ab})" gives the name "code_verify" and the
  // arguments "3,{Ab}". Returning nullopt passes the command on.
  std::optional<Answer> operator()(const std::string& bytes) {
    const std::string line = without_line_end(bytes);
    const std::string key = lower(line);
    if (key == "at") return SlowStart();
    const std::string prefix = "at@sec:";
    if (key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t open = key.find('(', prefix.size());
    if (open == std::string::npos || key.back() != ')') return std::nullopt;
    const std::string name = key.substr(prefix.size(), open - prefix.size());
    const std::string arguments = line.substr(open + 1, line.size() - open - 2);

    // Held to the end so that one command's reads and writes of the settings stay together.
    // SlowStart locks the same non-recursive mutex itself, so it has to be called before this
    // point.
    std::lock_guard<std::mutex> guard(lock_);
    std::string fields;
    if (name == "status_info" && arguments.empty()) {
      fields = "access_level = " + std::to_string(Level()) + ", result_cause = " + Cause(name, 0);
    } else if (name == "code_verify") {
      // Verify runs even when "sec.cause.code_verify" overrides the cause it returns, so the level
      // can change while the reply reports another cause.
      fields = "result_cause = " + Cause(name, Verify(arguments));
    } else if (name == "hw_details" && arguments.empty()) {
      fields = "result_cause = " + Cause(name, 0) + ", tags = " + Tags();
    } else if (name == "code_clear" && arguments == "0") {
      module_.set_setting("sec.level", "0");
      fields = "result_cause = " + Cause(name, 0);
    } else {
      // Known names with the wrong arguments land here too, such as "status_info(1)" or
      // "code_clear(1)".
      return Answer{unknown_command_reply()};
    }
    std::string text = module_.setting("sec.echo") == "1" ? line + "\r\n" : std::string();
    text += "\r\n@sec:" + name + ": " + fields + "\r\n\r\nOK\r\n";
    // The fault is looked up after the command has run, so a faulted code_verify or code_clear has
    // already changed the level.
    return Answer{text, fault_setting(module_, name), 0};
  }

 private:
  std::optional<Answer> SlowStart() {
    std::lock_guard<std::mutex> guard(lock_);
    const int silent = number_setting(module_, "at.silent_first", 0);
    // With "at.silent_first" at 2, counts 0 and 1 go unanswered and the third "at" passes on.
    if (at_seen_++ < silent) return Answer{"\r\nOK\r\n", Fault::no_reply, 0};
    return std::nullopt;
  }

  int Level() const { return number_setting(module_, "sec.level", 0); }

  std::string Cause(const std::string& name, int fallback) const {
    return std::to_string(number_setting(module_, "sec.cause." + name, fallback));
  }

  // "3,{<code>}": a correct code at level 3 grants the verify level; a wrong
  // one is refused with cause 2 and leaves the level alone.
  int Verify(const std::string& arguments) {
    const std::string expected = "3,{" + module_.setting("sec.code") + "}";
    // Without the empty test, an unset code would accept "3,{}".
    if (module_.setting("sec.code").empty() || arguments != expected) return 2;
    module_.set_setting("sec.level", std::to_string(number_setting(module_, "sec.verify_level", 3)));
    return 0;
  }

  std::string Tags() const {
    const std::string mode = module_.setting("sec.tags");
    const std::string plain = module_.setting("sec.tag.plain");
    const std::string secure = module_.setting("sec.tag.secure");
    if (mode == "plain") return plain;
    if (mode == "secure") return secure;
    if (mode == "both") return secure + ";" + plain;
    return "{0}";
  }

  AtModule& module_;
  std::mutex lock_;
  int at_seen_ = 0;
};

}  // namespace

void install_security_family(AtModule& module) {
  // The mutex makes the family non-copyable, so the lambda holds it by shared_ptr; copies of the
  // lambda share one lock and one at_seen_ count.
  auto family = std::make_shared<SecurityFamily>(module);
  module.add_responder([family](const std::string& command) { return (*family)(command); });
}

}  // namespace sim
