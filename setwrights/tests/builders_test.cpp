// Key-to-command builders: one key and its value to the key's command list.
#include "ConfigBuilder.h"

#include "platform/stand_in_root.h"
#include "recording_log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Commands = std::list<std::string>;

// Feeds single key and value pairs to ConfigBuilder. No arguments are merged or lowered here, so
// the tests see what the builder itself makes of a value.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // Registry access of the GNSS switch lands in this test's own folder instead of a shared
    // place.
    platform::set_stand_in_root(folder_.path().string());
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    // The root is process-wide, so it is reset before the folder goes away and the next test
    // begins.
    platform::set_stand_in_root("");
#endif
  }
  // The commands built, empty when no container was made.
  Commands build(const std::string& key, const std::string& value, int* mode = nullptr) {
    auto container = builder_.GetConfigInterface(key, value);
    if (!container) return {};
    // A container that exists must hold at least one command; a key with nothing to send has to
    // give no container at all. Without this check the two would look alike to the callers of
    // build.
    EXPECT_FALSE(container->GetAtList().empty());
    if (mode != nullptr) *mode = container->mode();
    return container->GetAtList();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  k270test::TempFolder folder_;
  setwrights_test::RecordingLog log_;
  setwrights::Report report_{log_};
  // The builder takes the report and this switch, and both take the log, so the declaration order
  // from log_ to builder_ has to stay.
  setwrights::CGnssPortSwitch gnss_{log_};
  setwrights::ConfigBuilder builder_{report_, gnss_};
};

TEST_F(BuilderTest, ModesByExactKey) {
  // The match is exact: another letter case, a trailing blank, the spelling "gnss" and an empty
  // key all fall to 10, the mode for unknown keys.
  const std::pair<const char*, int> cases[] = {
      {"gnns", 0},       {"agps", 1},       {"nmeacom", 2},    {"carrierid", 3}, {"bodysattable", 4},
      {"rtsattable", 5}, {"supl", 6},       {"switchlock", 8}, {"sarmode", 9},   {"gnss", 10},
      {"SarMode", 10},   {"sarmode ", 10},  {"", 10},
  };
  for (const auto& [key, mode] : cases) EXPECT_EQ(builder_.GetConfigMode(key), mode) << key;
}

