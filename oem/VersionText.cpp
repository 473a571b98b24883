/*
 * Cuts dotted versions in two ways that differ on short texts: SplitSegments followed by JoinFrom
 * leaves nothing of "A.B" from index 2 on, while DropSegments with a count of 2 leaves "B".
 */
#include "VersionText.h"

#include "CarrierReplies.h"

namespace oem {

std::vector<std::string> SplitSegments(const std::string& text) {
  std::string rest = UpperCase(text);
  const size_t ok = rest.find("\r\n\r\nOK\r\n");
  if (ok != std::string::npos) rest.resize(ok);
  const size_t line_end = rest.find("\r\n");
  // Only the first line break goes, such as the one a reply opens with; later ones stay inside
  // their segment.
  if (line_end != std::string::npos) rest.erase(line_end, 2);
  std::vector<std::string> segments;
  for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
    segments.push_back(rest.substr(0, dot));
    rest.erase(0, dot + 1);
  }
  // "1..2." gives "1", "" and "2".
  if (!rest.empty()) segments.push_back(rest);
  return segments;
}

std::string DropSegments(std::string text, int count) {
  for (int i = 0; i < count; ++i) {
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text.erase(0, dot + 1);
  }
  return text;
}

std::string ExtractQuoted(const std::string& reply) {
  const size_t first = reply.find('"');
  const size_t last = reply.rfind('"');
  // A lone quote is found as both first and last, and the reply is returned whole.
  if (first == std::string::npos || last == first) return reply;
  return reply.substr(first + 1, last - first - 1);
}

std::string JoinFrom(const std::vector<std::string>& segments, size_t first) {
  std::string joined;
  for (size_t i = first; i < segments.size(); ++i) {
    if (i > first) joined += '.';
    joined += segments[i];
  }
  return joined;
}

}  // namespace oem
