/*
 * Offers independent helpers that copy, format, parse and split text and keep no state between
 * calls. Number formatting prints into a small stack buffer and then goes through pad_left, which
 * lengthens a text but does not cut it. Functions returning char* copies allocate with malloc or
 * calloc, so the caller can release them with free; split_text collects its pieces in a vector
 * first and uses copy_prefix for the final copies.
 */
#include "util_text.h"

#include "util_string_s.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

// The two ranges must not overlap, as memcpy requires.
void* util_memcpy(void* destination, const void* source, size_t count) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return std::memcpy(destination, source, count);
}

char* put_string(char* destination, const char* text) {
  if (text == nullptr) return destination;
  const size_t length = std::strlen(text) + 1;
  // The caller must provide the room. Calls can be chained: "ab" and then "c" fill 5 bytes, NULs
  // included, and return the start plus 5.
  std::memcpy(destination, text, length);
  return destination + length;
}

int format_to_buffer(char* out, unsigned size, const char* format, ...) {
  if (size == 0) std::printf("Insufficient buffer (Size: %d)!\n", 0);
  // The callee takes an int, so a larger size is clamped; a plain cast could turn negative and be
  // rejected.
  const int bounded = size > static_cast<unsigned>(__INT_MAX__) ? __INT_MAX__ : static_cast<int>(size);
  va_list args;
  va_start(args, format);
  const int length = util_sprintf_s_valist(out, bounded, format, args);
  va_end(args);
  return size == 0 ? 0 : length;
}

namespace {

std::string pad_left(std::string digits, int width, char fill) {
  // Testing width > 0 first keeps a negative width from becoming a huge size_t.
  if (width > 0 && digits.size() < static_cast<size_t>(width)) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), fill);
  }
  return digits;
}

std::string format_decimal(long long number, int width) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%lld", number);
  if (length < 0) {
    std::cerr << "Could not stringify!";
    return std::string();
  }
  std::string digits(buffer, static_cast<size_t>(length));
  // The sign comes off before padding so the zeros land behind it: -5 at width 4 pads "5" to 3
  // digits and gives "-005".
  if (number < 0) return "-" + pad_left(digits.substr(1), width > 0 ? width - 1 : 0, '0');
  return pad_left(digits, width, '0');
}

}  // namespace

std::string stringify(int32_t number, int width) { return format_decimal(number, width); }
// Widening to long long keeps values above INT32_MAX positive, so 4294967295 prints as such.
std::string stringify(uint32_t number, int width) { return format_decimal(number, width); }

std::string to_hex_text(uint64_t number, int width, char fill) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(number));
  // The width leaves out the prefix: 0xAB at width 4 with '0' gives "0x00AB".
  return "0x" + pad_left(buffer, width, fill);
}

std::string to_padded_decimal(uint64_t number, int width, char fill) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(number));
  return pad_left(buffer, width, fill);
}

uint32_t text_to_number(const std::string& text) {
  if (text.empty()) return 0;
  // Only a lower-case x marks hexadecimal: "0x1F" gives 31, while "0X1F" is read as decimal and
  // stops after the 0.
  const bool hex = text.size() >= 2 && text[0] == '0' && text[1] == 'x';
  const char* digits = text.c_str() + (hex ? 2 : 0);
  // strtoull would accept leading spaces and signs; this check turns such texts into 0.
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
  // A decimal text such as "A1" passes the hex digit check but has nothing to convert in base 10.
  if (end == digits) return 0;
  // Only the low 32 bits are kept, so "0x100000001" gives 1.
  return static_cast<uint32_t>(value);
}

std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string to_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

char* lower_in_place(char* text) {
  if (text == nullptr) return text;
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

bool starts_with_nocase(const std::string& prefix, const std::string& text) {
  if (prefix.size() > text.size()) return false;
  // An empty prefix matches every text.
  return to_lower(text.substr(0, prefix.size())) == to_lower(prefix);
}

bool replace_first(std::string& text, const std::string& part, const std::string& replacement) {
  // An empty part is found at position 0, so the replacement is put in front.
  const std::string::size_type at = text.find(part);
  if (at == std::string::npos) return false;
  text.replace(at, part.size(), replacement);
  return true;
}

char* copy_prefix(const char* text, size_t count) {
  if (text == nullptr) return nullptr;
  // strnlen reads at most count characters, so text may lack a NUL if count stays within its
  // memory.
  const size_t length = strnlen(text, count);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char** split_text(const char* text, char separator) {
  if (text == nullptr) return nullptr;
  std::vector<std::string> pieces;
  const char* start = text;
  // Only the first separator is skipped: ",a,,b" splits into "a", "" and "b".
  if (*start == separator && separator != '\0') ++start;  // no empty first piece
  for (;;) {
    const char* end = std::strchr(start, separator);
    // strchr finds the terminator for a '\0' separator, so that case is tested apart and yields
    // one piece. The 64th piece takes the rest, separators included.
    if (end == nullptr || separator == '\0' || pieces.size() + 1 == kSplitMaxPieces) {
      pieces.emplace_back(start);
      break;
    }
    pieces.emplace_back(start, static_cast<size_t>(end - start));
    start = end + 1;
  }
  // The extra zeroed slot is the null that ends the array.
  char** result = static_cast<char**>(std::calloc(pieces.size() + 1, sizeof(char*)));
  if (result == nullptr) return nullptr;
  for (size_t i = 0; i < pieces.size(); ++i) {
    result[i] = copy_prefix(pieces[i].c_str(), pieces[i].size());
    if (result[i] == nullptr) {
      // A failed copy releases the pieces made so far, so the caller gets either the whole array
      // or null.
      for (size_t j = 0; j < i; ++j) std::free(result[j]);
      std::free(result);
      return nullptr;
    }
  }
  return result;
}
