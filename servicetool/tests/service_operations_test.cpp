#include "ServiceOperations.h"

#include "fake_clock.h"
#include "stand_in_fixture.h"

#include <sstream>

namespace {

using namespace servicetool;
using servicetool_test::Fields;
using servicetool_test::StandInTest;

// The quotes are part of the stored value, while planted processes carry the bare path, so
// matching a process to this record has to look past the quotes.
constexpr const char* kPath = "\"C:\\Svc\\svc.exe\"";

class ServiceOperations : public StandInTest {
 protected:
  // Tests may change this record freely: GoogleTest builds a new fixture object for each test.
  ServiceRecord record_{"Svc", kPath, "Svc Display"};
  std::ostringstream out_;
  k270test::FakeClock clock_;
};

// The stored numbers are Windows service constants: start type 2 is automatic, service type 16 is
// own-process and error control 1 is normal. Success prints nothing.
TEST_F(ServiceOperations, InstallCreatesAServiceWithRestartsAndStartsIt) {
  EXPECT_TRUE(install_or_repair(record_, true, out_));
  Fields fields = service("Svc");
  EXPECT_EQ(fields["binary_path"], kPath);
  EXPECT_EQ(fields["display_name"], "Svc Display");
  EXPECT_EQ(fields["start_type"], "2");
  EXPECT_EQ(fields["service_type"], "16");
  EXPECT_EQ(fields["error_control"], "1");
  EXPECT_EQ(fields["state"], "running");
  EXPECT_EQ(fields["recovery"], "0;1:30000,1:30000,1:30000");
  EXPECT_EQ(out_.str(), "");
}

// The flag picks the start type: true gives 2 (automatic, as above), false gives 3 (on demand).
TEST_F(ServiceOperations, OnDemandStartWhenNotAutomatic) {
  EXPECT_EQ(create_or_repair(record_, false, out_), CreateResult::done);
  EXPECT_EQ(service("Svc")["start_type"], "3");
}

// Each planted setting differs from what a repair should write, so one that is skipped shows up as
// its old value. The account is not part of the record and has to survive. The stopped service
// also ends up running, so a repair includes a start.
TEST_F(ServiceOperations, RepairRewritesSettingsButKeepsTheAccount) {
  plant_service("Svc", {{"binary_path", "C:\\Old\\old.exe"}, {"display_name", "Old"}, {"start_type", "4"},
                        {"service_type", "32"}, {"error_control", "0"}, {"account", "NT AUTHORITY\\LocalService"},
                        {"state", "stopped"}});
  EXPECT_EQ(create_or_repair(record_, true, out_), CreateResult::done);
  Fields fields = service("Svc");
  EXPECT_EQ(fields["binary_path"], kPath);
  EXPECT_EQ(fields["display_name"], "Svc Display");
  EXPECT_EQ(fields["start_type"], "2");
  EXPECT_EQ(fields["service_type"], "16");
  EXPECT_EQ(fields["error_control"], "1");
  EXPECT_EQ(fields["account"], "NT AUTHORITY\\LocalService");
  EXPECT_EQ(fields["state"], "running");
  // Asked with count, because fields["recovery"] would insert an empty entry and could not tell a
  // missing field from an empty one.
  EXPECT_EQ(fields.count("recovery"), 0u) << "only a new service gets recovery actions";
}

// Since a repair also starts the service, finding it already running must not count as a failed
// start.
TEST_F(ServiceOperations, RepairOfARunningServiceStillSucceeds) {
  plant_service("Svc", {{"binary_path", kPath}, {"state", "running"}});
  EXPECT_EQ(create_or_repair(record_, true, out_), CreateResult::done);
}

// create_or_repair alone only reports repair_failed; install_or_repair acts on that result and
// replaces the service. The recovery field shows the service is new, since a repair writes none.
// The stream covers both calls, so the refused repair itself prints nothing.
TEST_F(ServiceOperations, RefusedRepairFallsBackToStopDeleteAndCreate) {
  plant_service("Svc", {{"binary_path", "C:\\Old\\old.exe"}, {"state", "running"}, {"refuse", "change_config"}});
  EXPECT_EQ(create_or_repair(record_, true, out_), CreateResult::repair_failed);
  EXPECT_TRUE(install_or_repair(record_, true, out_));
  Fields fields = service("Svc");
  EXPECT_EQ(fields["binary_path"], kPath);
  EXPECT_EQ(fields["state"], "running");
  EXPECT_EQ(fields["recovery"], "0;1:30000,1:30000,1:30000");
  EXPECT_EQ(out_.str(), "Service deleted successfully\n");
}

// With stopping refused too, the way to a fresh service leads through process 40, whose image is
// the record's program. Once it has ended, the old service can be deleted and created again.
TEST_F(ServiceOperations, RefusedRepairEndsTheProcessWhenTheServiceWillNotStop) {
  plant_service("Svc", {{"state", "running"}, {"refuse", "change_config,stop"}});
  plant_process(40, "C:\\Svc\\svc.exe");
  EXPECT_TRUE(install_or_repair(record_, true, out_));
  EXPECT_FALSE(process_running(40));
  // A field that is not stored reads as "", so the planted refusal is gone together with the old
  // service.
  EXPECT_EQ(service("Svc")["refuse"], "") << "the service was created afresh";
}

// The same refusals as before but with no process to end: the install gives up before deleting,
// and the surviving "refuse" field proves the old service was left alone.
TEST_F(ServiceOperations, RefusedRepairFailsWhenNothingCanBeStopped) {
  plant_service("Svc", {{"state", "running"}, {"refuse", "change_config,stop"}});
  EXPECT_FALSE(install_or_repair(record_, true, out_));
  EXPECT_EQ(service("Svc")["refuse"], "change_config,stop") << "the old service stays";
}

TEST_F(ServiceOperations, ManagerThatCannotBeOpenedIsReported) {
  // The folder does not exist, so opening the manager fails in each of the four calls below, and
  // each adds one line to the stream.
  platform::set_stand_in_root((folder_.path() / "nowhere").string());
  EXPECT_EQ(create_or_repair(record_, true, out_), CreateResult::failed);
  EXPECT_FALSE(install_or_repair(record_, true, out_));
  EXPECT_EQ(set_recovery(record_, out_), 2);
  EXPECT_FALSE(delete_service(record_, out_));
  EXPECT_EQ(out_.str(),
            "OpenSCManager failed (5)\nOpenSCManager failed (5)\nOpenSCManager failed (5)\nOpenSCManager failed (5)\n");
}

// A slash is not allowed in a service name, which Windows reports as 123. The single line of
// output shows that a failed creation, unlike a refused repair, does not lead to the delete step.
TEST_F(ServiceOperations, FailedCreationIsReported) {
  record_.service_name = "bad/name";
  EXPECT_FALSE(install_or_repair(record_, true, out_));
  EXPECT_EQ(out_.str(), "CreateService failed (123)\n");
}

// The record goes in with only a name and comes back with the registered path, quotes included, so
// a caller can still use the path after the service is gone.
TEST_F(ServiceOperations, RemoveStopsAndDeletesAndKeepsTheRegisteredPath) {
  plant_service("Svc", {{"binary_path", "\"C:\\Reg\\svc.exe\""}, {"state", "running"}});
  ServiceRecord record{"Svc", "", ""};
  EXPECT_EQ(remove_service(record, out_), 0);
  EXPECT_FALSE(service_exists("Svc"));
  EXPECT_EQ(record.binary_path, "\"C:\\Reg\\svc.exe\"");
  EXPECT_EQ(out_.str(), "Service deleted successfully\n");
}

// Unlike delete_service, which prints an OpenService failure for a missing service, remove_service
// reports this case by its result alone.
TEST_F(ServiceOperations, RemovingAMissingServiceFailsWithoutPrinting) {
  ServiceRecord record{"Missing", "", ""};
  EXPECT_EQ(remove_service(record, out_), -1);
  EXPECT_EQ(out_.str(), "");
}

// Both processes have the file name svc.exe. Only the one at the full registered path may end;
// matching by file name would also take process 7.
TEST_F(ServiceOperations, RemoveEndsTheRegisteredProgramWhenTheServiceWillNotStop) {
  plant_service("Svc", {{"binary_path", "\"C:\\Reg\\svc.exe\""}, {"state", "running"}, {"refuse", "stop"}});
  plant_process(7, "C:\\Other\\svc.exe");
  plant_process(8, "C:\\Reg\\svc.exe");
  ServiceRecord record{"Svc", "", ""};
  EXPECT_EQ(remove_service(record, out_), 0);
  EXPECT_TRUE(process_running(7));
  EXPECT_FALSE(process_running(8));
}

// No process is planted, so after the refused stop there is nothing to end, and the service must
// not be deleted.
TEST_F(ServiceOperations, RemoveFailsWhenNeitherStopNorEndWorks) {
  plant_service("Svc", {{"binary_path", "C:\\Reg\\svc.exe"}, {"state", "running"}, {"refuse", "stop"}});
  ServiceRecord record{"Svc", "", ""};
  EXPECT_EQ(remove_service(record, out_), -1);
  EXPECT_TRUE(service_exists("Svc"));
}

// The two failures come from different steps: a missing service fails on opening (1060), a locked
// one opens and fails on deletion (5).
TEST_F(ServiceOperations, DeleteFailuresAreReported) {
  plant_service("Locked", {{"refuse", "delete"}});
  EXPECT_FALSE(delete_service(ServiceRecord{"Missing", "", ""}, out_));
  EXPECT_FALSE(delete_service(ServiceRecord{"Locked", "", ""}, out_));
  EXPECT_EQ(out_.str(), "OpenService failed (1060)\nDeleteService failed (5)\n");
}

// The path is three characters over the limit, for the "C:\" in front. It is refused whole and the
// record's path stays empty, since a cut path would name another file.
TEST_F(ServiceOperations, RegisteredPathLongerThanTheRecordIsRefused) {
  plant_service("Svc", {{"binary_path", "C:\\" + std::string(kRecordFieldMaxLength, 'a')}});
  ServiceRecord record{"Svc", "", ""};
  EXPECT_FALSE(read_binary_path(record, out_));
  EXPECT_EQ(record.binary_path, "");
  EXPECT_NE(out_.str().find("longer than 519"), std::string::npos);
}

// Comparing the whole map also catches fields that were added or lost. The planted display name
// "Shown" differs from the record's, so writing the record's name by mistake would show.
TEST_F(ServiceOperations, ChangeStartTypeLeavesTheRestAsItWas) {
  const Fields before = {{"binary_path", kPath}, {"display_name", "Shown"}, {"start_type", "2"},
                         {"account", "LocalSystem"}, {"service_type", "16"}, {"error_control", "1"}};
  plant_service("Svc", before);
  EXPECT_EQ(change_start_type(record_, 4, out_), 0);
  Fields expected = before;
  expected["start_type"] = "4";
  EXPECT_EQ(service("Svc"), expected);
}

// An existing service gets the same recovery text that an install gives a new one.
TEST_F(ServiceOperations, SetRecoveryWritesThreeRestarts) {
  plant_service("Svc", {{"state", "running"}});
  EXPECT_EQ(set_recovery(record_, out_), 0);
  EXPECT_EQ(service("Svc")["recovery"], "0;1:30000,1:30000,1:30000");
}

// Both calls give 2 whether the service is missing or refuses the change, and neither prints; with
// an unopenable manager, set_recovery also gives 2 but prints a line.
TEST_F(ServiceOperations, ChangesOfAMissingOrRefusingServiceGiveTwo) {
  plant_service("Refuses", {{"refuse", "change_config,recovery"}});
  for (const char* name : {"Missing", "Refuses"}) {
    ServiceRecord record{name, "", ""};
    EXPECT_EQ(change_start_type(record, 4, out_), 2) << name;
    EXPECT_EQ(set_recovery(record, out_), 2) << name;
  }
  EXPECT_EQ(out_.str(), "");
}

// The record's path is wrong on purpose: process 3 can only be found through the registered one.
// For the missing service the record's path matches process 4 exactly, and still must not be used
// in place of a registered path.
TEST_F(ServiceOperations, StopOrEndUsesTheRegisteredPath) {
  plant_service("Svc", {{"binary_path", "\"C:\\Reg\\svc.exe\""}, {"state", "running"}, {"refuse", "stop"}});
  plant_process(3, "C:\\Reg\\svc.exe");
  ServiceRecord record{"Svc", "C:\\Wrong\\svc.exe", ""};
  EXPECT_TRUE(stop_or_end(record, out_));
  EXPECT_FALSE(process_running(3));
  ServiceRecord missing{"Missing", "C:\\Reg\\svc.exe", ""};
  // Planted only after the first call, which would otherwise have met two processes with the same
  // image path.
  plant_process(4, "C:\\Reg\\svc.exe");
  EXPECT_FALSE(stop_or_end(missing, out_)) << "no registered path, nothing ended";
  EXPECT_TRUE(process_running(4));
}

}  // namespace
