// The three readers of a download spec ("|<index>|<path>"). Each keeps the
// edge behaviour its callers grew up with.
#include "fls_access.h"
#include "fls_access_state.h"

#include <cstring>
#include <limits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A long run of digits stays at the largest value instead of wrapping onto a
// small, valid index.
template <typename Number>
Number append_digit(Number number, char digit) {
  const Number value = static_cast<Number>(digit - '0');
  if (number > (std::numeric_limits<Number>::max() - value) / 10) return std::numeric_limits<Number>::max();
  return static_cast<Number>(number * 10 + value);
}

}  // namespace

bool fls_access_parse_file_spec(const char* spec, uint32_t* index, char* path, size_t path_size) {
  if (index != nullptr) *index = 0;
  if (path != nullptr && path_size > 0) path[0] = '\0';
  if (spec == nullptr || index == nullptr || path == nullptr || path_size == 0) return false;

  const char* rest = spec;
  uint32_t number = 0;
  if (spec[0] == '|') {
    const char* second = std::strchr(spec + 1, '|');
    if (second == nullptr) return false;
    for (const char* c = spec + 1; c < second; ++c) {
      if (is_digit(*c)) number = append_digit(number, *c);
    }
    rest = second + 1;
  }
  const size_t length = std::strlen(rest);
  if (length >= path_size) return false;
  std::memcpy(path, rest, length + 1);
  *index = number;
  return true;
}

const char* split_file_spec(const char* spec, int32_t* number) {
  if (number != nullptr) *number = -1;
  if (spec == nullptr) return nullptr;
  if (spec[0] != '|') return spec;
  const char* second = std::strchr(spec + 1, '|');
  if (second == nullptr) return spec;
  int32_t value = 0;
  for (const char* c = spec + 1; is_digit(*c); ++c) value = append_digit(value, *c);
  if (number != nullptr) *number = value;
  return second + 1;
}

namespace fls_access_detail {

std::string strip_spec_prefix(const char* spec) {
  if (spec[0] != '|') return spec;
  // Indexes of up to three characters: the second bar at 1 to 4.
  for (size_t at = 1; at <= 4 && spec[at] != '\0'; ++at) {
    if (spec[at] == '|') return spec + at + 1;
  }
  return spec;
}

}  // namespace fls_access_detail
