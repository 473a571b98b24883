/*
 * Pins down what a StructParser accepts and does, from the template text to the bytes. Template
 * tests build a parser and check counts, sizes, offsets or the exact error text. Access tests
 * write and read fields by name and compare the outcome with the raw buffer. View tests follow a
 * child that shares its parent's bytes, and the events that separate the two. Dump tests compare
 * printed text in full, so spacing there is part of what is checked. Error texts pass through
 * error_of, and expected ones through thrown, so both carry N in place of a line number.
 */
#include "StructParser.h"

#include "capture_stdout.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A record with one field of each kind the accessors take.
const char* const kRecordTemplate = R"({
  "pair": ["lo uint16", "hi uint16"],
  "rec": [
    "tag uint8 4",
    "word uint32",
    "words uint32 2",
    "wide uint64",
    "half uint16",
    "name uint8 8",
    "first pair",
    "second pair",
    "pairs pair 2",
  ],
})";

// The error text with every "StructParser:<line>" made "StructParser:N", so
// that tests do not depend on line numbers.
std::string error_of(const std::function<void()>& call) {
  // Returned when nothing is thrown, so a missing error appears as a readable mismatch. An
  // exception not derived from runtime_error passes through and fails the test.
  std::string what = "(no error)";
  try {
    call();
  } catch (const std::runtime_error& failure) {
    what = failure.what();
  }
  const std::string prefix = "StructParser:";
  // A wrapped error carries the prefix twice, so the search goes on after the first hit. Starting
  // again at at + 1 stays valid although the replacement may have shortened the text.
  for (std::string::size_type at = what.find(prefix); at != std::string::npos; at = what.find(prefix, at + 1)) {
    const std::string::size_type digits = at + prefix.size();
    std::string::size_type end = digits;
    while (end < what.size() && what[end] >= '0' && what[end] <= '9') ++end;
    // A prefix with no digits after it is left as it is, and so will not match an expected text.
    if (end > digits) what.replace(digits, end - digits, "N");
  }
  return what;
}

// Gives a message the form that error_of returns, for comparison as a whole.
std::string thrown(const std::string& message) { return "StructParser:N - " + message; }

// ---- Template language -------------------------------------------------

struct LayoutCase {
  const char* fields;  // the field lines of structure "s"
  const char* field;
  // What size_of returns for a field: its element count, not its bytes. For "a uint32 5" that is
  // 5, while the structure's size is 20. For a structure name size_of returns bytes.
  uint32_t count;
  uint32_t size;  // of "s"
};

// Makes googletest show the field lines of a failing case.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.fields; }

class StructTemplateNumbers : public testing::TestWithParam<LayoutCase> {};

TEST_P(StructTemplateNumbers, CountsAndOffsetsReadAsCIntegers) {
  // The field text becomes the body of a structure "s", so a case needs its own quotes and commas.
  qorv::StructParser parser(std::string("{\"s\": [") + GetParam().fields + "]}", "s");
  EXPECT_EQ(parser.size_of(GetParam().field), GetParam().count);
  EXPECT_EQ(parser.size(), GetParam().size);
}

// Numbers follow C prefixes: 0x10 is 16, 010 is octal 8, and 08 stops at the 8 and gives 0. A
// count of 0 takes no room. Fields are packed without alignment: with a at 16 for one byte, b
// fills 17 to 20 and the size is 21. In the case with c, b covers 2 to 5 and c sits at 6, but the
// 16 bytes of a still set the size. Offset -1 means no explicit offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructTemplateNumbers,
    testing::Values(LayoutCase{"\"a uint8\"", "a", 1, 1}, LayoutCase{"\"a uint32 5\"", "a", 5, 20},
                    LayoutCase{"\"a uint8 0x10\"", "a", 16, 16}, LayoutCase{"\"a uint8 010\"", "a", 8, 8},
                    LayoutCase{"\"a uint8 08\"", "a", 0, 0}, LayoutCase{"\"a uint8 0\", \"b uint16\"", "a", 0, 2},
                    LayoutCase{"\"  a\\tuint64   2  \"", "a", 2, 16},
                    // An explicit offset places the field; the next follows it.
                    LayoutCase{"\"a uint8 1 0x10\", \"b uint32\"", "b", 1, 21},
                    // The size is the end of the furthest field, also when an offset points back.
                    LayoutCase{"\"a uint8 16\", \"b uint32 1 4\"", "b", 1, 16},
                    LayoutCase{"\"a uint8 16\", \"b uint32 1 2\", \"c uint8\"", "c", 1, 16},
                    LayoutCase{"\"a uint8 4 -1\", \"b int8\"", "a", 4, 5}));

