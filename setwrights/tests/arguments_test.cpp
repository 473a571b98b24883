// The key map: command-line pairs over the configuration file's section
// "general", and the carrier lock rule.
#include "Arguments.h"

#include "recording_log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using setwrights::KeyMap;

// Runs MergeArguments on arguments that are already in lower case, with the temporary folder as
// the place where configuration files are looked up.
class MergeTest : public ::testing::Test {
 protected:
  // Joining an empty name makes the path end in a separator, so a file name can be appended
  // directly.
  std::string folder() const { return (folder_.path() / "").string(); }
  void write_config(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  KeyMap merge(const std::vector<std::string>& lowered) {
    return setwrights::MergeArguments(lowered, folder(), report_);
  }

  k270test::TempFolder folder_;
  // Declared before report_, which is built on it; members are constructed in this order.
  setwrights_test::RecordingLog log_;
  setwrights::Report report_{log_};
};

TEST_F(MergeTest, PairsSplitAtTheirFirstEqualsAndLaterPairsWin) {
  // "stray" has no equals sign and is dropped, "rtsattable=a=b.ini" keeps its second one in the
  // value, and sarmode 5 replaces 3.
  EXPECT_EQ(merge({"sarmode=3", "nmeacom=on", "stray", "rtsattable=a=b.ini", "sarmode=5"}),
            (KeyMap{{"sarmode", "5"}, {"nmeacom", "on"}, {"rtsattable", "a=b.ini"}}));
}

TEST_F(MergeTest, CommandLineWinsOverTheFileAndTheFilesFirstValueWins) {
  // SarMode and sarmode are one key here, so 1 stays and 2 is ignored. Carrierid 12 gives way to
  // 44, ON is lowered, and gnns is outside the section.
  write_config("setwrights.ini", "[general]\nSarMode=1\nsarmode=2\nCarrierId=12\nNmeaCom=ON\n[other]\ngnns=on\n");
  EXPECT_EQ(merge({"carrierid=44", "configfile=setwrights.ini"}),
            (KeyMap{{"sarmode", "1"}, {"carrierid", "44"}, {"nmeacom", "on"}}));
}

TEST_F(MergeTest, OnlyAKeyNamingConfigfileTakesTheFile) {
  write_config("setwrights.ini", "[general]\nsarmode=1\n");
  // A SAR table in a folder called configfiles is a value, not the configuration file.
  EXPECT_EQ(merge({"bodysattable=c:\\configfiles\\x.ini", "myconfigfile=setwrights.ini"}),
            (KeyMap{{"bodysattable", "c:\\configfiles\\x.ini"}, {"sarmode", "1"}}));
}

TEST_F(MergeTest, OnlyTheFirstConfigfileArgumentIsTakenAndAlwaysDropped) {
  write_config("second.ini", "[general]\nsarmode=1\n");
  // The bare "configfile" counts as the first one although it names no file. The second then stays
  // as an ordinary pair and its file is not read, so sarmode is missing.
  EXPECT_EQ(merge({"configfile", "configfile=second.ini"}), (KeyMap{{"configfile", "second.ini"}}));
}

TEST_F(MergeTest, MissingFileOrSectionAddsNothingAndRefusesNothing) {
  write_config("nosection.ini", "[other]\nsarmode=1\n");
  EXPECT_EQ(merge({"configfile=absent.ini", "gnns=on"}), (KeyMap{{"gnns", "on"}}));
  EXPECT_EQ(merge({"configfile=nosection.ini"}), KeyMap{});
  EXPECT_TRUE(report_.refusals().empty());
}

TEST_F(MergeTest, ASectionLongerThanTheBufferIsRefusedWhole) {
  std::string text = "[general]\nsarmode=1\n";
  while (text.size() < setwrights::kConfigSectionBytes + 100) text += "padding=" + std::string(60, 'x') + "\n";
  write_config("long.ini", text);
  // Even sarmode, at the very start of the section, is not taken: a cut section adds nothing.
  EXPECT_EQ(merge({"configfile=long.ini", "gnns=on"}), (KeyMap{{"gnns", "on"}}));
  ASSERT_EQ(report_.refusals().size(), 1u);
  EXPECT_NE(report_.refusals()[0].find("longer than 4096 bytes"), std::string::npos);
  EXPECT_TRUE(log_.has(0, "longer than 4096 bytes"));
}

TEST_F(MergeTest, ASectionThatJustFitsIsRead) {
  // 4096 bytes with every NUL: "sarmode=1\0" (10) + n padding entries + the closing NUL.
  std::string text = "[general]\nsarmode=1\n";
  size_t bytes = 10 + 1;
  const std::string padding = "p=" + std::string(97, 'x');  // 100 bytes with its NUL
  while (bytes + 100 <= setwrights::kConfigSectionBytes) {
    text += padding + "\n";
    bytes += 100;
  }
  // The loop adds 40 paddings to the first 11 bytes, giving 4011. The last entry is "q=", 82
  // letters and a NUL, 85 bytes, which makes exactly 4096.
  text += "q=" + std::string(setwrights::kConfigSectionBytes - bytes - 3, 'y') + "\n";
  write_config("full.ini", text);
  EXPECT_EQ(merge({"configfile=full.ini"}).at("sarmode"), "1");
  EXPECT_TRUE(report_.refusals().empty());
}

TEST_F(MergeTest, CarrierLockRule) {
  struct Case {
    std::vector<std::string> arguments;
    KeyMap keys;
  };
  // With "on" the companion's number moves into switchlock and carrierlock disappears; without a
  // companion it becomes 101. A number given directly, such as 123, also becomes 101. With "off",
  // or without switchlock, both keys stay as given.
  const Case cases[] = {
      {{"switchlock=on", "carrierlock=311"}, {{"switchlock", "311"}}},
      {{"switchlock=on"}, {{"switchlock", "101"}}},
      {{"switchlock=123"}, {{"switchlock", "101"}}},
      {{"switchlock=off", "carrierlock=311"}, {{"switchlock", "off"}, {"carrierlock", "311"}}},
      {{"carrierlock=311"}, {{"carrierlock", "311"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge(c.arguments), c.keys) << c.arguments[0];
}

}  // namespace
