// The texts the update run shows: package versions from "packageInfo.ini"
// and the module's identity, cut between double quotes.
#include "DialogInfo.h"

#include "DialogIds.h"
#include "staging_rig.h"

#include <gtest/gtest.h>

namespace {

using firmhand_test::StagingRig;

// Checks how quoted replies are cut and which window texts follow from them. BetweenQuotes is
// tried on a table of replies: the cut runs from the first quote to the last, so inner quotes
// stay, and fewer than two quotes give an empty text. The other tests let a StagingRig record
// window updates, log and module commands.
TEST(DialogInfo, FieldsBetweenQuotes) {
  const struct {
    const char* reply;
    bool keep;
    const char* field;
  } cases[] = {
      {"\r\n+GMR: \"18500.5001.00.01.27.16\"\r\n\r\nOK\r\n", false, "18500.5001.00.01.27.16"},
      {"\r\n\"K270\" \"LTE\"\r\nOK\r\n", true, "\"K270\" \"LTE\""},
      {"\r\n\"K270\" \"LTE\"\r\nOK\r\n", false, "K270\" \"LTE"},
      {"\r\n\"\"\r\n", false, ""},
      {"\r\n\"\"\r\n", true, "\"\""},
      {"\r\n\"only one\r\n", false, ""},
      {"\r\nOK\r\n", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BetweenQuotes(c.reply, c.keep), c.field) << c.reply;
}

TEST(DialogInfo, PackageVersionsComeFromTheIniFileWhenItIsThere) {
  StagingRig rig;
  DialogTexts texts;
  ReadPackageInfoIni(rig.root_.path().string(), rig.log_, rig.view_, texts);
  // Without the file nothing is shown, so the updates compared below come from the second read
  // alone.
  EXPECT_TRUE(rig.view_.updates().empty());
  std::ofstream(rig.root_ / "packageInfo.ini") << "[Generic]\r\nFWversion=18500.5001.00.01.27.16\r\nNVMVersion=1.4\r\n";
  ReadPackageInfoIni(rig.root_.path().string(), rig.log_, rig.view_, texts);
  EXPECT_EQ(rig.view_.updates(), (std::vector<std::string>{"text 1017 18500.5001.00.01.27.16", "text 1010 NVMflsVer: 1.4"}));
  EXPECT_NE(rig.log_text().find("Getconfig ,FWversion=18500.5001.00.01.27.16"), std::string::npos);
}

TEST(DialogInfo, ModuleIdentityKeepsTheQuotesOfTheModuleIdOnly) {
  StagingRig rig;
  // The replies are set before the read, which sends the commands through the simulated module.
  rig.module_.set_reply("ATi8\r\n", "\r\n\"18500.5001.00.01.27.16\"\r\n\r\nOK\r\n");
  rig.module_.set_reply("ATi7\r\n", "\r\n\"K270 LTE\"\r\n\r\nOK\r\n");
  rig.module_.set_reply("AT+CGSN?\r\n", "\r\n+CGSN: \"356938035643809\"\r\n\r\nOK\r\n");
  DialogTexts texts;
  ReadModuleInfoByMbim(ToolChannel, rig.log_, rig.view_, texts);
  EXPECT_EQ(rig.view_.updates(), (std::vector<std::string>{"text 1014 \"K270 LTE\"", "text 1015 18500.5001.00.01.27.16",
                                                           "text 1016 356938035643809"}));
  // The commands go out in another order than the texts: ATi7 is sent second, yet its answer fills
  // the first text, 1014.
  EXPECT_EQ(rig.module_.commands(), (std::vector<std::string>{"ATi8\r\n", "ATi7\r\n", "AT+CGSN?\r\n"}));
}

TEST(DialogInfo, WithoutAChannelTheFieldsAreShownEmpty) {
  StagingRig rig;
  // With no server installed no reply arrives, and the three fields are still written, each with
  // an empty value.
  sim::install_mbn_server(nullptr);
  DialogTexts texts;
  ReadModuleInfoByMbim(ToolChannel, rig.log_, rig.view_, texts);
  EXPECT_EQ(rig.view_.updates(), (std::vector<std::string>{"text 1014 ", "text 1015 ", "text 1016 "}));
}

}  // namespace