TEST(StructTemplate, NestedSizeComesFromTheEarlierDefinition) {
  qorv::StructParser parser(R"({
    "load_map_entry": ["StartAddr uint32", "TotalLength uint32", "UsedLength uint32", "ImageFlags uint32",],
    "sec_pack": ["Type uint32", "LoadMap load_map_entry 8", "After uint8",],
  })",
                            "sec_pack");
  EXPECT_EQ(parser.size_of("load_map_entry"), 16u);
  EXPECT_EQ(parser.size(), 4u + 128u + 1u);
  // Element 7 starts at 4 + 7 * 16 = 116 and ImageFlags 12 bytes into it, at 128. The low byte
  // 0xD4 comes first.
  parser.child("LoadMap", 7).set_uint32("ImageFlags", 0xA1B2C3D4u);
  // Element 7 ends at 4 + 128, just before "After".
  const std::vector<uint8_t>& bytes = parser.buffer();
  EXPECT_EQ(bytes[128], 0xD4);
  EXPECT_EQ(bytes[131], 0xA1);
}

// Joined without a separator, "ab" + "c" and "a" + "bc" would be the same key, and one definition
// would hide the other. With "a" selected, "c" is the single uint32 of "a", not the three bytes of
// "ab", while "ab" itself is still found as a structure.
TEST(StructTemplate, NamesOnlyMeetWithinTheirStructure) {
  qorv::StructParser parser(R"({"ab": ["c uint8 3"], "a": ["bc uint16 5", "c uint32"]})", "a");
  EXPECT_EQ(parser.size_of("ab"), 3u);
  EXPECT_EQ(parser.size(), 14u);
  EXPECT_EQ(parser.size_of("c"), 1u);
}

TEST(StructTemplate, LoadsFromAFile) {
  k270test::TempFolder folder;
  const std::string path = folder / "layout.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the parser opens it.
  std::ofstream(path, std::ios::binary) << "{\"h\": [\"magic uint32\", \"len uint16\"]}\n";
  // The same constructor argument takes either template text or a path.
  qorv::StructParser parser(path, "h");
  EXPECT_EQ(parser.size(), 6u);
}

// "zed" has to be defined first because "alpha" uses it, yet "alpha" is printed first. The parser
// has no structure selected here, so dumping definitions does not need a selection.
TEST(StructTemplate, DefinitionsDumpInNameOrder) {
  qorv::StructParser parser(R"({"zed": ["z uint8 2"], "alpha": ["a int32", "b zed 3 0x10"]})");
  k270test::CaptureCout capture;
  parser.dump_definitions();
  EXPECT_EQ(capture.text(),
            "\n Structure: 'alpha':\n"
            "     a (type: int32, length: 1, offset: 0)\n"
            "     b (type: zed, length: 3, offset: 16)\n"
            "\n Structure: 'zed':\n"
            "     z (type: uint8, length: 2, offset: 0)\n"
            "\n");
}

struct TemplateErrorCase {
  const char* template_text;
  const char* message;  // after the outer prefix
};

// Shows the failing template itself in the test output.
void PrintTo(const TemplateErrorCase& c, std::ostream* out) { *out << c.template_text; }

