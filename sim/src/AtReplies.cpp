// The module's answers. The product's documents give few reply texts; these
// are ours, in the usual shape: "\r\n", the reply lines, "\r\nOK\r\n".
#include "AtReplies.h"

namespace sim {

std::map<std::string, std::string> default_replies() {
  return {
      {"AT", "\r\nOK\r\n"},
      {"ATE0", "\r\nOK\r\n"},
      {"ATI", "\r\nZoltary\r\nK270\r\nRevision: 18500.5001.00.01.27.16\r\n\r\nOK\r\n"},
      {"AT+CGMI", "\r\nZoltary\r\n\r\nOK\r\n"},
      {"AT+CGMM", "\r\nK270\r\n\r\nOK\r\n"},
      {"AT+CGMR", "\r\n18500.5001.00.01.27.16\r\n\r\nOK\r\n"},
      {"AT+CGSN", "\r\n356938035643809\r\n\r\nOK\r\n"},
  };
}

const char* unknown_command_reply() { return "\r\nERROR\r\n"; }

std::string command_key(const std::string& bytes) {
  std::string key;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') break;
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

}  // namespace sim
