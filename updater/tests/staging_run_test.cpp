// The default staging run end to end, in-process against the simulated
// module: device present or absent, a slow channel, access levels, the
// verification, tag modes, a fault at each step, window hidden or shown.
#include "staging_rig.h"

#include "DialogIds.h"
#include "HardwareKind.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using firmhand_test::StagingRig;

// Runs the dialog against the simulated module and checks what a run leaves behind: exit code,
// security commands in order, staged package, package description, service calls, messages and
// log. A table covers the main paths, with a new rig for each row so that no files or module state
// carry over. The tests after it cover what the table cannot express: the number of tries and
// pauses, files that exist beforehand, resources or folders that fail, an echoed code, and the
// update run, which stages nothing.
struct Case {
  const char* name;
  bool device;
  std::vector<std::pair<std::string, std::string>> module;  // module settings
  bool hidden;
  int exit_code;
  std::vector<std::string> security;  // status, verify, details, clear in the order sent
  const char* staged;                 // "plain", "secure" or nothing
  const char* level_after;            // the module's access level at the end
  const char* message;                // the message box shown, if any
};

// Turns a table token into the exact bytes expected at the module; "verify" carries the test code
// between the braces. Any token other than the first three becomes the clear command, so a
// misspelt one is compared as a clear.
std::string command_of(const std::string& token) {
  if (token == "status") return "at@sec:status_info()\r\n";
  if (token == "verify") return std::string("at@sec:code_verify(3,{") + firmhand_test::kTestAccessCode + "})\r\n";
  if (token == "details") return "at@sec:hw_details()\r\n";
  return "at@sec:code_clear(0)\r\n";
}

// The sequence for a module at level 0: the second status reads the level that verification
// reached, and the clear brings it back to 0. Modules that start at level 1 or 3 are sent only
// status and details, and keep their level.
const std::vector<std::string> kVerifiedRoad = {"status", "verify", "status", "details", "clear"};
const char* const kNoDevice = "No K270 Device found.";
const char* const kNoHardware = "Cannot get correct hardware information ,and go exit.";

// Exit code 3 means no device, 100 a module that could not be used or identified, 0 a staged
// package. Once verify has been sent, a clear follows even if verify, the second status or the
// details disappoint. A failed clear also fails the run: its row expects 100 and no package
// although the details were good. When both tags match, plain wins. An empty level_after means the
// module holds no level setting, as in the rows where no status succeeds. Hidden rows expect no
// message box whatever the exit code.
const Case kCases[] = {
    {"absent", false, {}, false, 3, {}, nullptr, "", kNoDevice},
    {"absent, hidden", false, {}, true, 3, {}, nullptr, "", nullptr},
    {"plain at level 0", true, {}, false, 0, kVerifiedRoad, "plain", "0", nullptr},
    {"secure at level 0, hidden", true, {{"sec.tags", "secure"}}, true, 0, kVerifiedRoad, "secure", "0", nullptr},
    {"plain at level 1", true, {{"sec.level", "1"}}, false, 0, {"status", "details"}, "plain", "1", nullptr},
    {"secure at level 3", true, {{"sec.level", "3"}, {"sec.tags", "secure"}}, false, 0, {"status", "details"},
     "secure", "3", nullptr},
    {"both tags are plain", true, {{"sec.tags", "both"}}, false, 0, kVerifiedRoad, "plain", "0", nullptr},
    {"no tag", true, {{"sec.tags", "none"}}, false, 100, kVerifiedRoad, nullptr, "0", kNoHardware},
    {"no tag at level 1, hidden", true, {{"sec.level", "1"}, {"sec.tags", "none"}}, true, 100,
     {"status", "details"}, nullptr, "1", nullptr},
    {"verification leaves level 2", true, {{"sec.verify_level", "2"}}, false, 100,
     {"status", "verify", "status", "clear"}, nullptr, "0", kNoHardware},
    {"code refused", true, {{"sec.code", "0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08"}}, false, 100,
     {"status", "verify", "clear"}, nullptr, "0", kNoHardware},
    {"11 silent at", true, {{"at.silent_first", "11"}}, true, 0, kVerifiedRoad, "plain", "0", nullptr},
    {"12 silent at", true, {{"at.silent_first", "12"}}, false, 100, {}, nullptr, "", "MBIM Port can't use."},
    {"status fails", true, {{"sec.fault.status_info", "no_reply"}}, true, 100, {"status"}, nullptr, "", nullptr},
    {"status cause", true, {{"sec.cause.status_info", "4"}}, true, 100, {"status"}, nullptr, "", nullptr},
    {"status failure status", true, {{"sec.fault.status_info", "failure_status"}}, true, 100, {"status"}, nullptr,
     "", nullptr},
    {"verify fails", true, {{"sec.fault.code_verify", "no_reply"}}, true, 100, {"status", "verify", "clear"},
     nullptr, "0", nullptr},
    {"verify failure status", true, {{"sec.fault.code_verify", "failure_status"}}, true, 100,
     {"status", "verify", "clear"}, nullptr, "0", nullptr},
    {"details fail", true, {{"sec.fault.hw_details", "no_reply"}}, true, 100, kVerifiedRoad, nullptr, "0", nullptr},
    {"details cause", true, {{"sec.cause.hw_details", "1"}}, true, 100, kVerifiedRoad, nullptr, "0", nullptr},
    {"details fail at level 1", true, {{"sec.level", "1"}, {"sec.fault.hw_details", "empty_data"}}, true, 100,
     {"status", "details"}, nullptr, "1", nullptr},
    {"close fails", true, {{"sec.fault.code_clear", "no_reply"}}, true, 100, kVerifiedRoad, nullptr, "0", nullptr},
};