class StructTemplateErrors : public testing::TestWithParam<TemplateErrorCase> {};

TEST_P(StructTemplateErrors, FailWithMessage) {
  // No structure is named, so an error can come only from the template and not from a selection.
  const std::string what = error_of([&] { qorv::StructParser parser(GetParam().template_text); });
  EXPECT_THAT(what, testing::Eq(thrown(GetParam().message)));
}

// Failures while adding definitions are wrapped once, keeping the inner prefix.
#define WRAPPED(message) " JSON Structure Parser Error: StructParser:N - " message

INSTANTIATE_TEST_SUITE_P(
    Cases, StructTemplateErrors,
    testing::Values(
        TemplateErrorCase{R"({"a": {}})", WRAPPED("Structure definitions are defined as Arrays")},
        TemplateErrorCase{R"({"a": ["x uint8", {}]})", WRAPPED("Structure definitions are defined as Arrays")},
        TemplateErrorCase{R"({"a": "x uint8"})", WRAPPED("Structure definitions are defined as Arrays")},
        TemplateErrorCase{R"({"a": ["x uint8"], "a": ["y uint8"]})", WRAPPED("Name 'a' double defined!")},
        TemplateErrorCase{R"({"a": [1]})", WRAPPED("Expected STRING from One-liner entry ''")},
        TemplateErrorCase{R"({"a": [" "]})", WRAPPED("Name missing from entry!")},
        TemplateErrorCase{R"({"a": ["x"]})", WRAPPED("'type' field missing from 'x'")},
        TemplateErrorCase{R"({"a": ["x uint8", "x uint16"]})", WRAPPED("Name 'a.x' double defined!")},
        TemplateErrorCase{R"({"a": ["x b"], "b": ["y uint8"]})", WRAPPED("Unknown type 'b' for entry 'x'")},
        TemplateErrorCase{R"({"a": ["x UINT8"]})", WRAPPED("Unknown type 'UINT8' for entry 'x'")},
        TemplateErrorCase{R"({"e": [], "a": ["x e"]})", WRAPPED("Unknown type 'e' for entry 'x'")},
        // A structure cannot hold itself: its type is not known until its definition ends.
        TemplateErrorCase{R"({"a": ["x uint8", "y a"]})", WRAPPED("Unknown type 'a' for entry 'y'")},
        TemplateErrorCase{R"({"a": ["x uint8 -2"]})", WRAPPED("Negative count -2 for entry 'x'")},
        TemplateErrorCase{R"({"a": ["x uint8 1 -5"]})", WRAPPED("Negative offset -5 for entry 'x'")},
        TemplateErrorCase{R"({"a": ["x uint8 99999999999"]})",
                          WRAPPED("Number '99999999999' out of range for entry 'x'")},
        TemplateErrorCase{R"({"a": ["x uint32 0x1000000"]})",
                          WRAPPED("Structure 'a' larger than 16777216 bytes at entry 'x'")},
        TemplateErrorCase{R"({"a": ["x uint8 0x400000"], "b": ["y a 5"]})",
                          WRAPPED("Structure 'b' larger than 16777216 bytes at entry 'y'")},
        TemplateErrorCase{R"({"a": ["x uint8 1 0x7fffffff"]})",
                          WRAPPED("Structure 'a' larger than 16777216 bytes at entry 'x'")},
        TemplateErrorCase{R"({"a": [nul]})", "JSON parser error at line 1: Unknown identifier\n'nul]}'\n\n"},
        TemplateErrorCase{"{\"a\": [\"x uint8\"],\n\"b\" [\"y uint8\"}",
                          "JSON parser error at line 2: Mismatch closing brace/bracket\n'}'\n\n"},
        TemplateErrorCase{"/no/such/layout.json", "JSON parser error at line 0: \n''\n\n"}));

