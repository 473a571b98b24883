// The configuration family: which settings the module takes and what it
// keeps of them.
#include "sim/AtModule.h"
#include "sim/ConfigFamily.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: a command line and what a module holding only this family must do
// with it. The result code follows from taken. A refused row leaves setting and kept empty,
// because the test reads them only after an OK.
struct CommandCase {
  const char* command;
  bool taken;
  const char* setting;  // checked when taken
  const char* kept;
};

// Taken and refused rows sit close together to mark the limits: for GTLCSCONFIG the value 1,2
// passes and 1,3 fails, and GTLOCKCAR takes 0 alone but wants a second number after 1. Some rows
// lack the closing line end and are still taken. Quotes are treated in two ways: GTSLPSERVER keeps
// them in the stored text, while CGDCONT drops them and puts its first number, 3, into the
// setting's name.
const CommandCase kCases[] = {
    {"AT+GTLCSCONFIG=0\r\n", true, "config.lcs", "0"},
    {"AT+GTLCSCONFIG=1,2\r\n", true, "config.lcs", "1,2"},
    {"AT+GTLCSCONFIG=1,3\r\n", false, "", ""},
    {"at+gtcfgnmea=1\r\n", true, "config.nmea", "1"},
    {"AT+GTCFGNMEA=2\r\n", false, "", ""},
    {"AT+GTFDCAR=311\r\n", true, "config.fdcar", "311"},
    {"AT+GTFDCAR=-1\r\n", false, "", ""},
    {"AT+GTLOCKCAR=1,101\r\n", true, "config.lockcar", "1,101"},
    {"AT+GTLOCKCAR=0\r\n", true, "config.lockcar", "0"},
    {"AT+GTLOCKCAR=1\r\n", false, "", ""},
    {"AT+BODYSAREN=1\r\n", true, "config.bodysaren", "1"},
    {"AT+GTRTSAREN=0\r\n", true, "config.rtsaren", "0"},
    {"AT+BODYSAR=1,2,3\r\n", true, "config.bodysar", "1,2,3"},
    {"AT+BODYSAR=\"1\"\r\n", false, "", ""},
    {"AT+GTRTSARCFG=0,1\r\n", true, "config.rtsarcfg", "0,1"},
    {"AT+GTRTSAR=5,10\r\n", true, "config.rtsar", "5,10"},
    {"at+GTSLPTLSEN=1", true, "config.slptlsen", "1"},
    {"at+GTSLPTLC=MIIB,1024,1,2", true, "config.slptlc", "MIIB,1024,1,2"},
    {"at+GTSLPTLC=MIIB,1024,1", false, "", ""},
    {"AT+GTSLPSERVER=FQDN,\"supl.example.com\",7275\r\n", true, "config.slpserver", "FQDN,\"supl.example.com\",7275"},
    {"AT+GTSLPSERVER=,\"supl.example.com\"\r\n", true, "config.slpserver", ",\"supl.example.com\""},
    {"AT+GTSLPSERVER=FQDN,\"supl.example.com\r\n", false, "", ""},
    {"at+cgdcont=3,\"IP\",\"supl.apn\"\r\n", true, "config.cgdcont.3", "IP,supl.apn"},
    {"at+cgdcont=3,IP,\"supl.apn\"\r\n", false, "", ""},
    {"at+GTSLPVER=2\r\n", true, "config.slpver", "2"},
    {"at+GTSLPVER=3\r\n", false, "", ""},
};

TEST(ConfigFamily, TakesWellFormedSettingsAndRefusesTheRest) {
  for (const CommandCase& c : kCases) {
    // A new module for each row, so a value kept from an earlier row can't satisfy a later check.
    sim::AtModule module;
    sim::install_config_family(module);
    EXPECT_EQ(module.reply_for(c.command), c.taken ? "\r\nOK\r\n" : "\r\nERROR\r\n") << c.command;
    if (c.taken) {
      EXPECT_EQ(module.setting(c.setting), c.kept) << c.command;
    }
  }
}

// BODYSAR builds up a table, so its second command adds a row after a newline, while GTLCSCONFIG
// holds a single value that the second command replaces.
TEST(ConfigFamily, TableRowsAccumulateInOrderAndSettingsKeepTheLast) {
  sim::AtModule module;
  sim::install_config_family(module);
  module.reply_for("AT+BODYSAR=1,2\r\n");
  module.reply_for("AT+BODYSAR=3,4\r\n");
  module.reply_for("AT+GTLCSCONFIG=0\r\n");
  module.reply_for("AT+GTLCSCONFIG=1,1\r\n");
  EXPECT_EQ(module.setting("config.bodysar"), "1,2\n3,4");
  EXPECT_EQ(module.setting("config.lcs"), "1,1");
}

TEST(ConfigFamily, OtherCommandsPassToTheTable) {
  sim::AtModule module;
  sim::install_config_family(module);
  EXPECT_EQ(module.reply_for("at\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(module.reply_for("AT+CGMM\r\n"), "\r\nK270\r\n\r\nOK\r\n");
  EXPECT_EQ(module.reply_for("AT+NOSUCH=1\r\n"), "\r\nERROR\r\n");
}

// The scripting keys end in the command's name without its value. A refused command must leave its
// setting empty. A silent one still stores its value, so only the answer is missing, and a command
// with no key is answered as usual.
TEST(ConfigFamily, SettingsScriptRefusalsAndSilence) {
  sim::AtModule module;
  sim::install_config_family(module);
  module.set_setting("config.refuse.AT+GTCFGNMEA", "1");
  module.set_setting("config.silent.AT+BODYSAREN", "1");
  EXPECT_EQ(module.reply_for("AT+GTCFGNMEA=1\r\n"), "\r\nERROR\r\n");
  EXPECT_EQ(module.setting("config.nmea"), "");
  const sim::Answer silent = module.answer_for("AT+BODYSAREN=1\r\n");
  EXPECT_EQ(silent.fault, sim::Fault::no_reply);
  EXPECT_EQ(module.setting("config.bodysaren"), "1");
  EXPECT_EQ(module.answer_for("AT+GTRTSAREN=1\r\n").fault, sim::Fault::none);
}

// The quoted value carries a line end and a second command. The whole text gets one ERROR and none
// of it is stored.
TEST(ConfigFamily, AValueWithALineEndInsideIsRefused) {
  sim::AtModule module;
  sim::install_config_family(module);
  EXPECT_EQ(module.reply_for("AT+GTSLPSERVER=0,\"a\r\nAT+CFUN=0\"\r\n"), "\r\nERROR\r\n");
  EXPECT_EQ(module.setting("config.slpserver"), "");
}

// Goes through the general installer instead of the family's own, so it notices if the family
// drops out of that list.
TEST(ConfigFamily, IsAmongTheModulesFamilies) {
  sim::AtModule module;
  sim::install_families(module);
  EXPECT_EQ(module.reply_for("AT+GTCFGNMEA=1\r\n"), "\r\nOK\r\n");
}

}  // namespace
