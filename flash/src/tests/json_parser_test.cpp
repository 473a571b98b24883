/*
 * Pins down the JSON parser's behaviour: which lenient forms it accepts and what tree they give,
 * which error, position and line it reports, and how its number and hex readers stop and saturate.
 * Tables of cases feed parameterised tests. For whole documents, a small holder copies the input
 * into a writable buffer, parses it and frees the tree at the end of the test; accepted trees are
 * rendered to a compact text for comparison, while the structure test walks the links directly.
 * The number and hex readers are called on their own, with an explicit end pointer.
 */
#include "JsonParser.h"

#include "json_tree_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Keeps the text and the tree together, because names and strings in the tree point into the text.
// The buffer must therefore neither move nor be freed while the tree is in use.
struct Parsed {
  std::vector<char> text;
  JsonNode* root = nullptr;
  char* position = nullptr;
  const char* description = nullptr;
  // Starts at a value that is no valid line number, so an output that was never set stands out.
  int line = -1;

  explicit Parsed(const std::string& input) : text(input.begin(), input.end()) {
    text.push_back('\0');
    root = parse_json_text(text.data(), &position, &description, &line);
  }
  // The root is null after a failed parse, which free_json_tree accepts.
  ~Parsed() { free_json_tree(root); }
  // A copy would free the same tree twice, and its position would point into the other object's
  // buffer.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  // Meaningful only once the parser has set position; for empty text it stays null.
  long offset() const { return position - text.data(); }
};

// The dialect's lenient forms, which stored files may rely on.
struct LenientCase {
  const char* input;
  const char* tree;
};

// GoogleTest finds this by argument type and prints the input instead of the raw bytes of the
// struct.
void PrintTo(const LenientCase& c, std::ostream* out) { *out << c.input; }

class JsonLenientDialect : public testing::TestWithParam<LenientCase> {};

TEST_P(JsonLenientDialect, GivesTree) {
  Parsed parsed(GetParam().input);
  ASSERT_NE(parsed.root, nullptr) << parsed.description << " at " << parsed.offset();
  EXPECT_EQ(k270test::render_json(parsed.root), GetParam().tree);
}

// In the expected text, i marks an integer, f a float, and name= comes before an object's members.
// In the case with the pending key, "a" takes "b" as its value, so the 1 that follows has no key
// left and is rendered as =i1.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLenientDialect,
    testing::Values(LenientCase{"{}", "{}"}, LenientCase{"[]", "[]"},
                    LenientCase{"{\"a\" \"b\"}", "{a=\"b\"}"},               // no colon
                    LenientCase{"{\"a\"::1}", "{a=i1}"},                      // two colons
                    LenientCase{"[1,,2]", "[i1,i2]"},                        // two commas
                    LenientCase{"[,1]", "[i1]"},                             // leading comma
                    LenientCase{"[1 2]", "[i1,i2]"},                         // no comma
                    LenientCase{"[1,]", "[i1]"}, LenientCase{"{\"a\":1,}", "{a=i1}"},  // trailing comma
                    LenientCase{"{\"a\":[1]\"b\":2}", "{a=[i1],b=i2}"},
                    LenientCase{"{\"a\":1,\"a\":2}", "{a=i1,a=i2}"},        // duplicates kept in order
                    LenientCase{"{\"x\"}", "{}"},                            // dangling key dropped
                    // A key left pending in an inner object names the next value outside it.
                    LenientCase{"{\"o\":{\"a\"},\"b\":1}", "{o={},a=\"b\",=i1}"},
                    LenientCase{"[-]", "[i0]"},                              // lone minus
                    LenientCase{"[-1.]", "[f-1]"}, LenientCase{"[1e]", "[f1]"},
                    LenientCase{"[1.5e2,1.5E+2,15e-1]", "[f150,f150,f1.5]"},
                    LenientCase{"[-.5]", "[f-0.5]"},
                    LenientCase{"[true,false,null]", "[true,false,null]"},
                    LenientCase{"[\"a\\u0041\\u00e9\"]", "[\"aA\xC3\xA9\"]"},
                    LenientCase{"[\"\\u20AC\\u00e9a\"]", "[\"\xE2\x82\xAC\xC3\xA9" "a\"]"},  // stops after four digits
                    LenientCase{"[\"\\ud83d\"]", "[\"\xED\xA0\xBD\"]"},  // surrogate half encoded alone
                    LenientCase{"[\"unterminated\"]  \n\t\r", "[\"unterminated\"]"}));

