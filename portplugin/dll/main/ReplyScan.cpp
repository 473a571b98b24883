/*
 * Splits the bytes of one read into lines and returns the first verdict other than nothing.
 * scan_reply cuts the pieces and scan_line judges each one, with the regex that compile_pattern
 * prepared or with a null pointer. Nothing is kept between calls, so a line spread over two reads
 * is judged as two.
 */
#include "ReplyScan.h"

namespace portkeep {
namespace {

constexpr size_t kLongestLine = 1023;

ReplyScan scan_line(std::string line, const boost::regex* pattern) {
  const size_t end = line.find("\r\n");
  if (end != std::string::npos) line.resize(end);
  if (line.find("ERROR") != std::string::npos) return ReplyScan::error;
  if (pattern == nullptr) return ReplyScan::nothing;
  try {
    if (boost::regex_search(line, *pattern)) return ReplyScan::matched;
  } catch (const std::exception&) {
    // a pattern too complex for this line finds nothing in it
  }
  return ReplyScan::nothing;
}

}  // namespace

ReplyScan scan_reply(const std::string& received, const boost::regex* pattern) {
  size_t start = 0;
  while (start < received.size()) {
    const size_t newline = received.find('\n', start);
    const size_t line_end = newline == std::string::npos ? received.size() : newline + 1;
    // A line of 2,000 bytes is scanned as 1,023 and then 977, so text lying across that cut is not
    // found.
    const size_t length = line_end - start > kLongestLine ? kLongestLine : line_end - start;
    const ReplyScan result = scan_line(received.substr(start, length), pattern);
    if (result != ReplyScan::nothing) return result;
    start += length;
  }
  return ReplyScan::nothing;
}

bool compile_pattern(const std::string& text, boost::regex& out) {
  try {
    out.assign(text, boost::regex::perl);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace portkeep