// Builds a chain in which each structure holds the one before it. "s0" has only a scalar, so "s64"
// is the first to go past the limit.
TEST(StructTemplateErrors, NestingIsBounded) {
  std::string text = "{\"s0\": [\"v uint8\"]";
  for (int level = 1; level <= 64; ++level) {
    text += ", \"s" + std::to_string(level) + "\": [\"c s" + std::to_string(level - 1) + "\"]";
  }
  text += "}";
  EXPECT_THAT(error_of([&] { qorv::StructParser parser(text); }),
              testing::Eq(thrown(WRAPPED("Structure 's64' nested deeper than 64 levels"))));
  // One level less loads.
  text = text.substr(0, text.rfind(", \"s64\"")) + "}";
  // Each level adds nothing but the previous structure, so even "s63" is one byte long.
  qorv::StructParser parser(text, "s63");
  EXPECT_EQ(parser.size(), 1u);
}

// ---- Field access ------------------------------------------------------

class StructRecord : public testing::Test {
 protected:
  // googletest makes a new fixture for each test, so every test starts with a zeroed record.
  qorv::StructParser record{kRecordTemplate, "rec"};
};

TEST_F(StructRecord, SizeAndZeroedBuffer) {
  // The terms are the fields in template order. Offsets used by later tests follow from them: tag
  // 0, word 4, words 8, wide 16, half 24, name 26, first 34, second 38, pairs 42, and 50 bytes in
  // total.
  EXPECT_EQ(record.size(), 4u + 4 + 8 + 8 + 2 + 8 + 4 + 4 + 8);
  EXPECT_EQ(record.buffer(), std::vector<uint8_t>(record.size(), 0));
  EXPECT_EQ(record.selected(), "rec");
}

TEST_F(StructRecord, WritesAreLittleEndianAndReadBack) {
  record.set_uint8("tag", 0xAB, 3);
  record.set_uint32("word", 0x12345678u);
  record.set_uint32_array("words", {0xCAFEBABEu, 7u});
  const std::vector<uint8_t>& bytes = record.buffer();
  EXPECT_EQ(bytes[3], 0xAB);
  // Bytes 4 to 15 hold "word" and then both elements of "words", which shows the byte order and
  // that the array follows without a gap.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 16),
            (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xBE, 0xBA, 0xFE, 0xCA, 7, 0, 0, 0}));
  EXPECT_EQ(record.get_uint8("tag", 3), 0xAB);
  EXPECT_EQ(record.get_uint32("word"), 0x12345678u);
  EXPECT_EQ(record.get_uint32("words", 1), 7u);
  EXPECT_EQ(record.get_uint32_array("words"), (std::vector<uint32_t>{0xCAFEBABEu, 7u}));
}