TEST_F(BuilderTest, CommandsPerKeyAndValue) {
  struct Case {
    const char* key;
    const char* value;
    Commands commands;
  };
  // The sarmode number is a set of bits: 1 and 2 send BODYSAREN=1 and =0, 4 and 8 send GTRTSAREN=1
  // and =0. So 5 is 1 + 4 and gives two commands, "15abc" is read as 15 and gives all four, and 16
  // or 0 holds none of the bits. Carrier ids must be digits throughout, so "12a" builds nothing,
  // while an empty one reads as 0. Switchlock "on" builds nothing because MergeArguments replaces
  // it with a number beforehand.
  const Case cases[] = {
      {"gnns", "on", {"AT+GTLCSCONFIG=0\r\n", "AT+GTLCSCONFIG=1,1\r\n"}},
      {"gnns", "off", {"AT+GTLCSCONFIG=0\r\n"}},
      {"nmeacom", "on", {"AT+GTCFGNMEA=1\r\n"}},
      {"nmeacom", "yes", {"AT+GTCFGNMEA=0\r\n"}},
      {"nmeacom", "", {"AT+GTCFGNMEA=0\r\n"}},
      {"carrierid", "311", {"AT+GTFDCAR=311\r\n"}},
      {"carrierid", "007", {"AT+GTFDCAR=7\r\n"}},
      {"carrierid", "", {"AT+GTFDCAR=0\r\n"}},
      {"carrierid", "12a", {}},
      {"carrierid", "-5", {}},
      {"switchlock", "off", {"AT+GTLOCKCAR=0\r\n"}},
      {"switchlock", "101", {"AT+GTLOCKCAR=1,101\r\n"}},
      {"switchlock", "", {"AT+GTLOCKCAR=1,0\r\n"}},
      {"switchlock", "on", {}},
      {"sarmode", "1", {"AT+BODYSAREN=1\r\n"}},
      {"sarmode", "3", {"AT+BODYSAREN=1\r\n", "AT+BODYSAREN=0\r\n"}},
      {"sarmode", "5", {"AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n"}},
      {"sarmode", "12", {"AT+GTRTSAREN=1\r\n", "AT+GTRTSAREN=0\r\n"}},
      {"sarmode", "15abc", {"AT+BODYSAREN=1\r\n", "AT+BODYSAREN=0\r\n", "AT+GTRTSAREN=1\r\n", "AT+GTRTSAREN=0\r\n"}},
      {"sarmode", "16", {}},
      {"sarmode", "0", {}},
      {"sarmode", "abc", {}},
      {"agps", "on", {}},
      {"supl", "on", {}},
      {"carrierlock", "311", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(build(c.key, c.value), c.commands) << c.key << "=" << c.value;
  // Invalid values are skipped without counting as refusals, which is why they leave the exit code
  // of a run at 0.
  EXPECT_TRUE(report_.refusals().empty());
}

TEST_F(BuilderTest, ContainersCarryTheirKeysMode) {
  // Starts at a value that is no mode, so a build that returns no container fails the comparison.
  int mode = -1;
  build("sarmode", "1", &mode);
  EXPECT_EQ(mode, setwrights::kModeSarMode);
  build("switchlock", "off", &mode);
  EXPECT_EQ(mode, setwrights::kModeSwitchLock);
}

TEST_F(BuilderTest, InvalidCarrierIdsAreLoggedAsThePartSays) {
  build("carrierid", "12a");
  build("switchlock", "x1");
  build("nosuchkey", "1");
  EXPECT_TRUE(log_.has(0, "[Fail]set fac default carrerid . the id is not valid."));
  EXPECT_TRUE(log_.has(0, "[Fail]SwitchLock carrerid . the id is not valid."));
  EXPECT_TRUE(log_.has(2, "[Fail]unvalid command param. "));
}

TEST_F(BuilderTest, NumbersBeyondAnIntAreRefusedNotWrapped) {
  // 4294967607 is 4294967296 + 311; cut to 32 bits it would become the plausible carrier 311. The
  // sarmode value below is one above the largest int.
  EXPECT_EQ(build("carrierid", "4294967607"), Commands{});
  EXPECT_EQ(build("switchlock", "99999999999"), Commands{});
  EXPECT_EQ(build("sarmode", "2147483648"), Commands{});
  ASSERT_EQ(report_.refusals().size(), 3u);
  EXPECT_NE(report_.refusals()[0].find("carrierid 4294967607 is out of range"), std::string::npos);
}

TEST_F(BuilderTest, SarTablesSendEachEntryInFileOrder) {
  // The comment and the line without an equals sign yield no entry, and no refusal either.
  const std::string body = write("body.ini", "[Parameter]\nAT0=1,2,3\nAT1=4,5,6\n; a comment\nnoequals\n");
  // The key at0, in any letter case, goes to GTRTSARCFG and the others to GTRTSAR. "AT0x" is not
  // at0, so its 7 goes to GTRTSAR, and MAX is sent in lower case.
  const std::string rt = write("rt.ini", "[Parameter]\nAt0=0,1\nAT1=5,10\nat2=MAX\nAT0x=7\n");
  EXPECT_EQ(build("bodysattable", body), (Commands{"AT+BODYSAR=1,2,3\r\n", "AT+BODYSAR=4,5,6\r\n"}));
  EXPECT_EQ(build("rtsattable", rt), (Commands{"AT+GTRTSARCFG=0,1\r\n", "AT+GTRTSAR=5,10\r\n", "AT+GTRTSAR=max\r\n",
                                               "AT+GTRTSAR=7\r\n"}));
}

TEST_F(BuilderTest, MissingSarFileOrSectionBuildsNothing) {
  EXPECT_EQ(build("bodysattable", folder_ / "absent.ini"), Commands{});
  EXPECT_EQ(build("rtsattable", write("other.ini", "[Other]\nAT0=1\n")), Commands{});
  EXPECT_TRUE(report_.refusals().empty());
}

TEST_F(BuilderTest, UnsafeSarValuesAreRefusedOneByOne) {
  // AT2 makes 11 + 1100 + 2 = 1113 bytes, beyond the 1023 allowed. AT1 between the two refused
  // entries is still sent.
  const std::string body = write("body.ini", "[Parameter]\nAT0=\"1,2\"\nAT1=3,4\nAT2=" + std::string(1100, '9') + "\n");
  EXPECT_EQ(build("bodysattable", body), Commands{"AT+BODYSAR=3,4\r\n"});
  ASSERT_EQ(report_.refusals().size(), 2u);
  EXPECT_EQ(report_.refusals()[0], "BodySar table entry at0 holds a quote; its command is not sent");
  EXPECT_NE(report_.refusals()[1].find("at2 makes a command longer than 1023 bytes"), std::string::npos);
}

TEST_F(BuilderTest, ASarSectionLongerThanTheBufferSendsNothing) {
  std::string text = "[Parameter]\n";
  // The text grows to at least 8200 bytes, of which the header line takes 12, so the entries
  // exceed the 8092-byte buffer. None is sent, not even those that would fit.
  for (int i = 0; text.size() < 8200; ++i) text += "AT" + std::to_string(i) + "=" + std::string(40, '1') + "\n";
  EXPECT_EQ(build("rtsattable", write("long.ini", text)), Commands{});
  ASSERT_EQ(report_.refusals().size(), 1u);
  EXPECT_NE(report_.refusals()[0].find("longer than 8092 bytes"), std::string::npos);
}

TEST_F(BuilderTest, GnssFileValueSendsTheSuplCommandsAfterItsOwn) {
  const std::string supl = write("supl.xml", "<Supl><Supl_Ver_Info>1</Supl_Ver_Info></Supl>");
  // A value other than on or off is taken as the path of a SUPL file. The GNSS command comes
  // first, then the file's commands in the same list.
  EXPECT_EQ(build("gnns", supl), (Commands{"AT+GTLCSCONFIG=1,2\r\n", "at+GTSLPVER=1\r\n"}));
  EXPECT_TRUE(log_.has(2, "[Success]Get GPS(+agps+supl) str_xmlPath: " + supl));
  EXPECT_TRUE(log_.has(2, "[Success]Get set GPS(+agps+supl) at command success. at+GTSLPVER=1\r\n"));
}

TEST_F(BuilderTest, GnssUnreadableFileStillSendsTheGnssCommand) {
  // A file that cannot be loaded is an error in the log, not a refusal, and the list keeps its
  // first command.
  EXPECT_EQ(build("gnns", folder_ / "absent.xml"), Commands{"AT+GTLCSCONFIG=1,2\r\n"});
  EXPECT_TRUE(log_.has(0, "[Error]Load xml File fail, path="));
  EXPECT_TRUE(report_.refusals().empty());
}

}  // namespace
