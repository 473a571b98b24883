/*
 * Decides whether a text or number may go into an AT command, and builds texts of any length. The
 * reason and the NumberRead result are handed back to the caller; nothing is logged or changed
 * here.
 */
#include "ValueCheck.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace setwrights {

std::string unsafe_value_reason(const std::string& value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\'') return "holds a quote";
    if (c == ';') return "holds a command separator";
    if (c == '\r' || c == '\n') return "holds a line end";
    if (byte < 0x20 || byte == 0x7F) return "holds a control character";
  }
  return "";
}

NumberRead read_number(const std::string& text, int& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return NumberRead::no_digits;
  // Accumulated as a negative number, so INT_MIN is reachable.
  long long number = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    number = number * 10 - (text[i] - '0');
    // Tested after each digit, so a very long run of digits stops here before the long long itself
    // could overflow.
    if (number < static_cast<long long>(INT_MIN)) return NumberRead::out_of_range;
  }
  // INT_MIN has no positive counterpart: "-2147483648" is ok, while "2147483648" reaches the same
  // accumulated number and is refused here.
  if (!negative && number == static_cast<long long>(INT_MIN)) return NumberRead::out_of_range;
  value = static_cast<int>(negative ? number : -number);
  return NumberRead::ok;
}

bool digits_only(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string format_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list counting;
  // The measuring call uses up its argument list, so it gets a copy and the second call can still
  // read the original.
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  std::string text;
  if (length > 0) {
    // One byte more for the NUL that vsnprintf writes, cut off again below.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
  }
  va_end(arguments);
  return text;
}

std::string to_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace setwrights
