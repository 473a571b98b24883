/*
 * Feeds hand-built error reports to target_error_lines and compares the resulting lines. The
 * helper report lays out entries and appended texts as the decoder expects them, and a table of
 * cases checks one exact line each. Separate tests cover skipped entries, kept indices, long text,
 * the notice that ends the list and a short payload.
 */
#include "protocol/target_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fields stand in wire order, 16 bits each.
struct Entry {
  uint16_t module, line, kind, value;
};

// Starts from 64 zero bytes, the room for eight entries, so unused ones are skipped by the decoder
// and more than eight must not be passed. The texts begin right behind, which is why text entries
// use the value 64.
std::vector<uint8_t> report(const std::vector<Entry>& entries, const std::string& texts = "") {
  std::vector<uint8_t> payload(64, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint16_t fields[4] = {entries[i].module, entries[i].line, entries[i].kind, entries[i].value};
    for (int f = 0; f < 4; ++f) {
      // Low byte first: a value of 500 is stored as F4 01.
      payload[i * 8 + f * 2] = static_cast<uint8_t>(fields[f]);
      payload[i * 8 + f * 2 + 1] = static_cast<uint8_t>(fields[f] >> 8);
    }
  }
  payload.insert(payload.end(), texts.begin(), texts.end());
  return payload;
}

struct Case {
  const char* name;
  Entry entry;
  const char* line;
};

// The "last" and "beyond" pairs hold both ends of the message tables: 39 and 40 for kind 0, 87 and
// 88 for kind 1.
const Case kCases[] = {
    {"table_a", {28, 120, 0, 15}, "Target error[0]: 'Invalid write address.'  Line: 120  File: flash_drv"},
    {"table_a_last", {2, 7, 0, 39},
     "Target error[0]: 'There is not room for all the sec packs in the reserved area.'  Line: 7  File: ebl"},
    {"table_a_beyond", {2, 7, 0, 40}, "Target error[0]: '(Index out of range)'  Line: 7  File: ebl"},
    {"table_b_package_name", {3, 9, 1, 4},
     "Target error[0]: 'Handling package type: ReqFlashWriteBlock failed.'  Line: 9  File: prot"},
    {"table_b_storage", {32, 1, 1, 80}, "Target error[0]: 'storage_write'  Line: 1  File: storage_nor"},
    {"table_b_last", {32, 1, 1, 87}, "Target error[0]: 'Error updating VRL.'  Line: 1  File: storage_nor"},
    {"table_b_beyond", {32, 1, 1, 88}, "Target error[0]: '(Index out of range)'  Line: 1  File: storage_nor"},
    {"module_beyond", {39, 1, 0, 1}, "Target error[0]: 'Security failure.'  Line: 1  File: (Index out of range)"},
    {"text", {17, 55, 2, 64}, "Target error[0]: 'flash busy'  Line: 55  File: main_app"},
    {"text_offset_outside", {17, 55, 2, 500}, "Target error[0]: '(Index out of range)'  Line: 55  File: main_app"},
};

class TargetErrorLine : public ::testing::TestWithParam<Case> {};

TEST_P(TargetErrorLine, NamesTextLineAndModule) {
  // The terminator is added explicitly, since it would otherwise not be part of the string. With
  // it the payload is 75 bytes, so offset 500 lies outside.
  const std::vector<uint8_t> payload = report({GetParam().entry}, std::string("flash busy") + '\0');
  const auto lines = target_error_lines(payload.data(), static_cast<uint32_t>(payload.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Entries, TargetErrorLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TargetError, EmptyEntriesReportNothing) {
  // Covers value 0 for each known kind, and kind 3, which is skipped in spite of its value 9.
  const std::vector<uint8_t> payload =
      report({{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {1, 1, 3, 9}, {0, 0, 0, 0}});
  EXPECT_TRUE(target_error_lines(payload.data(), static_cast<uint32_t>(payload.size())).empty());
}

TEST(TargetError, EntriesKeepTheirIndex) {
  const std::vector<uint8_t> payload = report({{0, 0, 0, 0}, {0, 0, 0, 0}, {4, 3, 0, 14}});
  const auto lines = target_error_lines(payload.data(), static_cast<uint32_t>(payload.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Target error[2]: 'Erase error'  Line: 3  File: usart0");
}

TEST(TargetError, LongTextIsCutAndUnterminatedTextStopsAtTheEnd) {
  // No terminator follows the 800 characters, so only the payload length ends the text.
  const std::vector<uint8_t> payload = report({{17, 1, 2, 64}}, std::string(800, 'x'));
  const auto lines = target_error_lines(payload.data(), static_cast<uint32_t>(payload.size()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("'" + std::string(497, 'x') + "...'"), std::string::npos);
  // A run of 498 would mean that the cut left no room for the dots.
  EXPECT_EQ(lines[0].find(std::string(498, 'x')), std::string::npos);
}

TEST(TargetError, OneNandEraseNoticeReplacesTheRest) {
  const std::vector<uint8_t> payload =
      report({{35, 1, 2, 64}, {2, 7, 0, 14}}, std::string("Flash erased. Done") + '\0');
  const auto lines = target_error_lines(payload.data(), static_cast<uint32_t>(payload.size()));
  // The second entry would give a line of its own, so a single line shows that the notice ended
  // the loop.
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match just there, which makes this a "starts with"
  // test.
  EXPECT_EQ(lines[0].rfind("\n\nPLEASE NOTE: The OneNand chip is now erased.\n", 0), 0u);
}

TEST(TargetError, ShortPayloadReadsOnlyWholeEntries) {
  const std::vector<uint8_t> payload = report({{2, 7, 0, 14}, {2, 8, 0, 15}});
  // The buffer holds both entries, but the length of 12 ends inside the second one, which would
  // need 16.
  const auto lines = target_error_lines(payload.data(), 12);
  ASSERT_EQ(lines.size(), 1u);
}

}  // namespace
