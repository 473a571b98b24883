// Small text utilities shared by the plain-function code and the file classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Copies count bytes; null (and nothing copied) when either pointer is null.
void* util_memcpy(void* destination, const void* source, size_t count);

// Copies text with its NUL; returns the position after the NUL (the
// destination itself for a null text).
char* put_string(char* destination, const char* text);

// util_sprintf_s of the arguments; a size of 0 also prints a notice.
int format_to_buffer(char* out, unsigned size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Decimal text, left-padded with '0' to width (0 = no padding).
std::string stringify(int32_t number, int width);
std::string stringify(uint32_t number, int width);

// "0x" and upper-case hex digits padded on the left with fill to width digits.
std::string to_hex_text(uint64_t number, int width, char fill);
std::string to_padded_decimal(uint64_t number, int width, char fill);

// Hexadecimal after "0x", else decimal; 0 for an empty or unreadable text.
uint32_t text_to_number(const std::string& text);

std::string to_lower(std::string text);
std::string to_upper(std::string text);
char* lower_in_place(char* text);
bool starts_with_nocase(const std::string& prefix, const std::string& text);
bool replace_first(std::string& text, const std::string& part, const std::string& replacement);

// New text (free with free()) of the first count characters.
char* copy_prefix(const char* text, size_t count);

// New null-ended array of new texts, the pieces between separators (at most
// 64, the last holding the rest); free each piece and the array with free().
char** split_text(const char* text, char separator);
constexpr int kSplitMaxPieces = 64;