TEST(StagingRun, CaseTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StagingRig rig;
    if (c.device) rig.plant_module();
    // Applied after the rig's own defaults, so a row's sec.tags or sec.code replaces the
    // constructor's value.
    for (const auto& [key, value] : c.module) rig.module_.set_setting(key, value);
    // Must follow the rig's construction, which resets the switch globals.
    g_b_disableWindow = c.hidden;

    const InitOutcome outcome = rig.run();
    EXPECT_TRUE(outcome.end_process);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << rig.log_text();

    std::vector<std::string> expected;
    for (const std::string& token : c.security) expected.push_back(command_of(token));
    EXPECT_EQ(rig.security_commands(), expected);
    EXPECT_EQ(rig.module_.setting("sec.level"), c.level_after);

    // The two kinds differ in file name and resource: 173 goes to FirmwarePacket.flz, 174 to
    // FirmwarePacket_sec.flz.
    const std::string plain = rig.staging() + "/FirmwarePacket.flz";
    const std::string secure = rig.staging() + "/FirmwarePacket_sec.flz";
    const std::string staged = c.staged == nullptr ? "" : c.staged;
    // Both names are checked in every row, so staging the wrong kind fails as well as staging
    // none; for a row without a package both must be absent.
    EXPECT_EQ(std::filesystem::exists(plain), staged == "plain");
    EXPECT_EQ(std::filesystem::exists(secure), staged == "secure");
    if (staged == "plain") {
      EXPECT_EQ(firmhand_test::read_file(plain), firmhand_test::resource(173, "FLZ"));
    }
    if (staged == "secure") {
      EXPECT_EQ(firmhand_test::read_file(secure), firmhand_test::resource(174, "FLZS"));
    }
    const std::string description = rig.preinstalled() + "/package_info.xml";
    // A new description goes with a restart of the service, stop before start. A run that stages
    // nothing must leave the description unwritten and the service untouched.
    if (!staged.empty()) {
      EXPECT_EQ(firmhand_test::read_file(description), firmhand_test::resource(181, "PKXML"));
      EXPECT_EQ(rig.sc_calls(), (std::vector<std::string>{"stop ZoltarySwitchService", "start ZoltarySwitchService"}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(description));
      EXPECT_TRUE(rig.sc_calls().empty());
    }

    std::vector<std::string> messages;
    bool hid = false;
    for (const std::string& update : rig.view_.updates()) {
      // The prefix "message " has eight characters, so substr(8) leaves the text of the box alone.
      if (update.rfind("message ", 0) == 0) messages.push_back(update.substr(8));
      hid = hid || update == "hide";
    }
    EXPECT_EQ(messages, c.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(hid, c.hidden);
    // Expected in every row, even when no device is found.
    EXPECT_EQ(rig.watchdogs_started_, 1);
    // Holds for failed runs too: the dialog sends this code even in the row where the module
    // expects another.
    EXPECT_EQ(rig.log_text().find(firmhand_test::kTestAccessCode), std::string::npos);
  }
}

// The limit is twelve tries. The table's row with 11 silent ones still succeeds on the twelfth;
// here the twelfth is silent too, and the run gives up.
TEST(StagingRun, TheTwelfthSilentTryEndsWithoutAThirteenthOrAPauseAfterIt) {
  StagingRig rig;
  rig.plant_module();
  rig.module_.set_setting("at.silent_first", "12");
  EXPECT_EQ(rig.run().exit_code, 100);
  EXPECT_EQ(rig.at_commands(), 12u);
  // Pauses fall between tries only: twelve tries have eleven gaps of 3000 ms, 33000 ms in all on
  // the fake clock. A pause after the last try would make it 36000.
  EXPECT_EQ(rig.clock_.slept_ms(), 11u * 3000u);
  EXPECT_NE(rig.log_text().find("CheckMbimPort(false) Done"), std::string::npos);
}

// The presence of the description decides, not its content: the text "damaged" survives, and
// without a new description the service is not restarted. The package is staged all the same.
TEST(StagingRun, AnExistingDescriptionIsKeptAndTheServiceLeftAlone) {
  StagingRig rig;
  rig.plant_module();
  std::filesystem::create_directories(rig.preinstalled());
  std::ofstream(rig.preinstalled() + "/package_info.xml") << "damaged";
  EXPECT_EQ(rig.run().exit_code, 0);
  EXPECT_EQ(firmhand_test::read_file(rig.preinstalled() + "/package_info.xml"), "damaged");
  EXPECT_TRUE(rig.sc_calls().empty());
  EXPECT_EQ(firmhand_test::read_file(rig.staging() + "/FirmwarePacket.flz"), firmhand_test::resource(173, "FLZ"));
}

TEST(StagingRun, AStagedPackageIsNeverRewritten) {
  StagingRig rig;
  rig.plant_module();
  rig.module_.set_setting("sec.tags", "secure");
  std::filesystem::create_directories(rig.staging());
  // The text differs from the resource, so finding it unchanged proves that the file was not
  // written again with the same bytes.
  std::ofstream(rig.staging() + "/FirmwarePacket_sec.flz") << "older package";
  EXPECT_EQ(rig.run().exit_code, 0);
  EXPECT_EQ(firmhand_test::read_file(rig.staging() + "/FirmwarePacket_sec.flz"), "older package");
  EXPECT_NE(rig.log_text().find("flz file exist,no need copy again"), std::string::npos);
}

// A resource the program lacks, or one without bytes, fails the run (exit 4)
// and leaves nothing half-written.
TEST(StagingRun, AMissingOrEmptyResourceEndsWithFour) {
  const struct {
    const char* name;
    int id;
    bool empty;
  } cases[] = {{"no description", 181, false}, {"empty description", 181, true}, {"no package", 173, false},
               {"empty package", 173, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StagingRig rig;
    rig.plant_module();
    // Other resources come from the program as usual. For the chosen one, returning false means it
    // does not exist, and returning true with no bytes means it exists but is empty; both must end
    // the run the same way.
    rig.resources_ = [&c](int id, const char* type, std::string& bytes) {
      if (id != c.id) return FindProgramResource(id, type, bytes);
      bytes.clear();
      return c.empty;
    };
    EXPECT_EQ(rig.run().exit_code, 4);
    // Checked for the description rows as well: a run that cannot supply the description must not
    // leave a package behind.
    EXPECT_FALSE(std::filesystem::exists(rig.staging() + "/FirmwarePacket.flz"));
    EXPECT_NE(rig.log_text().find("Application exit(4)"), std::string::npos);
  }
}

TEST(StagingRun, AStagingFolderThatCannotBeWrittenEndsWithFour) {
  StagingRig rig;
  rig.plant_module();
  // The staging folder itself exists and is usable, so the failure comes from the blocked .part
  // name alone.
  std::filesystem::create_directories(rig.staging());
  // A folder where the package file should go: the rename cannot replace it.
  std::filesystem::create_directories(rig.staging() + "/FirmwarePacket.flz.part");
  EXPECT_EQ(rig.run().exit_code, 4);
  // The package must not appear under its final name when the step through the .part name fails.
  EXPECT_FALSE(std::filesystem::exists(rig.staging() + "/FirmwarePacket.flz"));
}

TEST(StagingRun, TheModuleEchoingTheCodeNeverPutsItInTheLog) {
  StagingRig rig;
  rig.plant_module();
  // With the echo on, the code comes back in the module's reply, so it could reach the log from
  // the reply as well as from the command.
  rig.module_.set_setting("sec.echo", "1");
  EXPECT_EQ(rig.run().exit_code, 0) << rig.log_text();
  const std::string log = rig.log_text();
  // The step is still logged, with a star where the code would begin; this shows that the code was
  // masked and not that the line was dropped.
  EXPECT_NE(log.find("Step2 code_verify:at@sec:code_verify(3,{*"), std::string::npos) << log;
  EXPECT_EQ(log.find(firmhand_test::kTestAccessCode), std::string::npos);
}

// The update switch reads what the dialog shows, then installs into the
// database itself: nothing is staged for the switch service.
TEST(StagingRun, TheUpdateSwitchShowsTheModuleAndStagesNothing) {
  StagingRig rig;
  rig.plant_module();
  // The quotes belong to the reply and are expected in the text of control 1014 too.
  rig.module_.set_reply("ATi7\r\n", "\r\n\"K270\"\r\n\r\nOK\r\n");
  const StagingRig::UpdateRunEnd end = rig.update_run();
  // The dialog stayed open after its start, so the exit code checked next is the one set by the
  // time the update ended.
  EXPECT_FALSE(end.outcome.end_process);
  EXPECT_EQ(end.exit_code, 0) << rig.log_text();
  EXPECT_FALSE(std::filesystem::exists(rig.staging() + "/FirmwarePacket.flz"));
  EXPECT_FALSE(std::filesystem::exists(rig.staging() + "/FirmwarePacket_sec.flz"));
  const std::vector<std::string> updates = rig.view_.updates();
  // Both searches give positions in the same list, so comparing them compares the order in which
  // the texts were shown: the module's name comes before the update status.
  const auto shown = std::find(updates.begin(), updates.end(), "text 1014 \"K270\"");
  const auto status = std::find(updates.begin(), updates.end(), "text 1000 Updating resources, please wait ...");
  ASSERT_NE(shown, updates.end());
  EXPECT_LT(shown, status);
}

}  // namespace
