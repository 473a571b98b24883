// XML texts of hostile shapes for the tests of the input bounds: nesting far
// deeper, and elements with far more attributes, than any real file has.
#pragma once

#include <cstddef>
#include <string>

namespace k270test {

// levels opening <a> tags, followed by as many closing ones when closed.
inline std::string NestedElements(size_t levels, bool closed) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "<a>";
  for (size_t i = 0; closed && i < levels; ++i) text += "</a>";
  return text;
}

// One element <name a0="" a1="" .../> with count attributes.
inline std::string ElementWithAttributes(const std::string& name, size_t count) {
  std::string text = "<" + name;
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
  return text + "/>";
}

}  // namespace k270test
