// The carrier family: queries answer the module's state, settings change
// it, scripted answers replace it.
#include "sim/AtModule.h"
#include "sim/CarrierFamily.h"
#include "sim/ConfigFamily.h"

#include <gtest/gtest.h>

namespace {

struct Exchange {
  const char* command;
  const char* reply;
};

// Runs the exchanges in list order against one module, so a later query sees what an earlier
// command set. A mismatch names its command and the rest still run.
void expect_exchanges(sim::AtModule& module, std::initializer_list<Exchange> exchanges) {
  for (const Exchange& e : exchanges) EXPECT_EQ(module.reply_for(e.command), e.reply) << e.command;
}

// Besides the round trips, this pins down refusal: after "=0" is taken and "=2" answers ERROR,
// AT+GTASELCAR? still gives 0. Restore brings back the defaults, which are not all zero: the lock
// and AT+GTMSELCAR return to 0, AT+GTASELCAR to 1.
TEST(CarrierFamily, QueriesAnswerWhatWasSetAndRestoreUndoesIt) {
  sim::AtModule module;
  sim::install_families(module);
  expect_exchanges(module, {
                               {"AT+GTLOCKCAR?\r\n", "\r\n+GTLOCKCAR: 0\r\n\r\nOK\r\n"},
                               {"AT+GTLOCKCAR=1,310\r\n", "\r\nOK\r\n"},
                               {"at+gtlockcar?\r\n", "\r\n+GTLOCKCAR: 1,310\r\n\r\nOK\r\n"},
                               {"AT+GTMSELCAR=65535\r\n", "\r\nOK\r\n"},
                               {"AT+GTMSELCAR?\r\n", "\r\n+GTMSELCAR: 65535\r\n\r\nOK\r\n"},
                               {"AT+GTMSELCAR=x\r\n", "\r\nERROR\r\n"},
                               {"AT+GTASELCAR=0\r\n", "\r\nOK\r\n"},
                               {"AT+GTASELCAR=2\r\n", "\r\nERROR\r\n"},
                               {"AT+GTASELCAR?\r\n", "\r\n+GTASELCAR: 0\r\n\r\nOK\r\n"},
                               {"AT+GTFDCAR=101\r\n", "\r\nOK\r\n"},
                               {"AT+GTFDCAR?\r\n", "\r\n+GTFDCAR: 101\r\n\r\nOK\r\n"},
                               {"AT+GTRSTRCAR\r\n", "\r\nOK\r\n"},
                               {"AT+GTLOCKCAR?\r\n", "\r\n+GTLOCKCAR: 0\r\n\r\nOK\r\n"},
                               {"AT+GTMSELCAR?\r\n", "\r\n+GTMSELCAR: 0\r\n\r\nOK\r\n"},
                               {"AT+GTASELCAR?\r\n", "\r\n+GTASELCAR: 1\r\n\r\nOK\r\n"},
                               {"AT+GTCURCAR?\r\n", "\r\n+GTCURCAR: 101,\"GENERIC\"\r\n\r\nOK\r\n"},
                           });
}

// The first command starts with a space, which must not stop it from matching. The first two
// replies add quotes around the setting, while the ati8 text comes back as it was set, with the
// quotes it already holds.
TEST(CarrierFamily, VersionQueriesAnswerTheirSettings) {
  sim::AtModule module;
  sim::install_families(module);
  module.set_setting("carrier.fwver", "1.2.3.4.5");
  module.set_setting("carrier.custpack", "a.b.c");
  module.set_setting("carrier.ati8", "K270 \"9.8.7.6\"");
  expect_exchanges(module, {
                               {" AT+GTMCFWVER?\r\n", "\r\n+GTMCFWVER: \"1.2.3.4.5\"\r\n\r\nOK\r\n"},
                               {"AT+GTCUSTPACKVER?\r\n", "\r\n+GTCUSTPACKVER: \"a.b.c\"\r\n\r\nOK\r\n"},
                               {"ati8\r\n", "\r\nK270 \"9.8.7.6\"\r\n\r\nOK\r\n"},
                           });
}

// The setting keys carry the bare command without "?" or "=", so one key covers both the query and
// the set form. A fault's value is a name, optionally followed by a delay in milliseconds, as in
// "delayed_reply 250".
TEST(CarrierFamily, ScriptedAnswersReplaceTheModules) {
  sim::AtModule module;
  sim::install_families(module);
  module.set_setting("carrier.reply.AT+GTCURCAR", "\r\nBUSY\r\n");
  module.set_setting("carrier.fault.AT+GTLOCKCAR", "delayed_reply 250");
  module.set_setting("carrier.fault.ATI8", "no_reply");
  // Not a fault name: the command then answers ERROR instead of running without a fault.
  module.set_setting("carrier.fault.AT+GTFDCAR", "sleepy");
  EXPECT_EQ(module.reply_for("AT+GTCURCAR?\r\n"), "\r\nBUSY\r\n");
  // Covers the lock's setting too, which the configuration family takes.
  const sim::Answer lock = module.answer_for("AT+GTLOCKCAR=1,5\r\n");
  EXPECT_EQ(lock.fault, sim::Fault::delayed_reply);
  EXPECT_EQ(lock.delay_ms, 250u);
  // The scripted fault replaces the command altogether, so the lock value 1,5 is never stored.
  EXPECT_EQ(module.setting("config.lockcar"), "");
  EXPECT_EQ(module.answer_for("ATI8\r\n").fault, sim::Fault::no_reply);
  EXPECT_EQ(module.reply_for("AT+GTFDCAR?\r\n"), "\r\nERROR\r\n");
  // Commands of other families pass through.
  EXPECT_EQ(module.reply_for("AT+GTCFGNMEA=1\r\n"), "\r\nOK\r\n");
}

}  // namespace
