// The update run ("-disableflzonly") end to end, in-process against the
// simulated module: the package written out of the resources, unpacked and
// installed into the database folders, the dialog's status and progress, the
// service restart and the exit code. Oracle: hash snapshots of the database.
#include "staging_rig.h"

#include "DialogIds.h"
#include "PackageInfo.h"
#include "UpdateRun.h"
#include "package_writer.h"
#include "tree_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using firmhand_test::StagingRig;
using k270test::PackageFiles;
using k270test::TreeSnapshot;

// Compared as a whole list, so a missing, extra or swapped service call fails the test.
const std::vector<std::string> kRestart = {"stop ZoltarySwitchService", "start ZoltarySwitchService"};

// The writer takes a path, so the XML goes through a scratch file and comes back as a string.
std::string Description(const PackageInfo& info) {
  k270test::TempFolder scratch;
  const std::filesystem::path path = scratch.path() / "package_info.xml";
  EXPECT_TRUE(WritePackageInfo(path, info));
  return firmhand_test::read_file(path.string());
}

// A full package with one carrier; tag marks the files' content.
PackageFiles Package(const std::string& version, const std::string& tag) {
  // The carrier version is the package version with a suffix: 18500.5001.00.01.08.39 gives
  // 18500.5001.00.01.08.39_.101.004. The two .fls names must match the files listed below, since
  // the description refers to them by name.
  const CarrierInfo carrier{"101", version + "_.101.004", "fw_101.fls", "1.0", "cust_101.fls", "000.000"};
  return {{"package_info.xml", Description({version, "FULL", {carrier}})},
          {"fw_101.fls", "firmware " + tag},
          {"cust_101.fls", "settings " + tag}};
}

// Gives the archive as bytes in memory, the form in which the rig's resource callback hands a
// package out.
std::string ZipBytes(const PackageFiles& files) {
  k270test::TempFolder scratch;
  const std::filesystem::path path = scratch.path() / "package.zip";
  EXPECT_TRUE(k270test::WritePackage(path, files));
  return firmhand_test::read_file(path.string());
}

// Creates missing parent folders and overwrites files of the same name. The names must be flat,
// because no folder is made for a name with a slash.
void PlantFolder(const std::filesystem::path& folder, const PackageFiles& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, content] : files) std::ofstream(folder / name, std::ios::binary) << content;
}

// The names are relative to the planted folder, so a caller can put a database folder's name in
// front and compare.
TreeSnapshot SnapshotOf(const PackageFiles& files) {
  k270test::TempFolder scratch;
  PlantFolder(scratch.path(), files);
  return k270test::SnapshotTree(scratch.path());
}

// The versions differ only in their last field: 30 is installed, 39 is newer, 25 is older. The tag
// gives each package its own file content, so the hashes show which package lies in which folder.
// These constants must stay above kCases, which copies them while the globals are initialized in
// order.
const PackageFiles kInstalled = Package("18500.5001.00.01.08.30", "installed");
const PackageFiles kPrevious = Package("18500.5001.00.01.08.20", "previous");
const PackageFiles kOldest = Package("18500.5001.00.01.08.10", "oldest");
const PackageFiles kNew = Package("18500.5001.00.01.08.39", "new");
const PackageFiles kOlderThanInstalled = Package("18500.5001.00.01.08.25", "older");
// Carries the same version as kNew but no carrier list, so a refusal comes from the description
// and not from the version.
const PackageFiles kWithoutCarrierList = {
    {"package_info.xml",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Package>\n\t<PackageVer>18500.5001.00.01.08.39</PackageVer>\n"
     "\t<PackageType>FULL</PackageType>\n</Package>\n"},
    {"fw_101.fls", "firmware new"}};

enum class Resource { zip, not_zip, missing };
// Both installed and nothing_needed count as success: exit code 0 and a service restart. With
// untouched the run ends with exit code 4, no restart and no progress.
enum class Expect { installed, nothing_needed, untouched };

struct Case {
  const char* name;
  int update_mode;
  const char* tags;  // the module's hardware tags
  PackageFiles package;
  // The package's bytes are served only with Resource::zip; with the other two values the package
  // just fills its place in the row.
  Resource resource;
  bool three_packages;  // PreInstalled, PreInstalled_old and FirmwareData_bk_bk there before
  Expect expect;
};

// Fills the three slots of the rotation from newest to oldest.
void PlantDatabase(const StagingRig& rig) {
  const std::filesystem::path root = rig.database();
  PlantFolder(root / "PreInstalled", kInstalled);
  PlantFolder(root / "PreInstalled_old", kPrevious);
  PlantFolder(root / "FirmwareData_bk_bk", kOldest);
}

// Returns the rest of each matching update in the order they were made, so "progress 5" becomes
// "5".
std::vector<std::string> UpdatesStartingWith(const StagingRig& rig, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& update : rig.view_.updates()) {
    if (update.rfind(prefix, 0) == 0) found.push_back(update.substr(prefix.size()));
  }
  return found;
}