// Out-of-range numbers saturate instead of wrapping or looping.
INSTANTIATE_TEST_SUITE_P(
    Saturation, JsonLenientDialect,
    testing::Values(LenientCase{"[2147483647,-2147483648]", "[i2147483647,i-2147483648]"},
                    LenientCase{"[2147483648,99999999999999999999]", "[i2147483647,i2147483647]"},
                    LenientCase{"[-2147483649,-99999999999999999999]", "[i-2147483648,i-2147483648]"},
                    LenientCase{"[1e39,-1e99999999999,1e-99999999999]", "[finf,f-inf,f0]"},
                    LenientCase{"[0e999,0.0e-999]", "[f0,f0]"}));

struct ErrorCase {
  const char* input;
  const char* description;
  // Zero-based byte offset into the input, while the line below counts from 1.
  long position;
  int line;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.input; }

class JsonErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonErrors, ReportDescriptionPositionAndLine) {
  Parsed parsed(GetParam().input);
  EXPECT_EQ(parsed.root, nullptr);
  ASSERT_NE(parsed.description, nullptr);
  EXPECT_STREQ(parsed.description, GetParam().description);
  EXPECT_EQ(parsed.offset(), GetParam().position);
  EXPECT_EQ(parsed.line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonErrors,
    testing::Values(
        ErrorCase{" {}", "Unexpected character", 0, 1},
        ErrorCase{"\n{}", "Unexpected character", 0, 1},
        ErrorCase{"\"a\"", "Unexpected character", 0, 1},
        ErrorCase{"12", "Unexpected character", 0, 1},
        ErrorCase{"true", "Unexpected character", 0, 1},
        ErrorCase{"{}{}", "Second root. Only one root allowed", 3, 1},
        ErrorCase{"[] \n [1]", "Second root. Only one root allowed", 6, 2},
        ErrorCase{"{} x", "Unexpected character", 3, 1},
        ErrorCase{"{}}", "Unexpected character", 2, 1},
        ErrorCase{"{]", "Mismatch closing brace/bracket", 1, 1},
        ErrorCase{"[}", "Mismatch closing brace/bracket", 1, 1},
        ErrorCase{"}", "Mismatch closing brace/bracket", 0, 1},
        ErrorCase{"[1:2]", "Bad integer number", 1, 1},
        ErrorCase{"[:]", "Unexpected character", 1, 1},
        ErrorCase{"[@]", "Unexpected character", 1, 1},
        ErrorCase{"{\"a\":12a}", "Bad integer number", 5, 1},
        ErrorCase{"[--1]", "Bad integer number", 1, 1},
        ErrorCase{"[1.2.3]", "Bad float number", 1, 1},
        ErrorCase{"[1e5x]", "Bad float number", 1, 1},
        ErrorCase{"[\"ab\\u12\"]", "Bad unicode codepoint", 4, 1},
        ErrorCase{"[\"\\u12G4\"]", "Bad unicode codepoint", 2, 1},
        ErrorCase{"[\"ab\\x\"]", "Unrecognized escape sequence", 2, 1},
        ErrorCase{"[\"ab\\", "Unrecognized escape sequence", 2, 1},
        ErrorCase{"[\"a\tb\"]", "Control characters not allowed in strings", 2, 1},
        ErrorCase{"[nul]", "Unknown identifier", 1, 1},
        ErrorCase{"[tru, 1]", "Unknown identifier", 1, 1},
        ErrorCase{"[nullx]", "Unexpected character", 5, 1},
        ErrorCase{"[1", "Not all objects/arrays have been properly closed", 2, 1},
        ErrorCase{"{\"a\":[\n", "Not all objects/arrays have been properly closed", 7, 2},
        ErrorCase{"[\"abc", "Not all objects/arrays have been properly closed", 5, 1},
        // Decoded line feeds are not lines of the text.
        ErrorCase{"{\"a\":\"x\\ny\",\n\"b\":\n@}", "Unexpected character", 18, 3},
        ErrorCase{"[\"\\u000a\",\n@]", "Unexpected character", 11, 2},
        // A string that fails after a line-feed escape still starts on its own line.
        ErrorCase{"{\"a\":\"x\\ny\",\n\"b\":\"p\\nq\\x\"}", "Unrecognized escape sequence", 18, 2},
        ErrorCase{"{\"a\":\"x\\ny\",\n\"b\":\"p\\nq\\u1\"}", "Bad unicode codepoint", 22, 2}));

// Empty text returns null like an error but writes none of the outputs, so a caller must
// initialise them to tell the two apart.
TEST(JsonParse, EmptyTextLeavesOutputsUntouched) {
  char text[] = "";
  char marker = 'm';
  char* position = &marker;
  const char* description = "untouched";
  int line = 77;
  EXPECT_EQ(parse_json_text(text, &position, &description, &line), nullptr);
  EXPECT_EQ(position, &marker);
  EXPECT_STREQ(description, "untouched");
  EXPECT_EQ(line, 77);
}

TEST(JsonParse, NestingIsBounded) {
  const std::string deepest_allowed = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  Parsed allowed(deepest_allowed);
  ASSERT_NE(allowed.root, nullptr);
  int depth = 0;
  // Following first_child counts one node per bracket pair, the root included, so the limit counts
  // the root as level 1.
  for (const JsonNode* node = allowed.root; node != nullptr; node = node->first_child) ++depth;
  EXPECT_EQ(depth, kJsonMaxDepth);

  Parsed too_deep(std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']'));
  EXPECT_EQ(too_deep.root, nullptr);
  EXPECT_STREQ(too_deep.description, kJsonTooDeep);
  // The allowed brackets fill offsets 0 to kJsonMaxDepth - 1, so this offset is the first one too
  // many.
  EXPECT_EQ(too_deep.offset(), kJsonMaxDepth);
}

