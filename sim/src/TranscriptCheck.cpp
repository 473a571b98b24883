/*
 * Reads transcript text line by line for two purposes: to find a command sent while another
 * process still waited for its reply, and to list the commands in order. Both functions accept
 * "\r\n" line ends and skip lines with too few fields.
 */
#include "sim/TranscriptCheck.h"

#include "sim/AtModule.h"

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
      // A process may send again before its own reply; only another process's command counts. The
      // result holds the waiting line first, then the intruding one.
      if (!open_process.empty() && open_process != process) return open_line + "\n" + line;
      open_process = process;
      open_line = line;
    } else if (kind == "reply" && process == open_process) {
      open_process.clear();
    }
  }
  return "";
}

std::vector<std::string> transcript_commands(const std::string& transcript_text) {
  std::vector<std::string> commands;
  std::istringstream lines(transcript_text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    // The kind lies between the second and third spaces. Everything after the third is kept whole,
    // so spaces inside a command survive.
    if (third == std::string::npos || line.compare(second + 1, third - second - 1, "command") != 0) continue;
    commands.push_back(unescape_bytes(line.substr(third + 1)));
  }
  return commands;
}

}  // namespace sim