// The database as a run should leave it.
TreeSnapshot Expected(const Case& c, const TreeSnapshot& before) {
  TreeSnapshot expected;
  switch (c.expect) {
    case Expect::installed:
      // The expected tree is built from nothing, so whatever is not added here must be gone after
      // the run. That covers the former PreInstalled_old and FirmwareData_bk_bk: their content is
      // not carried over.
      for (const auto& [name, hash] : SnapshotOf(c.package)) expected["PreInstalled/" + name] = hash;
      expected["PreInstalled"] = "dir";
      // With an empty database there is nothing to rotate, and PreInstalled stands alone.
      // Otherwise its former files must turn up unchanged one slot further, in PreInstalled_old.
      if (before.count("PreInstalled") != 0) {
        expected["PreInstalled_old"] = "dir";
        for (const auto& [name, hash] : k270test::Subtree(before, "PreInstalled")) {
          expected["PreInstalled_old/" + name] = hash;
        }
      }
      return expected;
    case Expect::nothing_needed:
      // Even a run that installs nothing drops the oldest backup. The prefix test takes out the
      // folder's own entry and everything below it; the other two slots stay as they were.
      for (const auto& [name, hash] : before) {
        if (name.rfind("FirmwareData_bk_bk", 0) != 0) expected[name] = hash;
      }
      return expected;
    case Expect::untouched:
      break;
  }
  return before;
}

const Case kCases[] = {
    {"force over three packages", kUpdateModeForce, "plain", kNew, Resource::zip, true, Expect::installed},
    {"force installs an older package", kUpdateModeForce, "plain", kOlderThanInstalled, Resource::zip, true,
     Expect::installed},
    {"force into an empty database", kUpdateModeForce, "plain", kNew, Resource::zip, false, Expect::installed},
    {"secure module takes the secure package", kUpdateModeForce, "secure", kNew, Resource::zip, true,
     Expect::installed},
    {"no update over an installed package", kUpdateModeNo, "plain", kNew, Resource::zip, true,
     Expect::nothing_needed},
    {"no update into an empty database", kUpdateModeNo, "plain", kNew, Resource::zip, false, Expect::installed},
    {"description without carriers", kUpdateModeForce, "plain", kWithoutCarrierList, Resource::zip, true,
     Expect::untouched},
    {"not a ZIP file", kUpdateModeForce, "plain", kNew, Resource::not_zip, true, Expect::untouched},
    {"package resource missing", kUpdateModeForce, "plain", kNew, Resource::missing, true, Expect::untouched},
};

TEST(UpdateRun, CaseTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StagingRig rig;
    rig.plant_module();
    rig.module_.set_setting("sec.tags", c.tags);
    const bool secure = std::string(c.tags) == "secure";
    // The text begins with PK but holds no archive, so it reaches the unpacking step and has to
    // fail there.
    const std::string bytes = c.resource == Resource::zip ? ZipBytes(c.package) : "PK no archive here";
    std::vector<std::string> asked;
    // Each request is noted before it is answered, so a refused one shows up too. A request with
    // the wrong type for the module's tags gets no package, which would turn an install case into
    // a failure.
    rig.resources_ = [&](int id, const char* type, std::string& out) {
      asked.push_back(std::to_string(id) + " " + type);
      if (c.resource == Resource::missing || std::string(type) != (secure ? "FLZS" : "FLZ")) return false;
      out = bytes;
      return true;
    };
    if (c.three_packages) PlantDatabase(rig);
    // Taken after planting and before the run. Without a database folder the snapshot is empty,
    // which Expected reads as nothing to rotate.
    const TreeSnapshot before = k270test::SnapshotTree(rig.database());
    // A global that outlives the rig, so each case has to set it again.
    g_gw_updateMode = c.update_mode;

    const StagingRig::UpdateRunEnd end = rig.update_run();

    EXPECT_FALSE(end.outcome.end_process);
    EXPECT_FALSE(end.downloading);
    // One entry means the run asked once, for the right type, and did not fall back to the other
    // one.
    EXPECT_EQ(asked, (std::vector<std::string>{secure ? "174 FLZS" : "173 FLZ"}));
    EXPECT_EQ(k270test::SnapshotTree(rig.database()), Expected(c, before));
    // Neither the package file nor an unpack folder outlives the run.
    EXPECT_TRUE(k270test::SnapshotTree(rig.paths_.UnpackRoot()).empty());
    const std::string log = rig.log_text();
    EXPECT_NE(log.find("ThreadRuningProBar Enter!"), std::string::npos);
    EXPECT_NE(log.find("ThreadRuningProBar Done!"), std::string::npos);
    const std::vector<std::string> updates = rig.view_.updates();
    // Stops here on an empty list, because back() below needs at least one element.
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), "close");
    // The blank at the end of the prefix keeps out controls whose number merely starts with the
    // same digits.
    const std::vector<std::string> status = UpdatesStartingWith(rig, "text " + std::to_string(IDC_STATUS_EDIT) + " ");
    const std::vector<std::string> progress = UpdatesStartingWith(rig, "progress ");

    if (c.expect == Expect::untouched) {
      // A failed run must not restart the service or move the bar: the database it serves has not
      // changed.
      EXPECT_EQ(end.exit_code, 4);
      EXPECT_TRUE(rig.sc_calls().empty());
      EXPECT_EQ(status, (std::vector<std::string>{"Updating resources, please wait ...", "Update resources fail ..."}));
      EXPECT_TRUE(progress.empty());
      EXPECT_EQ(end.progress_steps, 0);
    } else {
      EXPECT_EQ(end.exit_code, 0) << log;
      EXPECT_EQ(rig.sc_calls(), kRestart);
      EXPECT_EQ(status, (std::vector<std::string>{"Updating resources, please wait ...",
                                                  c.expect == Expect::installed ? "Update resources success ..."
                                                                                : "No resources needed and exit ..."}));
      // From the bar's start at 0 through 99 in steps, then full.
      ASSERT_EQ(progress.size(), 101u);
      // The values 0 to 99 make 100 updates and the final 100 makes 101, so index 99 holds "99".
      // The size is asserted first because that index would otherwise reach past a shorter list.
      EXPECT_EQ(progress.front(), "0");
      EXPECT_EQ(progress[99], "99");
      EXPECT_EQ(progress.back(), "100");
      EXPECT_EQ(end.progress_steps, 100);
    }
  }
}