TEST_F(StructRecord, ReadsWiderFieldsFromBytes) {
  std::vector<uint8_t> bytes(record.size());
  // Byte i holds i + 1, so a value tells where it was read: "wide" starts at 16 and its lowest
  // byte is 17, or 0x11.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  record.read_buffer(bytes.data(), bytes.size());
  EXPECT_EQ(record.get_uint64("wide"), 0x1817161514131211ull);
  EXPECT_EQ(record.get_uint16("half"), 0x1A19);
  EXPECT_EQ(record.get_bytes("tag"), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A shorter array overwrites the leading elements only. To empty the rest, a caller has to write
// the full count.
TEST_F(StructRecord, ShorterArrayWritesKeepTheRest) {
  record.set_bytes("name", {1, 2, 3, 4, 5, 6, 7, 8});
  record.set_bytes("name", {9, 9});
  EXPECT_EQ(record.get_bytes("name"), (std::vector<uint8_t>{9, 9, 3, 4, 5, 6, 7, 8}));
  record.set_uint32_array("words", {5u, 6u});
  record.set_uint32_array("words", {1u});
  EXPECT_EQ(record.get_uint32_array("words"), (std::vector<uint32_t>{1u, 6u}));
}

TEST_F(StructRecord, StringsFillUpToTheFieldAndStopAtUnprintable) {
  record.set_bytes("name", {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'});
  // Writes the two characters and a NUL, three bytes in all. The old bytes after the NUL stay, but
  // get_string stops before them.
  record.set_string("name", "ab");
  EXPECT_EQ(record.get_bytes("name"), (std::vector<uint8_t>{'a', 'b', 0, 'x', 'x', 'x', 'x', 'x'}));
  EXPECT_EQ(record.get_string("name"), "ab");
  record.set_string("name", "1234567");  // seven characters and the NUL fill eight bytes
  EXPECT_EQ(record.get_string("name"), "1234567");
  record.set_bytes("name", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  EXPECT_EQ(record.get_string("name"), "ABCDEFGH");  // no NUL: at most the field
  // Only four bytes change, and "EFGH" stays behind them. Reading ends at 0x7F, which is not
  // printable, so neither the 'x' nor the older letters appear.
  record.set_bytes("name", {'o', 'k', 0x7F, 'x'});
  EXPECT_EQ(record.get_string("name"), "ok");
}

// The terminating NUL counts toward the field: 99 characters need 100 bytes and fit, while 100
// characters need 101 and are refused.
TEST(StructStrings, NinetyNineCharactersFitAHundredBytes) {
  qorv::StructParser record(R"({"r": ["text uint8 100"]})", "r");
  record.set_string("text", std::string(99, 'q'));
  EXPECT_EQ(record.get_string("text"), std::string(99, 'q'));
  EXPECT_EQ(record.buffer()[99], 0);
  EXPECT_THAT(error_of([&] { record.set_string("text", std::string(100, 'q')); }),
              testing::Eq(thrown("Array size does not match for entry 'text': 100 < 101")));
}

// A call that must fail, with its expected message. The name in "what" becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct AccessErrorCase {
  const char* what;
  std::function<void(qorv::StructParser&)> call;
  const char* message;
};

class StructAccessErrors : public testing::TestWithParam<AccessErrorCase> {};

TEST_P(StructAccessErrors, FailWithMessageAndLeaveBytesUnchanged) {
  qorv::StructParser record(kRecordTemplate, "rec");
  std::vector<uint8_t> bytes(record.size());
  // Fills the 50 bytes with distinct nonzero values, 0x40 to 0x71, so that a write or a clearing
  // done before the error shows in the comparison at the end.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
  record.read_buffer(bytes.data(), bytes.size());
  EXPECT_THAT(error_of([&] { GetParam().call(record); }), testing::Eq(thrown(GetParam().message)));
  EXPECT_EQ(record.buffer(), bytes);
}

// Prints the short name, since a std::function has no readable form.
void PrintTo(const AccessErrorCase& c, std::ostream* out) { *out << c.what; }

// Supplies the suffix of the test name in place of googletest's running number.
std::string PrintAccessCase(const testing::TestParamInfo<AccessErrorCase>& info) { return info.param.what; }

// The cases cover unknown names, wrong types, indexes and lengths. An index equal to the count is
// already out of bounds: "tag" has 4 elements, so 4 fails. A string is measured with its NUL, so
// eight characters report 9 against a field of 8. A failed select must also leave the current
// bytes in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructAccessErrors,
    testing::Values(
        AccessErrorCase{"UnknownField", [](qorv::StructParser& r) { r.get_uint32("missing"); },
                        "Could not find entry 'rec.missing'"},
        AccessErrorCase{"UnknownSize", [](qorv::StructParser& r) { r.size_of("missing"); },
                        "Could not find entry 'rec.missing'"},
        AccessErrorCase{"Uint32OnUint8", [](qorv::StructParser& r) { r.get_uint32("tag"); },
                        "Entry with name tag is not a uint32"},
        AccessErrorCase{"Uint8OnUint32", [](qorv::StructParser& r) { r.set_uint8("word", 1); },
                        "Entry with name word is not a uint8"},
        AccessErrorCase{"StringOnUint32", [](qorv::StructParser& r) { r.set_string("word", "a"); },
                        "Entry with name word is not a uint8"},
        AccessErrorCase{"Uint16OnChild", [](qorv::StructParser& r) { r.get_uint16("first"); },
                        "Entry with name first is not a uint16"},
        AccessErrorCase{"ChildOnScalar", [](qorv::StructParser& r) { r.child("tag"); },
                        "Entry with name tag is not a child"},
        AccessErrorCase{"IndexAtCount", [](qorv::StructParser& r) { r.set_uint8("tag", 1, 4); },
                        "Index 4 out of bounds for entry 'tag'"},
        AccessErrorCase{"NegativeIndex", [](qorv::StructParser& r) { r.set_uint32("words", 1, -1); },
                        "Index -1 out of bounds for entry 'words'"},
        AccessErrorCase{"ChildIndex", [](qorv::StructParser& r) { r.child("pairs", 2); },
                        "Index 2 out of bounds for entry 'pairs'"},
        AccessErrorCase{"LongArray", [](qorv::StructParser& r) { r.set_uint32_array("words", {1, 2, 3}); },
                        "Array size does not match for entry 'words': 2 < 3"},
        AccessErrorCase{"LongBytes", [](qorv::StructParser& r) { r.set_bytes("tag", {1, 2, 3, 4, 5}); },
                        "Array size does not match for entry 'tag': 4 < 5"},
        AccessErrorCase{"LongString", [](qorv::StructParser& r) { r.set_string("name", "12345678"); },
                        "Array size does not match for entry 'name': 8 < 9"},
        AccessErrorCase{"UnknownStructure", [](qorv::StructParser& r) { r.select("nope"); },
                        "Structure 'nope' does not exist"},
        AccessErrorCase{"ShortBuffer",
                        [](qorv::StructParser& r) {
                          // Three bytes against the 50 of "rec". The length is checked before
                          // anything is copied, so the old content has to survive.
                          const uint8_t three[3] = {};
                          r.read_buffer(three, 3);
                        },
                        "Input buffer not large enough for this memory map (3 < 50)"}),
    PrintAccessCase);

TEST(StructRead, ReadsExactlyTheStructureFromAStream) {
  qorv::StructParser record(kRecordTemplate);
  std::istringstream in(std::string("\x01\x02\x03\x04") + std::string(50, 'z'));
  // read() selects the structure itself, so the parser can be created without one. It takes 4
  // bytes and leaves the stream at the next one, which lets records be read one after another.
  record.read(in, "pair");
  EXPECT_EQ(record.selected(), "pair");
  EXPECT_EQ(record.get_uint16("hi"), 0x0403);
  EXPECT_EQ(in.tellg(), 4);
}

TEST(StructRead, ShortStreamReportsEndOfFile) {
  qorv::StructParser record(kRecordTemplate);
  std::istringstream in("\x05\x06\x07");
  EXPECT_THAT(error_of([&] { record.read(in, "pair"); }),
              testing::Eq(thrown("Failed reading 'pair' (4) - Reached EOF")));
  // The three bytes that arrived are kept and the missing one is zero. After a failed read the
  // buffer therefore holds partial data, and the exception is the sign of it.
  EXPECT_EQ(record.buffer(), (std::vector<uint8_t>{5, 6, 7, 0}));
}

// size() is that of the structure, while buffer() can be longer: here 4 against 7. Code that needs
// just the record must cut the buffer to size().
TEST(StructRead, LongerBufferIsKeptWhole) {
  qorv::StructParser record(kRecordTemplate, "pair");
  const std::vector<uint8_t> bytes = {1, 0, 2, 0, 9, 9, 9};
  record.read_buffer(bytes.data(), bytes.size());
  EXPECT_EQ(record.size(), 4u);
  EXPECT_EQ(record.buffer(), bytes);
  EXPECT_EQ(record.get_uint16("hi"), 2);
  // A null pointer or a length of 0 is ignored without an error, although 0 is less than the 4
  // bytes needed.
  record.read_buffer(nullptr, 10);  // nothing happens
  record.read_buffer(bytes.data(), 0);
  EXPECT_EQ(record.buffer(), bytes);
  // Clearing also brings the buffer back to the structure's size, so the three extra bytes go.
  record.clear();
  EXPECT_EQ(record.buffer(), std::vector<uint8_t>(4, 0));
}

// ---- Child views -------------------------------------------------------

const char* const kViewTemplate = R"({
  "entry": ["addr uint32", "flags uint8"],
  "table": ["head uint8", "a entry", "b entry", "list entry 3"],
  "outer": ["t table 2"],
})";

// Reads a word from the raw bytes without the parser, as an independent check. The top byte is
// cast before the shift, because it would otherwise be shifted as an int, and values from 0x80 up
// do not fit below the sign bit.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(StructViews, ReadAndWriteTheParentsBytes) {
  qorv::StructParser table(kViewTemplate, "table");
  qorv::StructParser& third = table.child("list", 2);
  EXPECT_EQ(third.selected(), "entry");
  EXPECT_EQ(third.size(), 5u);
  third.set_uint32("addr", 0x11223344u);
  // One byte of "head", five each for "a" and "b", and two list elements of five bytes put the
  // third element at 21.
  EXPECT_EQ(le32(table.buffer(), 1 + 5 + 5 + 10), 0x11223344u);

  std::vector<uint8_t> bytes(table.size(), 0xEE);
  table.read_buffer(bytes.data(), bytes.size());
  // The view was obtained before the parent loaded new bytes and still sees them, so it refers to
  // the parent's storage and not to a copy.
  EXPECT_EQ(third.get_uint32("addr"), 0xEEEEEEEEu);
  // Asking again returns the same object, so a reference held by the caller stays the current
  // view.
  EXPECT_EQ(&table.child("list", 2), &third);
}

