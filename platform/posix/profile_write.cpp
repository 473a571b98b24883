/*
 * Sets one key in an INI file by reading all lines, changing or adding one, and writing the whole
 * file back. The scan looks for the section and then, inside it, for the key; its flags decide
 * between replacing a line, inserting one at the section's end and appending a new section. Other
 * lines keep their text and order, but they all end in CRLF afterwards.
 */
#include "platform/profile_write.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The section name of a "[name]" line; false for other lines.
bool section_of(const std::string& line, std::string& name) {
  const std::string text = trimmed(line);
  if (text.size() < 2 || text.front() != '[') return false;
  const size_t close = text.find(']');
  if (close == std::string::npos) return false;
  // Text after the bracket is ignored and inner blanks go: "[ Net ] x" gives "Net".
  name = trimmed(text.substr(1, close - 1));
  return true;
}

}  // namespace

bool profile_write_string(const std::string& file, const char* section, const char* key, const char* value) {
  if (section == nullptr || key == nullptr || value == nullptr) return false;
  std::vector<std::string> lines;
  {
    // A file that doesn't exist yet leaves no lines, and the write below creates it. The block
    // closes the reader before the file is truncated.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  const std::string entry = std::string(key) + "=" + value;
  bool in_section = false;
  size_t section_end = lines.size();
  bool found_section = false;
  bool written = false;
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    std::string name;
    if (section_of(lines[i], name)) {
      // The next header ends the search, so a later section of the same name is not looked at.
      if (in_section) {
        section_end = i;
        break;
      }
      in_section = same_name(name, section);
      found_section = found_section || in_section;
      continue;
    }
    if (!in_section) continue;
    const size_t equals = lines[i].find('=');
    if (equals != std::string::npos && same_name(trimmed(lines[i].substr(0, equals)), key)) {
      // The whole line is replaced, so the key takes the caller's spelling.
      lines[i] = entry;
      written = true;
    }
  }
  if (!written) {
    if (found_section) {
      // After the section's last non-blank line.
      size_t at = section_end;
      while (at > 0 && trimmed(lines[at - 1]).empty()) --at;
      // With "[A]", "x=1", "", "[B]" and a new key for A, section_end is 3 and at steps back to 2,
      // so the blank line still parts the sections. A header isn't blank, which stops the walk.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
      lines.push_back(std::string("[") + section + "]");
      lines.push_back(entry);
    }
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& line : lines) out << line << "\r\n";
  // Flushing here brings out a write error while it can still be returned.
  return static_cast<bool>(out.flush());
}

}  // namespace platform