// A package that could not be written out is never installed, even when a
// file of that name is left in the unpack folder from an earlier run.
TEST(UpdateRun, ALeftoverPackageIsNotInstalledWhenTheResourceIsMissing) {
  StagingRig rig;
  rig.plant_module();
  rig.resources_ = [](int, const char*, std::string&) { return false; };
  // The leftover is a valid archive with a newer version than the installed one. If the run took
  // it up, it would change the database and the comparison below would fail.
  std::ofstream(rig.paths_.UnpackRoot() / "FirmwarePacket.flz", std::ios::binary) << ZipBytes(kNew);
  PlantDatabase(rig);
  const TreeSnapshot before = k270test::SnapshotTree(rig.database());

  const StagingRig::UpdateRunEnd end = rig.update_run();

  EXPECT_EQ(end.exit_code, 4);
  EXPECT_EQ(k270test::SnapshotTree(rig.database()), before);
  EXPECT_TRUE(rig.sc_calls().empty());
  EXPECT_NE(rig.log_text().find("FindResource error="), std::string::npos);
  // The failed run also clears the leftover away, so a later run does not find it either.
  EXPECT_FALSE(std::filesystem::exists(rig.paths_.UnpackRoot() / "FirmwarePacket.flz"));
}

// The last move of the rotation fails for real: the database lies on another
// file system than the unpack folder, and folders are only ever renamed.
// The moves already made are undone; only the oldest backup is gone.
TEST(UpdateRun, AFailedMoveIsRolledBack) {
  const std::filesystem::path shm = "/dev/shm";
  struct stat shm_stat {}, temp_stat {};
  // A rename works only within one file system. The device numbers tell whether the two folders
  // lie on different ones; if they are equal, or a folder cannot be queried, the move would not
  // fail and the test has nothing to show.
  if (stat(shm.c_str(), &shm_stat) != 0 ||
      stat(std::filesystem::temp_directory_path().c_str(), &temp_stat) != 0 || shm_stat.st_dev == temp_stat.st_dev) {
    GTEST_SKIP() << "no second file system here";
  }
  // The process id keeps test processes that run side by side out of each other's folder.
  const std::filesystem::path database = shm / ("k270-update-run-" + std::to_string(getpid()));
  StagingRig rig;
  // Only the database moves to the other file system. The unpack root stays where it was, so
  // renames inside the database work and the one that brings the new package in fails.
  rig.paths_ = CFirmwarePaths(database, rig.paths_.UnpackRoot());
  rig.plant_module();
  const std::string bytes = ZipBytes(kNew);
  rig.resources_ = [&bytes](int, const char*, std::string& out) {
    out = bytes;
    return true;
  };
  PlantFolder(database / "PreInstalled", kInstalled);
  PlantFolder(database / "PreInstalled_old", kPrevious);
  PlantFolder(database / "FirmwareData_bk_bk", kOldest);
  const TreeSnapshot before = k270test::SnapshotTree(database);

  const StagingRig::UpdateRunEnd end = rig.update_run();
  // The tree is read and the folder removed before the checks, so nothing stays behind in shared
  // memory whatever they find.
  const TreeSnapshot after = k270test::SnapshotTree(database);
  std::filesystem::remove_all(database);

  EXPECT_EQ(end.exit_code, 4);
  TreeSnapshot expected;
  // PreInstalled and PreInstalled_old must be back in their own slots with their old content. The
  // oldest backup was deleted to make room, and a deletion cannot be undone by renaming.
  for (const auto& [name, hash] : before) {
    if (name.rfind("FirmwareData_bk_bk", 0) != 0) expected[name] = hash;
  }
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(rig.sc_calls().empty());
  EXPECT_NE(rig.log_text().find("Install fail, error="), std::string::npos) << rig.log_text();
  EXPECT_EQ(rig.view_.updates().back(), "close");
}

}  // namespace