// "a" and "b" have the same type and the same index, so views must be told apart by field. If they
// shared one, the second request would move the first reference to the other field.
TEST(StructViews, EachFieldHasItsOwnView) {
  qorv::StructParser table(kViewTemplate, "table");
  qorv::StructParser& a = table.child("a", 0);
  qorv::StructParser& b = table.child("b", 0);
  ASSERT_NE(&a, &b);
  a.set_uint32("addr", 1);
  b.set_uint32("addr", 2);
  EXPECT_EQ(a.get_uint32("addr"), 1u);
  EXPECT_EQ(b.get_uint32("addr"), 2u);
  EXPECT_EQ(le32(table.buffer(), 1), 1u);
  EXPECT_EQ(le32(table.buffer(), 6), 2u);
}

TEST(StructViews, NestedViewsReachTheRootBytes) {
  qorv::StructParser outer(kViewTemplate, "outer");
  EXPECT_EQ(outer.size(), 52u);
  outer.child("t", 1).child("list", 0).set_uint8("flags", 0x55);
  // Element 1 of "t" starts at 26, "list" 11 bytes into it and "flags" 4 bytes into the entry, so
  // the write lands at 41 of the outermost buffer.
  EXPECT_EQ(outer.buffer()[26 + 11 + 4], 0x55);
  EXPECT_EQ(outer.child("t", 1).child("list", 0).get_uint8("flags"), 0x55);
  // The same path under element 0 must be unaffected, which shows that nested views do not share
  // state between elements.
  EXPECT_EQ(outer.child("t", 0).child("list", 0).get_uint8("flags"), 0);
}

