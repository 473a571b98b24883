/*
 * Parses INI text once into sections kept in file order, each with its entries, and answers all
 * queries from that list. Names match without regard to case. lookup() searches every section of a
 * name, while section_entries() lists only the first; to_int() converts a value separately.
 */
#include "platform/ini_text.h"

#include <cctype>
#include <cstdint>
#include <sstream>

namespace platform {
namespace {

// The carriage return goes only at the end, where getline leaves it in files with CRLF line ends.
std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Removes one matching pair only; a lone or mismatched quote stays.
std::string unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

IniText::IniText(const std::string& text) {
  sections_.push_back(Section{});  // lines before the first section header
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string trimmed = trim(line);
    if (trimmed.empty()) continue;
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      // Text after the bracket is ignored; without a closing bracket the rest of the line is the
      // name.
      sections_.push_back(Section{trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
      sections_.back().entries.push_back(Entry{trimmed, "", trimmed});
    } else {
      const std::string key = trim(trimmed.substr(0, equals));
      const std::string value = trim(trimmed.substr(equals + 1));
      // The listed form keeps the quotes but loses the blanks around the equals sign: a = "b" has
      // the value b and is listed as a="b".
      sections_.back().entries.push_back(Entry{key, unquote(value), key + "=" + value});
    }
  }
}

bool IniText::lookup(const std::string& section, const std::string& key, std::string& value) const {
  // The first header of a name holds the keys of every later header of it.
  for (const Section& candidate : sections_) {
    // The front section is skipped by address, not by name, because a [] header also has an empty
    // name.
    if (&candidate == &sections_.front() || !same_name(candidate.name, section)) continue;
    for (const Entry& entry : candidate.entries) {
      // The first of duplicate keys wins; if none matches, value is left untouched.
      if (same_name(entry.key, key)) {
        value = entry.value;
        return true;
      }
    }
  }
  return false;
}

// Reads as far as the digits go: 12ab gives 12, -0x10 gives -16, and text without digits gives 0.
int IniText::to_int(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  unsigned base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t number = 0;
  for (; i < value.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(value[i]));
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    number = number * base + digit;
  }
  // Unsigned arithmetic wraps instead of overflowing, so 4294967295 becomes -1.
  return static_cast<int>(negative ? 0u - number : number);
}

// Unlike a key lookup, a section listing stops at the first header of the
// name (seen so under Wine).
std::vector<std::string> IniText::section_entries(const std::string& section) const {
  std::vector<std::string> listed;
  for (const Section& candidate : sections_) {
    if (&candidate == &sections_.front() || !same_name(candidate.name, section)) continue;
    for (const Entry& entry : candidate.entries) {
      // Comment lines were stored like other entries, so they are filtered out here.
      if (entry.key.empty() || entry.key[0] != ';') listed.push_back(entry.listed);
    }
    break;
  }
  return listed;
}

}  // namespace platform
