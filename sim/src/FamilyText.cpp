/*
 * Small text helpers shared by the command families, plus keep_if, which stores a setting only
 * when its check passed and hands that verdict back for choosing the reply.
 */
#include "FamilyText.h"

#include <cctype>

namespace sim {

std::string without_line_end(const std::string& bytes) {
  std::string line = bytes;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_digits(const std::string& text, size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    // isdigit is undefined for negative values, hence the cast for bytes above 0x7F.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool keep_if(AtModule& module, bool ok, const std::string& key, const std::string& value) {
  if (ok) module.set_setting(key, value);
  return ok;
}

}  // namespace sim
