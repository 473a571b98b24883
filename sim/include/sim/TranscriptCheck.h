// What the module asserts about the exchanges of several processes that
// share one transcript file.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Looks for an exchange of one process that another process's command
// entered between its command and its reply. Empty when the exchanges ran
// one after the other, else the offending lines.
std::string interleaved_exchanges(const std::string& transcript_text);

// The commands the transcript recorded, unescaped, in order.
std::vector<std::string> transcript_commands(const std::string& transcript_text);

}  // namespace sim
