/*
 * Checks the message texts a host sees: the tables and their formatter in plain and coded form,
 * the error lookup by code, and the reports passed to a host callback. The choice between plain
 * and coded form is global, so the formatting tests set it before they format, and the coded test
 * puts plain back. The report tests register record, compare what it collected in two global
 * lists, and take the callback out again at the end.
 */
#include "core/host_report.h"
#include "core/texts.h"
#include "util_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextFormatTest, PlainFormFillsTheTemplate) {
  text_set_coded(false);
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 51, 40), "Channel number 40 is outside the valid range.");
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 266, 5, 1234), "WIN32 Comport error 5. Line 1234");
  EXPECT_STREQ(text_format(TEXT_TABLE_INFO, 59, "A", "B", "c:\\f.fls"),
               "Start downloading item 'A:B' from file 'c:\\f.fls'.");
  // The template pads to four hex digits, so 0x1 must come out as 0001.
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 71, 0xBEEF, 0x1), "Expected checksum BEEF got 0001");
}

TEST(TextFormatTest, CodedFormCarriesNumbersAndArgumentsOnly) {
  text_set_coded(true);
  // Coded form is table number, entry number, then each format specifier with its formatted
  // argument, joined by bars. The wording itself is left out.
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 51, 40), "0|51|%d|40");
  EXPECT_STREQ(text_format(TEXT_TABLE_INFO, 64, 0x12AB), "2|64|%04X|12AB");
  // An entry without arguments ends after its number, with no trailing bar.
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 299), "0|299");
  text_set_coded(false);
}

TEST(TextFormatTest, EmptyAndUnknownEntriesGiveEmptyTexts) {
  text_set_coded(false);
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 218), "");
  EXPECT_STREQ(text_format(TEXT_TABLE_INFO, 260), "");
  EXPECT_STREQ(text_format(1, 5), "");
  EXPECT_STREQ(text_format(TEXT_TABLE_LAYER, 300), "");
  EXPECT_STREQ(text_raw(TEXT_TABLE_INFO, 89), "Faster CRC");
}

TEST(TextFormatTest, OutputStaysWithin399Characters) {
  text_set_coded(false);
  const std::string huge(1000, 'n');
  const std::string text = text_format(TEXT_TABLE_LAYER, 61, huge.c_str());
  // The cut drops the end, so the template's opening words survive an oversized argument.
  EXPECT_EQ(text.size(), 399u);
  EXPECT_EQ(text.substr(0, 5), "File ");
}

TEST(TextTablesTest, KeepLineBreaksAndSpellingHostsMatchOn) {
  const std::string info54 = text_raw(TEXT_TABLE_INFO, 54);
  const std::string info67 = text_raw(TEXT_TABLE_INFO, 67);
  const std::string info84 = text_raw(TEXT_TABLE_INFO, 84);
  EXPECT_EQ(info54.back(), '\n');
  EXPECT_EQ(info67.back(), '\n');
  EXPECT_EQ(info84.back(), '\n');
  EXPECT_EQ(std::string(text_raw(TEXT_TABLE_INFO, 225)).substr(0, 4), "  \n\n");
  EXPECT_STREQ(text_raw(TEXT_TABLE_LAYER, 96), "Secure channel call-back failed fith code %d");
  EXPECT_STREQ(text_raw(TEXT_TABLE_LAYER, 88), "Cannot set emulation before the Tx,Rx and RxAvail callbacks are set.");
}

TEST(PsiErrorTest, LooksUpByCode) {
  EXPECT_STREQ(psi_error_text(0x2B), "None secure PSI build for secure HW.");
  EXPECT_STREQ(psi_error_text(0x1007), "Read-XOR-write stability test");
  EXPECT_STREQ(psi_error_text(0x1010), "Unknown error code");
  EXPECT_STREQ(psi_error_text(0x2C), "Unknown error code");
  // Formats in whichever form is current, so this relies on plain form being left on by the tests
  // before it.
  EXPECT_STREQ(text_format(TEXT_TABLE_PSI, 0x5), "Invalid EBL length.");
}

std::vector<std::string> g_reports;
std::vector<uint32_t> g_kinds;
void record(uint8_t, uint32_t kind, const char* text) {
  g_kinds.push_back(kind);
  g_reports.emplace_back(text);
}

TEST(HostReportTest, ProgressNeverRepeatsAValue) {
  g_reports.clear();
  host_set_callback(record);
  host_reset_progress(4);
  // Five values give three reports, because the second 5 and the second 7 equal the value just
  // before them.
  for (int value : {0, 5, 5, 7, 7}) host_report_progress(4, value);
  EXPECT_EQ(g_reports, (std::vector<std::string>{"0", "5", "7"}));
  host_set_callback(nullptr);
}

TEST(HostReportTest, AtDataOutsideItsRangeIsAnError) {
  g_reports.clear();
  g_kinds.clear();
  host_set_callback(record);
  const std::vector<uint8_t> reply = {'O', 'K', '\r', '\n'};
  host_report_at_data(2, reply.data(), reply.size());
  host_report_at_data(2, reply.data(), 0);
  const std::vector<uint8_t> flood(kAtDataMax + 1, 'x');
  // One byte over the limit gives the same error text as an empty reply, and the kind stays
  // HOST_AT_DATA, so only the text tells a failure.
  host_report_at_data(2, flood.data(), flood.size());
  EXPECT_EQ(g_reports, (std::vector<std::string>{"OK\r\n", "AT Receive ERROR", "AT Receive ERROR"}));
  EXPECT_EQ(g_kinds, (std::vector<uint32_t>{HOST_AT_DATA, HOST_AT_DATA, HOST_AT_DATA}));
  host_set_callback(nullptr);
  host_report_at_data(2, reply.data(), reply.size());
  EXPECT_EQ(g_reports.size(), 3u) << "no callback, no report";
}

}  // namespace