TEST(StructViews, BufferDetachesTheView) {
  qorv::StructParser table(kViewTemplate, "table");
  qorv::StructParser& a = table.child("a");
  a.set_uint32("addr", 0xAAAAAAAAu);
  // Calling buffer() on a view gives it its own copy of its five bytes and cuts the link to the
  // parent. The write that follows changes this copy, and the parent keeps 0xAAAAAAAA.
  const std::vector<uint8_t> own = a.buffer();
  EXPECT_EQ(own, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0}));
  a.set_uint32("addr", 0xBBBBBBBBu);
  EXPECT_EQ(le32(table.buffer(), 1), 0xAAAAAAAAu);
  EXPECT_EQ(a.get_uint32("addr"), 0xBBBBBBBBu);
  // Asking the parent again points the view back at the parent's bytes.
  EXPECT_EQ(table.child("a").get_uint32("addr"), 0xAAAAAAAAu);
}

TEST(StructViews, ParentSelectionDetachesViewsWithTheirBytes) {
  qorv::StructParser table(kViewTemplate, "table");
  qorv::StructParser& a = table.child("a");
  a.set_uint32("addr", 7);
  // The parent gets a new zeroed buffer of 5 bytes. The view keeps the old value and from here on
  // has its own bytes, so the reference stays usable but no longer writes into the table.
  table.select("entry");
  EXPECT_EQ(a.get_uint32("addr"), 7u);
  a.set_uint32("addr", 9);
  EXPECT_EQ(table.get_uint32("addr"), 0u);
  EXPECT_EQ(table.buffer(), std::vector<uint8_t>(5, 0));
}

