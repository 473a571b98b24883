// Single-pass, in-place JSON reader: the tree points into the caller's text,
// which the parse rewrites (decoded strings, a NUL after each string).
// Lenient about separators, strict about characters, escapes and numbers.
#pragma once

#include <cstdint>
#include <string>

enum JsonType : int {
  JSON_NULL = 0,
  JSON_OBJECT = 1,
  JSON_ARRAY = 2,
  JSON_STRING = 3,
  JSON_INT = 4,
  JSON_FLOAT = 5,
  JSON_BOOL = 6,
};

struct JsonNode {
  JsonNode* parent = nullptr;
  JsonNode* next = nullptr;
  JsonNode* first_child = nullptr;
  JsonNode* last_child = nullptr;
  char* name = nullptr;  // key inside an object, else null
  union {
    char* string_value;
    int32_t int_value;  // also bool as 0 or 1
    float float_value;
  };
  int type = JSON_NULL;

  JsonNode() : string_value(nullptr) {}
};

// Containers nested deeper than this fail with kJsonTooDeep, so that no
// reader of the tree has to recurse without limit.
constexpr int kJsonMaxDepth = 256;

extern const char* const kJsonTooDeep;

// Root node, or null. On failure the three outputs are set; an empty text
// gives null and leaves them untouched.
JsonNode* parse_json_text(char* text, char** error_position, const char** error_text, int* error_line);

// The input from an error position on, cut to a short excerpt so that an
// error text stays readable whatever the size of the input.
constexpr size_t kJsonErrorExcerptLength = 48;
std::string json_error_excerpt(const char* position);

// Releases node and everything below it, without recursion.
void free_json_tree(JsonNode* node);

// Optional sign and decimal digits; saturates at the 32-bit limits.
const char* parse_json_int(const char* begin, const char* end, int32_t* value);

// Single-precision number with optional fraction and exponent; a huge
// exponent gives infinity or 0 instead of looping for ever.
const char* parse_json_float(const char* begin, const char* end, float* value);

// Hexadecimal digits into value until a non-digit or end.
const char* parse_hex_digits(const char* begin, const char* end, uint32_t* value);
