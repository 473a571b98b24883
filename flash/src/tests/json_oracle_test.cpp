// Strict JSON documents parsed by us and by Python's json module
// (oracles/make_json_oracle.py wrote the .tree files) must give the same tree.
#include "JsonParser.h"

#include "oracle_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The default covers JSON_NULL and would also turn an unknown type into "null".
const char* type_word(int type) {
  switch (type) {
    case JSON_OBJECT: return "object";
    case JSON_ARRAY: return "array";
    case JSON_STRING: return "string";
    case JSON_INT: return "int";
    case JSON_FLOAT: return "float";
    case JSON_BOOL: return "bool";
    default: return "null";
  }
}

// Hex keeps spaces and line breaks in names and strings from disturbing the line format, which is
// split at spaces. The leading x keeps an empty string visible: "ab" gives x6162 and "" gives x
// alone.
std::string hex_text(const char* text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "x";
  for (const char* p = text; *p != '\0'; ++p) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and index outside kDigits.
    const unsigned char c = static_cast<unsigned char>(*p);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Our tree in the oracle's line form; floats kept apart for a tolerant compare.
void tree_lines(const JsonNode* node, int depth, std::vector<std::string>& out) {
  std::ostringstream line;
  // A node without a name prints "-", which differs from an empty name, printed as "x".
  line << depth << ' ' << (node->name != nullptr ? hex_text(node->name) : "-") << ' ' << type_word(node->type) << ' ';
  switch (node->type) {
    case JSON_STRING: line << hex_text(node->string_value); break;
    case JSON_INT:
    case JSON_BOOL: line << node->int_value; break;
    // Nine significant digits are enough to tell any two single-precision values apart.
    case JSON_FLOAT: line << std::setprecision(9) << node->float_value; break;
    default: line << '-'; break;
  }
  out.push_back(line.str());
  // A parent comes before its children and siblings keep their order, so both trees can be
  // compared line by line.
  for (const JsonNode* child = node->first_child; child != nullptr; child = child->next) {
    tree_lines(child, depth + 1, out);
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Same line up to the value; floats within single precision of Python's double.
void expect_same_node(const std::string& ours, const std::string& python) {
  const std::string::size_type value_at = python.rfind(' ');
  // Names and strings are hex, so " float " with its spaces can match only the type column.
  const bool is_float = python.find(" float ") != std::string::npos;
  if (!is_float) {
    EXPECT_EQ(ours, python);
    return;
  }
  ASSERT_EQ(ours.substr(0, ours.rfind(' ')), python.substr(0, value_at));
  const double expected = std::strtod(python.c_str() + value_at + 1, nullptr);
  const double got = std::strtod(ours.c_str() + ours.rfind(' ') + 1, nullptr);
  // The tolerance is relative, so an expected 0 must be met exactly.
  EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-5) << python;
}

class JsonAgainstPython : public testing::TestWithParam<const char*> {};

TEST_P(JsonAgainstPython, SameTree) {
  const std::string name = GetParam();
  const std::string document = k270test::read_oracle("json/" + name + ".json");
  const std::vector<std::string> expected = split_lines(k270test::read_oracle("json/" + name + ".tree"));
  ASSERT_FALSE(document.empty());
  ASSERT_FALSE(expected.empty());

  // The parser decodes strings inside the text, so it needs a writable, zero-terminated copy that
  // outlives the tree.
  std::vector<char> text(document.begin(), document.end());
  text.push_back('\0');
  char* position = nullptr;
  const char* description = nullptr;
  int line = 0;
  JsonNode* root = parse_json_text(text.data(), &position, &description, &line);
  ASSERT_NE(root, nullptr) << description << " at line " << line;
  std::vector<std::string> ours;
  tree_lines(root, 0, ours);
  // The lines are copies, so the tree can go before they are compared.
  free_json_tree(root);

  // Stops here on a different node count, since the loop indexes both lists with one counter.
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t i = 0; i < ours.size(); ++i) expect_same_node(ours[i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(Documents, JsonAgainstPython,
                         testing::Values("containers", "duplicate_keys", "meta_description", "numbers", "strings",
                                         "template"));

}  // namespace
