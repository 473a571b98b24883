// Scanning what one read of the port brought, line by line, for an "ERROR"
// line or a line in which the expected-reply pattern is found.
#pragma once

#include <boost/regex.hpp>

#include <string>

namespace portkeep {

enum class ReplyScan { nothing, matched, error };

// Lines end at "\n" and hold at most 1,023 bytes (a longer one is scanned in
// pieces); each is cut at its first "\r\n". A last piece without "\n" is
// scanned alone: the next read starts a new line. The first line that
// decides wins; "ERROR" is checked before the pattern. A null pattern (an
// invalid one) never matches.
ReplyScan scan_reply(const std::string& received, const boost::regex* pattern);

// The pattern, or nothing when it is not a valid expression.
bool compile_pattern(const std::string& text, boost::regex& out);

}  // namespace portkeep
