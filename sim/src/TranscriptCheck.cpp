#include "sim/TranscriptCheck.h"

#include <sstream>

namespace sim {

std::string interleaved_exchanges(const std::string& transcript_text) {
  // Lines: "<process id> <ms> command|reply <escaped bytes>".
  std::istringstream lines(transcript_text);
  std::string line;
  std::string open_process;  // the process whose command waits for its reply
  std::string open_line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string process, ms, kind;
    if (!(fields >> process >> ms >> kind)) continue;
    if (kind == "command") {
      if (!open_process.empty() && open_process != process) return open_line + "\n" + line;
      open_process = process;
      open_line = line;
    } else if (kind == "reply" && process == open_process) {
      open_process.clear();
    }
  }
  return "";
}

}  // namespace sim
