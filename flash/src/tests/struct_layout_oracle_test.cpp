// Record sizes, field offsets and element values against Python's struct
// module (oracles/make_struct_oracle.py wrote struct_layouts.txt).
#include "StructParser.h"

#include "capture_stdout.h"
#include "oracle_files.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One case of the oracle file. Sizes are keyed by structure name and offsets by structure and
// field, while each value line stays a list of words for the test to walk.
struct OracleCase {
  std::string template_text;
  std::string selected;
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> sizes;
  std::map<std::pair<std::string, std::string>, int> offsets;
  std::vector<std::vector<std::string>> values;  // type, value, path pairs..., field, index
};

// Takes two digits at a time, so "0aff" gives 10 and 255. An odd last digit is dropped.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Skips lines until the named case begins and stops at its "end". An unknown name gives an empty
// result and no error, which is why the test first asserts that the template and values are there.
OracleCase load_case(const std::string& name) {
  std::istringstream in(k270test::read_oracle("struct_layouts.txt"));
  OracleCase result;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "case") {
      std::string case_name;
      words >> case_name;
      inside = case_name == name;
      continue;
    }
    if (!inside) continue;
    if (kind == "end") break;
    if (kind == "template") {
      // The template is taken as the rest of the line, after the nine characters of "template ",
      // because it contains spaces that word extraction would split at.
      result.template_text = line.substr(9);
    } else if (kind == "select") {
      words >> result.selected;
    } else if (kind == "bytes") {
      std::string hex;
      words >> hex;
      result.bytes = from_hex(hex);
    } else if (kind == "size") {
      std::string structure;
      uint32_t size = 0;
      words >> structure >> size;
      result.sizes[structure] = size;
    } else if (kind == "offset") {
      std::string structure, field;
      int offset = 0;
      words >> structure >> field >> offset;
      result.offsets[{structure, field}] = offset;
    } else if (kind == "value") {
      std::vector<std::string> tokens;
      std::string token;
      while (words >> token) tokens.push_back(token);
      // The word "value" is already consumed, so the first token is the type and the second the
      // expected number.
      result.values.push_back(tokens);
    }
  }
  return result;
}

// "(structure, field) -> offset" from the definitions dump.
std::map<std::pair<std::string, std::string>, int> dumped_offsets(qorv::StructParser& parser) {
  k270test::CaptureCout capture;
  parser.dump_definitions();
  std::map<std::pair<std::string, std::string>, int> offsets;
  std::istringstream in(capture.text());
  std::string line, structure;
  while (std::getline(in, line)) {
    const std::string header = " Structure: '";
    if (line.compare(0, header.size(), header) == 0) {
      // The header text includes the opening quote, and the name runs up to the last quote on the
      // line: " Structure: 'alpha':" gives alpha. Field lines that follow belong to this
      // structure.
      structure = line.substr(header.size(), line.rfind('\'') - header.size());
      continue;
    }
    const std::string::size_type at = line.find(", offset: ");
    if (at == std::string::npos) continue;
    std::istringstream words(line);
    std::string field;
    words >> field;
    // Skips the ten characters of ", offset: "; stoi then stops at the closing parenthesis.
    offsets[{structure, field}] = std::stoi(line.substr(at + 10));
  }
  return offsets;
}

// Widens each result to 64 bits, so that one comparison with stoull serves every type. A type
// other than the three named falls through to get_uint64, so the oracle's value lines need
// unsigned types.
uint64_t read_value(const qorv::StructParser& parser, const std::string& type, const std::string& field, int index) {
  if (type == "uint8") return parser.get_uint8(field, index);
  if (type == "uint16") return parser.get_uint16(field, index);
  if (type == "uint32") return parser.get_uint32(field, index);
  return parser.get_uint64(field, index);
}

class StructAgainstPython : public testing::TestWithParam<const char*> {};

TEST_P(StructAgainstPython, SizesOffsetsAndValues) {
  const OracleCase oracle = load_case(GetParam());
  ASSERT_FALSE(oracle.template_text.empty());
  ASSERT_FALSE(oracle.values.empty());

  qorv::StructParser parser(oracle.template_text, oracle.selected);
  EXPECT_EQ(parser.size(), oracle.sizes.at(oracle.selected));
  for (const auto& size : oracle.sizes) EXPECT_EQ(parser.size_of(size.first), size.second) << size.first;

  // Comparing whole maps also catches a field that is missing on one side or extra on the other.
  EXPECT_EQ(dumped_offsets(parser), oracle.offsets);

  // An assertion rather than an expectation, since the values below mean nothing if the bytes do
  // not fit the structure.
  ASSERT_EQ(oracle.bytes.size(), parser.size());
  parser.read_buffer(oracle.bytes.data(), oracle.bytes.size());
  for (const std::vector<std::string>& value : oracle.values) {
    SCOPED_TRACE(testing::PrintToString(value));
    qorv::StructParser* view = &parser;
    size_t at = 2;
    if (value[at] == "-") {
      ++at;
    } else {
      // Follows name and index pairs down through the children until two tokens are left, the
      // field and its index. In "uint32 5 LoadMap 7 StartAddr 0" the loop runs once, from at = 2
      // to at = 4. A "-" in place of the path stands for the root.
      for (; at + 2 < value.size(); at += 2) view = &view->child(value[at], std::stoi(value[at + 1]));
    }
    EXPECT_EQ(read_value(*view, value[0], value[at], std::stoi(value[at + 1])), std::stoull(value[1]));
  }
}

// Each name must be a case in struct_layouts.txt; otherwise the two assertions at the start of the
// test fail.
INSTANTIATE_TEST_SUITE_P(Layouts, StructAgainstPython,
                         testing::Values("tar_header", "all_scalars", "sec_pack", "three_levels"));

}  // namespace
