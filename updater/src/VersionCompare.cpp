#include "VersionCompare.h"

#include <cstdint>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a field the way a 32-bit strtol with base 16 does: blanks, a sign, an
// optional "0x", digits up to the first other character; out of range values
// stop at the 32-bit limits, so both builds compare the same numbers.
int32_t ReadHexField(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
      HexDigit(text[at + 2]) >= 0) {
    at += 2;
  }
  int64_t value = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    const int digit = HexDigit(text[at]);
    if (digit < 0) break;
    if (!overflow) {
      value = value * 16 + digit;
      if (value > 0x80000000LL) overflow = true;
    }
  }
  if (negative) {
    if (overflow || value > 0x80000000LL) return INT32_MIN;
    return static_cast<int32_t>(-value);
  }
  if (overflow || value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Field values of one text in one comparison: a field that is not there takes
// the value of the field read last (0 before the first).
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : text_(text) {}
  int32_t Value(int n) {
    std::string field;
    size_t length = 0;
    if (SplitField(text_, ".", n, field, length) == kSplitFound) last_ = ReadHexField(field);
    return last_;
  }

 private:
  const std::string& text_;
  int32_t last_ = 0;
};

}  // namespace

int SplitField(const std::string& text, const std::string& delimiter, int n, std::string& field, size_t& length) {
  if (text.empty()) return kSplitEmptyText;
  if (delimiter.empty()) return kSplitEmptyDelimiter;
  if (n < 1) return kSplitTooFewFields;
  size_t start = 0;
  for (int index = 1;; ++index) {
    const size_t end = text.find(delimiter, start);
    if (index == n) {
      field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      length = field.size();
      return kSplitFound;
    }
    if (end == std::string::npos) return kSplitTooFewFields;
    start = end + delimiter.size();
  }
}

bool VersionNotOlder(int operation, const std::string& older, const std::string& newer) {
  std::vector<int> fields;
  if (operation == 3) {
    fields = {1, 2, 3, 4};
  } else if (operation == 1 || operation == 2 || operation == 4) {
    fields = {5, 6};
  } else {
    return true;
  }
  FieldReader old_fields(older);
  FieldReader new_fields(newer);
  for (int n : fields) {
    const int32_t old_value = old_fields.Value(n);
    const int32_t new_value = new_fields.Value(n);
    if (new_value < old_value) return false;
    if (new_value > old_value) return true;
  }
  return true;
}

bool PackageVersionNotOlder(const std::string& installed, const std::string& candidate) {
  return VersionNotOlder(4, installed, candidate);
}

bool CarrierVersionNotOlder(const std::string& installed, const std::string& candidate) {
  return installed.empty() || VersionNotOlder(3, installed, candidate);
}
