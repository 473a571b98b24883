/*
 * Checks the parser object that turns raw reply buffers and short texts into usable pieces. Each
 * test gets its own instance from make_parser, whose smart pointer gives it back when the test
 * ends, so no state passes between tests. Most checks are tables: a struct holds input and
 * expected result, and one parameterized body runs once per row. The buffer-copying cases are
 * built in every configuration, the other helpers only where K270_TOOLS_FOR_SETWRIGHTS is not
 * defined.
 */
#include "tools/IGlobalTools.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>

namespace {

// Gives the object back through Release instead of delete. unique_ptr does not call the deleter
// for a null pointer.
struct ParserDeleter {
  void operator()(IGlobalTools::IAtParser* parser) const { parser->Release(); }
};
std::unique_ptr<IGlobalTools::IAtParser, ParserDeleter> make_parser() {
  void* object = nullptr;
  EXPECT_TRUE(GetToolObject(IID_IAtParser, &object));
  // The cast from void pointer is right only while GetToolObject stores exactly an IAtParser
  // pointer for this id.
  return std::unique_ptr<IGlobalTools::IAtParser, ParserDeleter>(static_cast<IGlobalTools::IAtParser*>(object));
}

struct CopyCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string buffer;
  std::string expected;
};

// Puts a four-byte count, lowest byte first on any host, before the data: counted(6, ...) starts
// with the bytes 06 00 00 00.
std::string counted(uint32_t count, const std::string& rest) {
  std::string word(4, '\0');
  for (int i = 0; i < 4; ++i) word[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  return word + rest;
}

class CopyResponseCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyResponseCases, AppendsTheRightBytes) {
  auto parser = make_parser();
  // The text already in out must survive, which shows that CopyResponse appends.
  std::string out = "kept:";
  parser->CopyResponse(GetParam().buffer.data(), static_cast<uint32_t>(GetParam().buffer.size()), out);
  EXPECT_EQ(out, "kept:" + GetParam().expected);
}

// A count that fits the bytes after the word is obeyed and the word dropped; otherwise the buffer
// is kept whole. Read as a count, the first four bytes of the plain reply give 0x4B4F0A0D, far
// more than the two bytes that follow.
INSTANTIATE_TEST_SUITE_P(
    LengthWord, CopyResponseCases,
    ::testing::Values(CopyCase{"PlainReplyIsWhole", "\r\nOK\r\n", "\r\nOK\r\n"},
                      CopyCase{"CountedReplyLosesItsWord", counted(6, "\r\nOK\r\n"), "\r\nOK\r\n"},
                      CopyCase{"CountSmallerThanDataCutsIt", counted(2, "\r\nOK\r\n"), "\r\n"},
                      CopyCase{"CountEqualToLengthIsWhole", counted(8, "abcd"), counted(8, "abcd")},
                      // A count one past the bytes after the word must not read past the buffer.
                      CopyCase{"CountBeyondDataIsWhole", counted(5, "abcd"), counted(5, "abcd")},
                      CopyCase{"ShortBufferIsWhole", "OK\r", "OK\r"},
                      CopyCase{"ZeroCountGivesNothing", counted(0, "abcd"), ""}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

#ifndef K270_TOOLS_FOR_SETWRIGHTS

struct HexCase {
  const char* text;
  const char* decimal;
};
class HexToDecCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToDecCases, Converts) { EXPECT_EQ(make_parser()->HexToDec(GetParam().text), GetParam().decimal); }

// The result is a signed 32-bit number: 0xFFFFFFFF gives -1, and 0x100000001 keeps its low 32
// bits, 1. Without the prefix the result is 0, and G counts as one past F, 16.
INSTANTIATE_TEST_SUITE_P(Texts, HexToDecCases,
                         ::testing::Values(HexCase{"0x1a", "26"}, HexCase{"0X1A", "26"}, HexCase{"1A", "0"},
                                           HexCase{"0x", "0"}, HexCase{"0xFFFFFFFF", "-1"},
                                           HexCase{"0x100000001", "1"}, HexCase{"0xG", "16"}, HexCase{"", "0"}));

TEST(Parser, KeepAndRemoveCharacters) {
  auto parser = make_parser();
  EXPECT_EQ(parser->KeepChars("+XSARTBL: 1,2\r\n", "0123456789,"), "1,2");
  EXPECT_EQ(parser->RemoveChars("\r\nOK\r\n", "\r\n"), "OK");
}

struct SplitCase {
  const char* text;
  const char* separator;
  std::list<std::string> pieces;
};
class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, AppendsPieces) {
  std::list<std::string> pieces = {"before"};
  make_parser()->Split(GetParam().text, GetParam().separator, pieces);
  std::list<std::string> expected = GetParam().pieces;
  expected.push_front("before");
  EXPECT_EQ(pieces, expected);
}

// An empty piece between separators is kept, but a separator at the end adds none.
INSTANTIATE_TEST_SUITE_P(Texts, SplitCases,
                         ::testing::Values(SplitCase{"a,,b,", ",", {"a", "", "b"}}, SplitCase{"", ",", {}},
                                           SplitCase{"abc", ",", {"abc"}},
                                           // Only the separator's first character is skipped.
                                           SplitCase{"a;;b", ";;", {"a", ";b"}},
                                           SplitCase{"abc", "", {"abc"}}));

struct BetweenCase {
  const char* text;
  const char* begin;
  const char* end;
  const char* field;
};
class GetBetweenCases : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(GetBetweenCases, CutsTheField) {
  EXPECT_EQ(make_parser()->GetBetween(GetParam().text, GetParam().begin, GetParam().end), GetParam().field);
}

// In "abcd" with the markers "abc" and "bc", the end marker is found at 1, before the field's
// start at 3, so the field is empty. A missing marker also gives an empty field.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetBetweenCases,
    ::testing::Values(BetweenCase{"\r\n+CGMR: 1.2.3\r\n\r\nOK\r\n", "+CGMR: ", "\r\n", "1.2.3"},
                      // A reply whose data merely contains the letters OK.
                      BetweenCase{"\r\n+COPS: 0,0,\"OKTEL\"\r\n\r\nOK\r\n", "0,0,\"", "\"\r\n", "OKTEL"},
                      // The end marker is searched from the begin marker's start.
                      BetweenCase{"say \"hi\"", "\"", "\"", ""},
                      // An echoed command comes before the field.
                      BetweenCase{"at+cgmr\r\r\n+CGMR: 9\r\n\r\nOK\r\n", "+CGMR: ", "\r\n", "9"},
                      BetweenCase{"abcd", "abc", "bc", ""}, BetweenCase{"abcd", "x", "d", ""},
                      BetweenCase{"abcd", "a", "x", ""}, BetweenCase{"<>", "<", ">", ""}));

#endif

}  // namespace
