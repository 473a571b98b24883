/*
 * Turns a JSON text into a linked tree in one pass over a writable buffer. The main loop in
 * parse_json_text keeps the open container, a waiting member name and the depth; each value is
 * hung under the open container, and parent links lead back up at a closing bracket. Names and
 * string values point into the caller's buffer, which must therefore outlive the tree. Every error
 * in the loop leaves through one exit that frees the partial tree first. The number and hex
 * readers return how far they got, and their callers compare that with the expected end to detect
 * bad input.
 */
#include "JsonParser.h"

#include <cmath>
#include <cstring>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this unit.
const char* const kJsonTooDeep = "Objects/arrays nested too deeply";

namespace {

const char* const kSecondRoot = "Second root. Only one root allowed";
const char* const kMismatch = "Mismatch closing brace/bracket";
const char* const kUnexpected = "Unexpected character";
const char* const kControl = "Control characters not allowed in strings";
// The parser compares an error with this pointer, not with its text, so read_string must hand out
// this very constant.
const char* const kBadUnicode = "Bad unicode codepoint";
const char* const kBadEscape = "Unrecognized escape sequence";
const char* const kUnknownIdentifier = "Unknown identifier";
const char* const kBadInteger = "Bad integer number";
const char* const kBadFloat = "Bad float number";
const char* const kNotClosed = "Not all objects/arrays have been properly closed";

// Beyond this every exponent already gives infinity (or 0) in single precision.
constexpr int kExponentCap = 100;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The NUL counts as an end so that the token scan stops with the text. A colon or quote does not:
// 12:3 is one token and fails as a bad integer.
bool ends_number(char c) { return c == '\0' || is_space(c) || c == ',' || c == ']' || c == '}'; }

// Keeps children in text order without walking the list. The node must be new: its next link is
// taken to be null.
void append_child(JsonNode* container, JsonNode* node) {
  node->parent = container;
  if (container->last_child != nullptr) {
    container->last_child->next = node;
  } else {
    container->first_child = node;
  }
  container->last_child = node;
}

// Writes one to three bytes, enough for the four hex digits of an escape: 0xE9 takes the second
// form and gives C3 A9.
char* put_utf8(char* out, uint32_t code_point) {
  if (code_point <= 0x7F) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point <= 0x7FF) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

struct StringResult {
  char* end = nullptr;  // position after the closing quote (or at the NUL)
  const char* error = nullptr;
  // Start of the string for a control character or unknown escape, the backslash for a bad unicode
  // escape.
  char* error_position = nullptr;
  int newlines = 0;  // line feeds decoded from escapes in this string
};

// Decodes in place from start (after the opening quote); the output trails
// the input, so the string never grows.
StringResult read_string(char* start) {
  StringResult result;
  char* in = start;
  char* out = start;
  for (;;) {
    // Unsigned, because bytes of 0x80 and up would be negative where char is signed and would fail
    // the control character test below.
    const unsigned char c = static_cast<unsigned char>(*in);
    if (c == '\0') {
      *out = '\0';
      // An unclosed string is no error here. The end stays on the NUL, the main loop stops there,
      // and the container still open gives the error.
      result.end = in;
      return result;
    }
    if (c == '"') {
      *out = '\0';
      result.end = in + 1;
      return result;
    }
    if (c < 0x20) {
      result.error = kControl;
      result.error_position = start;
      return result;
    }
    if (c != '\\') {
      *out++ = static_cast<char>(c);
      ++in;
      continue;
    }
    // A backslash at the very end of the text reads the NUL here and falls to the default case, so
    // nothing past the text is touched.
    const char escape = in[1];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        *out++ = escape;
        break;
      case 'b': *out++ = '\b'; break;
      case 'f': *out++ = '\f'; break;
      case 'n':
        *out++ = '\n';
        ++result.newlines;
        break;
      case 'r': *out++ = '\r'; break;
      case 't': *out++ = '\t'; break;
      case 'u': {
        uint32_t code_point = 0;
        // Stops at the text's NUL before reaching in + 6 on a short text.
        const char* stop = parse_hex_digits(in + 2, in + 6, &code_point);
        if (stop != in + 6) {
          result.error = kBadUnicode;
          result.error_position = in;
          return result;
        }
        // A decoded line feed must not count as a line of the text.
        if (code_point == '\n') ++result.newlines;
        // Six characters are consumed for at most three written, so the output cannot overtake the
        // input.
        out = put_utf8(out, code_point);
        in += 6;
        continue;
      }
      default:
        result.error = kBadEscape;
        result.error_position = start;
        return result;
    }
    in += 2;
  }
}

