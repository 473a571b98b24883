// The version decisions: the installed versions read from the module, cut
// and compared with what the host is about to flash; the package compares.
#include "exports_fixture.h"

namespace {

using oem_test::Settings;

// Expected commands are compared byte for byte with what the module received, so the leading space
// and the line ending belong to the text.
const char* const kFirmwareQuery = " AT+GTMCFWVER?\r\n";
const char* const kFallbackQuery = "ati8\r\n";
const char* const kPackQuery = "AT+GTCUSTPACKVER?\r\n";

// One row: settings applied to the module before the call, the two versions the host offers, the
// expected result and the exact command sequence.
struct FlashCase {
  const char* name;
  Settings settings;
  const char* new_image;
  const char* new_nvm;
  FlashCurrentCarrierResult expected;
  std::vector<std::string> commands;
};
// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const FlashCase& row, std::ostream* out) { *out << row.name; }


const FlashCase kFlashCases[] = {
    {"both equal after cutting",
     {{"carrier.fwver", "18500.5001.00.01.27.16"}, {"carrier.custpack", "18500.5001.00.01.27.16"}},
     "99999.1111.00.01.27.16",
     "01.16",
     {1, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"five parts keep the last three; letter case does not count",
     {{"carrier.fwver", "a1.b2.c3.d4.e5"}, {"carrier.custpack", "x.y.z"}},
     "q.r.C3.D4.E5",
     "X.Y.Z",
     {1, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"image differs",
     {{"carrier.fwver", "1.2.3.4.5"}, {"carrier.custpack", "x.y.z"}},
     "1.2.3.4.6",
     "x.y.z",
     {1, 1, 0},
     {kFirmwareQuery, kPackQuery}},
    {"six pack parts compare the fourth and the sixth",
     {{"carrier.fwver", "1.2.3"}, {"carrier.custpack", "a.b.c.D.e.F.g"}},
     "9.9.3",
     "d.f",
     {1, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"pack differs",
     {{"carrier.fwver", "1.2.3"}, {"carrier.custpack", "a.b.c.d.e.f"}},
     "9.9.3",
     "d.e",
     {1, 0, 1},
     {kFirmwareQuery, kPackQuery}},
    {"firmware reply without OK falls back to ati8 and keeps from the fourth part",
     {{"carrier.reply.AT+GTMCFWVER", "\r\n+GTMCFWVER: BUSY\r\n"},
      {"carrier.ati8", "K270 \"a.b.c.D.E.F\""},
      {"carrier.custpack", "x.y.z"}},
     "1.2.3.d.e.f",
     "x.y.z",
     {1, 0, 0},
     {kFirmwareQuery, kFallbackQuery, kPackQuery}},
    {"fallback that fails leaves no image version",
     {{"carrier.reply.AT+GTMCFWVER", "\r\nERROR\r\n"},
      {"carrier.fault.ATI8", "failure_status"},
      {"carrier.custpack", "x.y.z"}},
     "1.2.3.4",
     "x.y.z",
     {0, 0, 0},
     {kFirmwareQuery, kFallbackQuery, kPackQuery}},
    {"a failure status leaves the reply empty, so the fallback follows",
     {{"carrier.fault.AT+GTMCFWVER", "failure_status"},
      {"carrier.ati8", "K270 \"18500.5001.00.01.27.16\""},
      {"carrier.custpack", "x.y.z"}},
     "a.b.c.01.27.16",
     "x.y.z",
     {1, 0, 0},
     {kFirmwareQuery, kFallbackQuery, kPackQuery}},
    {"too few firmware parts",
     {{"carrier.fwver", "1.2"}, {"carrier.custpack", "x.y.z"}},
     "1.2",
     "x.y.z",
     {0, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"pack query refused is no version",
     {{"carrier.fwver", "1.2.3"}, {"carrier.reply.AT+GTCUSTPACKVER", "\r\nERROR\r\n"}},
     "1.2.3",
     "ERROR",
     {0, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"pack reply without quotes compares whole",
     {{"carrier.fwver", "1.2.3"}, {"carrier.reply.AT+GTCUSTPACKVER", "\r\nV1\r\n\r\nOK\r\n"}},
     "1.2.3",
     "\r\nV1\r\n\r\nOK\r\n",
     {1, 0, 0},
     {kFirmwareQuery, kPackQuery}},
    {"pack with a failure status",
     {{"carrier.fwver", "1.2.3"}, {"carrier.fault.AT+GTCUSTPACKVER", "failure_status"}},
     "1.2.3",
     "x",
     {0, 0, 0},
     {kFirmwareQuery, kPackQuery}},
};

class FlashCurrentCarrier : public oem_test::ExportsFixture, public ::testing::WithParamInterface<FlashCase> {};

// The settings must be in place before the export runs, because it queries the module during the
// call. Commands and channel release are checked for failing rows too.
TEST_P(FlashCurrentCarrier, DecidesFromTheInstalledVersions) {
  const FlashCase& c = GetParam();
  apply(c.settings);
  const FlashCurrentCarrierResult result = OEM_Check_If_FlashCurrentCarrier(c.new_image, c.new_nvm);
  EXPECT_EQ(result.Result, c.expected.Result);
  EXPECT_EQ(result.FlashModemImage, c.expected.FlashModemImage);
  EXPECT_EQ(result.FlashNVMImage, c.expected.FlashNVMImage);
  EXPECT_EQ(module_.commands(), c.commands);
  expect_channels_released();
}

INSTANTIATE_TEST_SUITE_P(Table, FlashCurrentCarrier, ::testing::ValuesIn(kFlashCases),
                         oem_test::RowName<FlashCase>);

// Here differs is the expected return value: true asks for an update.
struct CompareCase {
  const char* current;
  const char* coming;
  bool differs;
};

TEST(UpdateCurrentPackage, ComparesWithoutTheFirstThreeParts) {
  const CompareCase cases[] = {
      {"1.2.3.4.5", "9.8.7.4.5", false}, {"1.2.3.4.5", "1.2.3.4.6", true}, {"1.2.3.ab", "7.7.7.AB", false},
      {"abc", "ABC", false},             {"abc", "abd", true},             {"1.2.3.4", "1.2.3.4.", true},
      {"", "", false},                   {"1.2", "3.4", true},
  };
  for (const CompareCase& c : cases) {
    // These rows have no names, so a failure prints both texts to identify the pair.
    EXPECT_EQ(OEM_Check_If_UpdateCurrentPackage(c.current, c.coming), c.differs) << c.current << " / " << c.coming;
  }
}

TEST(UpdateCurrentCarrierInPackage, ComparesWholeVersionsAndAnEmptyCurrentAlwaysUpdates) {
  const CompareCase cases[] = {
      {"", "x", true}, {"", "", true}, {"v1.A", "V1.a", false}, {"1", "2", true}, {"1.2.3.4", "9.2.3.4", true},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(OEM_Check_If_UpdateCurrentCarrierInPackage("ignored", c.current, c.coming), c.differs)
        << c.current << " / " << c.coming;
  }
}

}  // namespace
