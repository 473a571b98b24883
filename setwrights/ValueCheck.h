// Checks on what goes into an AT command: texts from files and numbers from
// any source.
#pragma once

#include <cstddef>
#include <string>

namespace setwrights {

// The builders make each command in a 1,024-byte buffer with its closing NUL.
constexpr size_t kMaxCommandBytes = 1023;

// Why a text may not be put into a command (a quote would end an AT string
// early, a ";" would chain a second command onto it, a line end or other
// control byte would end or split the command); empty when it may. Commas
// stay: SAR values are lists.
std::string unsafe_value_reason(const std::string& value);

enum class NumberRead { ok, no_digits, out_of_range };
// The C library's decimal reading of the leading number (blanks, a sign,
// digits; the rest ignored), but refusing what does not fit an int. No
// digits reads as 0.
NumberRead read_number(const std::string& text, int& value);

// Only the digits 0-9; an empty text counts as digits only.
bool digits_only(const std::string& text);

// printf into a text of whatever length it takes.
std::string format_text(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string to_lower(std::string text);

}  // namespace setwrights