int error_line(const char* text, const char* position, int decoded_newlines) {
  int line = 1;
  for (const char* p = text + 1; p <= position; ++p) {
    if (*p == '\n') ++line;
  }
  return line - decoded_newlines;
}

// Compares the prefix only, and strncmp stops at the text's NUL, so a cut-off word is a plain
// mismatch. What follows is left to the main loop: nullx adds a null and then fails on the x.
bool literal_at(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

}  // namespace

const char* parse_json_int(const char* begin, const char* end, int32_t* value) {
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Magnitude saturates just past the 32-bit range instead of wrapping.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  while (p < end && is_digit(*p)) {
    magnitude = magnitude * 10 + (*p - '0');
    // Clamping after each digit keeps the next product far inside 64 bits, however many digits
    // follow.
    if (magnitude > kLimit) magnitude = kLimit;
    ++p;
  }
  // The limit is 2147483648, so a negative number can reach the lowest value exactly, while a
  // positive one needs the final cut to 2147483647.
  const int64_t signed_value = negative ? -magnitude : magnitude;
  *value = static_cast<int32_t>(signed_value > INT32_MAX ? INT32_MAX : signed_value);
  return p;
}

const char* parse_json_float(const char* begin, const char* end, float* value) {
  const char* p = begin;
  float sign = 1.0f;
  if (p < end && (*p == '+' || *p == '-')) {
    if (*p == '-') sign = -1.0f;
    ++p;
  }
  // For 12.5e1 the digits give 12, the fraction makes it 12.5, and the exponent scales it to 125.
  float result = 0.0f;
  while (p < end && is_digit(*p)) {
    result = result * 10.0f + static_cast<float>(*p - '0');
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    float factor = 0.1f;
    while (p < end && is_digit(*p)) {
      result += static_cast<float>(*p - '0') * factor;
      factor *= 0.1f;
      ++p;
    }
  }
  result *= sign;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool divide = false;
    if (p < end && (*p == '+' || *p == '-')) {
      divide = *p == '-';
      ++p;
    }
    int exponent = 0;
    while (p < end && is_digit(*p)) {
      // The test comes before the step, so 99 may still grow to 999 but no further, and the int
      // cannot overflow.
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    // A zero stays zero (0 times infinity would be NaN).
    if (exponent != 0 && result != 0.0f) {
      float power = 10.0f;
      // Starts at 1 because power already holds the first ten. Stopping at infinity bounds the
      // loop; 1e-40 then divides by infinity and gives 0.
      for (int i = 1; i < exponent && !std::isinf(power); ++i) power *= 10.0f;
      result = divide ? result / power : result * power;
    }
  }
  *value = result;
  return p;
}

const char* parse_hex_digits(const char* begin, const char* end, uint32_t* value) {
  uint32_t result = 0;
  const char* p = begin;
  for (; p < end; ++p) {
    const char c = *p;
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    result = result * 16 + digit;
  }
  *value = result;
  return p;
}

// Frees only the node and what hangs below it. The node's own parent is not updated, so a caller
// releasing part of a tree must unlink that part first.
void free_json_tree(JsonNode* node) {
  // Walks down through first children, unlinking each as it goes, and frees
  // a node once it has no children left.
  JsonNode* current = node;
  while (current != nullptr) {
    JsonNode* child = current->first_child;
    if (child != nullptr) {
      // The next sibling moves up to first place, so when the walk returns from the freed child it
      // finds the sibling there.
      current->first_child = child->next;
      current = child;
      continue;
    }
    JsonNode* up = current == node ? nullptr : current->parent;
    delete current;
    current = up;
  }
}