TEST(JsonParse, TreeLinksAndStringsPointIntoTheText) {
  Parsed parsed("{\"first\": \"a\\tb\", \"list\": [1, 2.5, \"x\"], \"last\": null}");
  ASSERT_NE(parsed.root, nullptr);
  const JsonNode* root = parsed.root;
  EXPECT_EQ(root->type, JSON_OBJECT);
  EXPECT_EQ(root->name, nullptr);
  EXPECT_EQ(root->parent, nullptr);

  const JsonNode* first = root->first_child;
  const JsonNode* list = first->next;
  const JsonNode* last = list->next;
  EXPECT_EQ(last->next, nullptr);
  EXPECT_EQ(root->last_child, last);
  for (const JsonNode* child : {first, list, last}) EXPECT_EQ(child->parent, root);

  // Keys and values are decoded in place: the pointers lie inside the text.
  const char* begin = parsed.text.data();
  const char* end = begin + parsed.text.size();
  EXPECT_TRUE(first->name >= begin && first->name < end);
  EXPECT_TRUE(first->string_value >= begin && first->string_value < end);
  EXPECT_STREQ(first->name, "first");
  // Decoding in place works because the result is no longer than its escape: here the two
  // characters of the tab escape become one byte.
  EXPECT_STREQ(first->string_value, "a\tb");

  EXPECT_EQ(list->type, JSON_ARRAY);
  EXPECT_EQ(list->first_child->type, JSON_INT);
  EXPECT_EQ(list->first_child->int_value, 1);
  // Array elements have a null name, as does the root.
  EXPECT_EQ(list->first_child->name, nullptr);
  EXPECT_EQ(list->first_child->next->type, JSON_FLOAT);
  EXPECT_FLOAT_EQ(list->first_child->next->float_value, 2.5f);
  EXPECT_EQ(list->last_child->type, JSON_STRING);
  EXPECT_EQ(list->last_child->parent, list);
  EXPECT_EQ(last->type, JSON_NULL);
}

TEST(JsonParse, FreeAcceptsNullAndWideTrees) {
  free_json_tree(nullptr);
  std::string wide = "[";
  // Each element adds nested containers, and the 20000 siblings would expose a release that
  // recurses from one sibling to the next. The comma after the last element is fine in this
  // dialect.
  for (int i = 0; i < 20000; ++i) wide += "{\"k\":[1,[2]]},";
  wide += "]";
  Parsed parsed(wide);
  ASSERT_NE(parsed.root, nullptr);
  int count = 0;
  for (const JsonNode* node = parsed.root->first_child; node != nullptr; node = node->next) ++count;
  EXPECT_EQ(count, 20000);
}

struct IntCase {
  const char* text;
  int32_t value;
  // Characters read, sign included, even when the value saturates.
  long consumed;
};

