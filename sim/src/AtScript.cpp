/*
 * Reads a script that sets up the module's answers and settings, and writes the transcript of what
 * was exchanged. Script lines hold a verb, a blank, then fields parted by tabs; load_script hands
 * them to set_answer or set_setting. Command, reply and value texts are escaped, so control bytes
 * fit on one line, and the transcript uses the same escapes on its way out. The fault table
 * translates names in both directions for the script and for other callers.
 */
#include "AtScript.h"

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "sim/AtModule.h"

#include <cctype>
#include <fstream>
#include <mutex>

namespace sim {
namespace {

struct FaultName {
  Fault fault;
  const char* name;
};

// A fault left out of this table cannot be named in a script, and fault_name gives "?" for it.
constexpr FaultName kFaultNames[] = {
    {Fault::none, "none"},
    {Fault::completion_before_request_id, "completion_before_request_id"},
    {Fault::delayed_reply, "delayed_reply"},
    {Fault::mismatched_request_id, "mismatched_request_id"},
    {Fault::failure_status, "failure_status"},
    {Fault::empty_data, "empty_data"},
    {Fault::no_interface, "no_interface"},
    {Fault::unknown_service, "unknown_service"},
    {Fault::session_never_opens, "session_never_opens"},
    {Fault::session_already_open, "session_already_open"},
    {Fault::no_reply, "no_reply"},
};

bool fault_by_name(const std::string& name, Fault& fault) {
  for (const FaultName& entry : kFaultNames) {
    if (name == entry.name) {
      fault = entry.fault;
      return true;
    }
  }
  return false;
}

// Returns the text up to the next tab and moves position past it. For "AT<tab>OK" it gives "AT"
// with position 3, then "OK" with position 5 replaced by the line's size; further calls give empty
// text, which is how optional fields read as absent.
std::string field(const std::string& line, size_t& position) {
  const size_t end = line.find('\t', position);
  std::string text = line.substr(position, end == std::string::npos ? std::string::npos : end - position);
  position = end == std::string::npos ? line.size() : end + 1;
  return text;
}

}  // namespace

const char* fault_name(Fault fault) {
  for (const FaultName& entry : kFaultNames) {
    if (entry.fault == fault) return entry.name;
  }
  return "?";
}

bool fault_from_name(const std::string& name, Fault& fault) { return fault_by_name(name, fault); }

std::string escape_bytes(const std::string& bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and index
    // kHex out of range. It comes out as \xE9.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Lenient inverse of escape_bytes: a lone backslash at the end stays, and an unknown escape yields
// the character itself, which also turns a doubled backslash into one.
std::string unescape_bytes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    switch (code) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        // i stands on the 'x', so both digits must lie inside the text. "\x0D" has size 4 and i is
        // 1: 3 < 4 holds, and the result is byte 13.
        if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += 'x';
        }
        break;
      default: out += code;
    }
  }
  return out;
}

bool load_script(AtModule& module, const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the script " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // The stream is binary, so a line ending in "\r\n" still carries its "\r" here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    size_t position = space == std::string::npos ? line.size() : space + 1;
    if (verb == "reply") {
      Answer answer;
      const std::string command = unescape_bytes(field(line, position));
      answer.text = unescape_bytes(field(line, position));
      const std::string fault = field(line, position);
      if (!fault.empty() && !fault_by_name(fault, answer.fault)) {
        error = path + ":" + std::to_string(number) + ": unknown fault " + fault;
        return false;
      }
      const std::string delay = field(line, position);
      // At most nine digits, so 999999999 is the largest delay; it fits 32 bits and stoul cannot
      // throw.
      if (!delay.empty() && delay.find_first_not_of("0123456789") == std::string::npos && delay.size() < 10) {
        answer.delay_ms = static_cast<uint32_t>(std::stoul(delay));
      } else if (!delay.empty()) {
        error = path + ":" + std::to_string(number) + ": bad delay " + delay;
        return false;
      }
      module.set_answer(command, answer);
    } else if (verb == "set") {
      const std::string key = field(line, position);
      module.set_setting(key, unescape_bytes(field(line, position)));
    } else {
      error = path + ":" + std::to_string(number) + ": unknown line " + verb;
      return false;
    }
  }
  return true;
}

void append_transcript_line(const std::string& path, const char* kind, const std::string& bytes) {
  // Escaping the bytes keeps each record on a single line even when the command holds "\r\n".
  const std::string line = std::to_string(platform::process_id()) + " " + std::to_string(platform::now_ms()) + " " +
                           kind + " " + escape_bytes(bytes) + "\n";
  // The caller's thread records a command while the delivery thread records
  // its reply; Wine's appends are not atomic, so two at once can land on the
  // same offset and one line is lost.
  static std::mutex appending;
  std::lock_guard<std::mutex> guard(appending);
  platform::append_to_file(path, line.data(), line.size());
}

}  // namespace sim