// The caller owns the returned tree and releases it with free_json_tree. Separators carry no
// structure: {"a" 1} gives the same tree as {"a":1}.
JsonNode* parse_json_text(char* text, char** error_position, const char** error_text, int* error_line_out) {
  if (text == nullptr || *text == '\0') return nullptr;

  JsonNode* root = nullptr;
  JsonNode* current = nullptr;
  char* pending_name = nullptr;
  int depth = 0;
  int decoded_newlines = 0;

  // The position points into the text, not into a node, so it is still valid for the line count
  // after the tree is gone. Each output pointer may be null.
  auto fail = [&](const char* description, char* position, int newlines) -> JsonNode* {
    free_json_tree(root);
    if (error_text != nullptr) *error_text = description;
    if (error_position != nullptr) *error_position = position;
    if (error_line_out != nullptr) *error_line_out = error_line(text, position, newlines);
    return nullptr;
  };

  // Needs an open container, which its callers check first. The node belongs to the tree at once,
  // so a later failure frees it too.
  auto take_node = [&](int type) {
    JsonNode* node = new JsonNode;
    node->type = type;
    node->name = pending_name;
    pending_name = nullptr;
    append_child(current, node);
    return node;
  };

  char* p = text;
  while (*p != '\0') {
    const char c = *p;
    if (root != nullptr && current == nullptr) {
      // Only white space may follow the closed root.
      if (c == '{' || c == '[') return fail(kSecondRoot, p + 1, decoded_newlines);
      return fail(kUnexpected, p, decoded_newlines);
    }
    if (c == '{' || c == '[') {
      // Depth counts the containers already open: the 256th is accepted and the 257th fails before
      // a node is made.
      if (depth >= kJsonMaxDepth) return fail(kJsonTooDeep, p, decoded_newlines);
      const int type = c == '{' ? JSON_OBJECT : JSON_ARRAY;
      JsonNode* node;
      if (current != nullptr) {
        node = take_node(type);
      } else {
        node = new JsonNode;
        node->type = type;
        root = node;
      }
      current = node;
      ++depth;
      ++p;
    } else if (c == '}' || c == ']') {
      const int type = c == '}' ? JSON_OBJECT : JSON_ARRAY;
      if (current == nullptr || current->type != type) return fail(kMismatch, p, decoded_newlines);
      // Closing the root makes this null while root stays set, which is how the top of the loop
      // knows that the document is complete.
      current = current->parent;
      --depth;
      ++p;
    } else if (c == ':') {
      if (current == nullptr || current->type != JSON_OBJECT) return fail(kUnexpected, p, decoded_newlines);
      ++p;
    } else if (c == ',') {
      if (current == nullptr) return fail(kUnexpected, p, decoded_newlines);
      ++p;
    } else if (c == '"') {
      // Strings, numbers and literals need an open container, so a text holding just a value is
      // refused.
      if (current == nullptr) return fail(kUnexpected, p, decoded_newlines);
      const StringResult string = read_string(p + 1);
      if (string.error != nullptr) {
        // Escapes of this string count only where they lie before the position.
        const int newlines = decoded_newlines + (string.error == kBadUnicode ? string.newlines : 0);
        return fail(string.error, string.error_position, newlines);
      }
      decoded_newlines += string.newlines;
      // In {"a":"b"} the first string finds no waiting name and becomes one; the second finds it
      // and becomes the value of a.
      if (pending_name == nullptr && current->type == JSON_OBJECT) {
        pending_name = p + 1;
      } else {
        take_node(JSON_STRING)->string_value = p + 1;
      }
      p = string.end;
    } else if (c == '-' || is_digit(c)) {
      if (current == nullptr) return fail(kUnexpected, p, decoded_newlines);
      char* end = p;
      bool is_float = false;
      while (!ends_number(*end)) {
        if (*end == '.' || *end == 'e' || *end == 'E') is_float = true;
        ++end;
      }
      if (is_float) {
        float value = 0.0f;
        // The reader must consume the whole token: for 1.2.3 it stops at the second dot, short of
        // the end, and the number is refused.
        if (parse_json_float(p, end, &value) != end) return fail(kBadFloat, p, decoded_newlines);
        take_node(JSON_FLOAT)->float_value = value;
      } else {
        int32_t value = 0;
        if (parse_json_int(p, end, &value) != end) return fail(kBadInteger, p, decoded_newlines);
        take_node(JSON_INT)->int_value = value;
      }
      p = end;
    } else if (c == 'n' || c == 't' || c == 'f') {
      if (current == nullptr) return fail(kUnexpected, p, decoded_newlines);
      if (literal_at(p, "null")) {
        take_node(JSON_NULL);
        p += 4;
      } else if (literal_at(p, "true")) {
        take_node(JSON_BOOL)->int_value = 1;
        p += 4;
      } else if (literal_at(p, "false")) {
        take_node(JSON_BOOL)->int_value = 0;
        p += 5;
      } else {
        return fail(kUnknownIdentifier, p, decoded_newlines);
      }
    } else {
      return fail(kUnexpected, p, decoded_newlines);
    }
    while (is_space(*p)) ++p;
  }
  if (current != nullptr) return fail(kNotClosed, p, decoded_newlines);
  return root;
}

// Looks at no more than 49 characters, however long the rest is. A rest of 48 is returned whole;
// one of 49 or more becomes its first 48 and three dots.
std::string json_error_excerpt(const char* position) {
  if (position == nullptr) return std::string();
  size_t length = 0;
  while (length <= kJsonErrorExcerptLength && position[length] != '\0') ++length;
  if (length <= kJsonErrorExcerptLength) return std::string(position, length);
  return std::string(position, kJsonErrorExcerptLength) + "...";
}