void PrintTo(const IntCase& c, std::ostream* out) { *out << c.text; }

class JsonParseInt : public testing::TestWithParam<IntCase> {};

TEST_P(JsonParseInt, ReadsSignAndDigits) {
  const char* text = GetParam().text;
  // No case expects -7, so an output left unwritten is caught. For "x1" the function must store 0
  // although it consumes nothing.
  int32_t value = -7;
  const char* stop = parse_json_int(text, text + std::strlen(text), &value);
  EXPECT_EQ(value, GetParam().value);
  EXPECT_EQ(stop - text, GetParam().consumed);
}

// Saturation does not stop the reading: the last case consumes its sign and all 20 digits, 21
// characters, and a caller continues after the whole number.
INSTANTIATE_TEST_SUITE_P(Cases, JsonParseInt,
                         testing::Values(IntCase{"+5", 5, 2}, IntCase{"-", 0, 1}, IntCase{"12ab", 12, 2},
                                         IntCase{"007", 7, 3}, IntCase{"x1", 0, 0},
                                         IntCase{"2147483648", INT32_MAX, 10},
                                         IntCase{"-2147483648", INT32_MIN, 11},
                                         IntCase{"-99999999999999999999", INT32_MIN, 21}));

TEST(JsonParseInt, StopsAtEnd) {
  const char text[] = "12345";
  int32_t value = 0;
  // The end pointer bounds the reading even though more digits follow, so the 4 and 5 are left out
  // and the value is 123.
  EXPECT_EQ(parse_json_int(text, text + 3, &value), text + 3);
  EXPECT_EQ(value, 123);
}

struct FloatCase {
  const char* text;
  float value;
  long consumed;
};

void PrintTo(const FloatCase& c, std::ostream* out) { *out << c.text; }

class JsonParseFloat : public testing::TestWithParam<FloatCase> {};

TEST_P(JsonParseFloat, ReadsSinglePrecision) {
  const char* text = GetParam().text;
  float value = -7.0f;
  const char* stop = parse_json_float(text, text + std::strlen(text), &value);
  // Infinity needs an exact comparison: the difference of two infinities is not a number, which
  // would fail the tolerance check.
  if (std::isinf(GetParam().value)) {
    EXPECT_EQ(value, GetParam().value);
  } else {
    EXPECT_NEAR(value, GetParam().value, std::fabs(GetParam().value) * 1e-6f);
  }
  EXPECT_EQ(stop - text, GetParam().consumed);
}

const float kInf = std::numeric_limits<float>::infinity();

// Reading stops at the first character that cannot continue the number, so "1.2.3" consumes 3 and
// "3E+3x" consumes 4. Huge exponents give infinity or zero but are still consumed in full. "0e400"
// must stay 0, where multiplying zero by an overflowed power would give not-a-number.
INSTANTIATE_TEST_SUITE_P(Cases, JsonParseFloat,
                         testing::Values(FloatCase{"1.5e2", 150.0f, 5}, FloatCase{"-0.25", -0.25f, 5},
                                         FloatCase{"+2.", 2.0f, 3}, FloatCase{"1e-2", 0.01f, 4},
                                         FloatCase{"3E+3x", 3000.0f, 4}, FloatCase{"1.2.3", 1.2f, 3},
                                         FloatCase{"1e400", kInf, 5}, FloatCase{"-1e400", -kInf, 6},
                                         FloatCase{"1e-400", 0.0f, 6}, FloatCase{"0e400", 0.0f, 5}));

TEST(JsonParseHex, ReadsDigitsUntilEndOrNonDigit) {
  const char text[] = "00e9Ab";
  uint32_t value = 0;
  // The end pointer cuts the run after four digits, although A and b are hex digits too.
  EXPECT_EQ(parse_hex_digits(text, text + 4, &value), text + 4);
  EXPECT_EQ(value, 0xE9u);
  // The value starts afresh on each call; carrying over the earlier 0xE9 would give 0xE900E9AB.
  EXPECT_EQ(parse_hex_digits(text, text + 6, &value), text + 6);
  EXPECT_EQ(value, 0xE9ABu);
  const char other[] = "fFx1";
  // Both letter cases count as digits, and x ends the run after two.
  EXPECT_EQ(parse_hex_digits(other, other + 4, &value), other + 2);
  EXPECT_EQ(value, 0xFFu);
}

}  // namespace