TEST(StructViews, CopiesOwnTheirBytes) {
  qorv::StructParser table(kViewTemplate, "table");
  table.child("b").set_uint32("addr", 5);
  // A copy must not keep views that point at the original's bytes; otherwise the write of 6 below
  // would change "table".
  qorv::StructParser copy(table);
  EXPECT_EQ(copy.selected(), "table");
  EXPECT_EQ(copy.child("b").get_uint32("addr"), 5u);
  copy.child("b").set_uint32("addr", 6);
  EXPECT_EQ(table.child("b").get_uint32("addr"), 5u);

  // Copying a view yields an independent parser with just the bytes of the entry, 5 of them, and
  // not the whole table.
  qorv::StructParser of_view(table.child("b"));
  EXPECT_EQ(of_view.buffer(), (std::vector<uint8_t>{5, 0, 0, 0, 0}));
  of_view.set_uint32("addr", 8);
  EXPECT_EQ(table.child("b").get_uint32("addr"), 5u);
}

// ---- Dumps -------------------------------------------------------------

TEST(StructDump, ValuesInHexByTypeWidth) {
  qorv::StructParser record(R"({"e": ["v uint16 2"], "d": ["b uint8 17", "q uint64", "s int8", "k e 2"]})", "d");
  std::vector<uint8_t> bytes(record.size());
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  record.read_buffer(bytes.data(), bytes.size());
  k270test::CaptureCout capture;
  record.dump();
  EXPECT_EQ(capture.text(),
            " Map 'd' (34)\n"
            "b (type: uint8, size: 17, offset: 0)\n"
            "  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
            "  10 \n"
            "q (type: uint64, size: 1, offset: 17)\n"
            "  1817161514131211 \n"
            "s (type: int8, size: 1, offset: 25)\n"
            "  19 \n"
            "k[0]\n"
            " Map 'e' (34)\n"
            "  v (type: uint16, size: 2, offset: 0)\n"
            "    1B1A 1D1C \n"
            "k[1]\n"
            " Map 'e' (34)\n"
            "  v (type: uint16, size: 2, offset: 0)\n"
            "    1F1E 2120 \n");
}

// Creating a parser without a selection is allowed; dumping values then throws, as there is no
// structure to print.
TEST(StructDump, NeedsASelection) {
  qorv::StructParser record(kViewTemplate);
  EXPECT_THAT(error_of([&] { record.dump(); }), testing::Eq(thrown("No structure have been defined yet...")));
}

}  // namespace
