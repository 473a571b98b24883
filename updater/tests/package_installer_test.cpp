/*
 * Runs the installer on a database in a temporary folder and compares the folder tree before and
 * after, so that lost, stray or changed files show. A test plants folders, writes a package
 * archive, takes a snapshot, calls Update and compares the new snapshot with the one Rotated or
 * WithoutBackup derives from the old. FaultyMoves stands between the installer and the file
 * system, records the moves and makes chosen ones fail. Its record and its list of failures last
 * for a whole test, so tests with several runs reset them where the numbering matters. The
 * remaining tests cover the real folder moves and the mapping of modes and results.
 */
#include "PackageInstaller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PackageInfo.h"
#include "UpdateOutcome.h"
#include "hostile_xml.h"
#include "package_writer.h"
#include "temp_folder.h"
#include "tree_snapshot.h"

namespace {

using k270test::PackageFiles;
using k270test::TreeSnapshot;

const std::filesystem::path kArchives = std::filesystem::path(K270_UPDATE_TEST_DATA) / "zip";

// Goes through the real writer, so a planted description has the form the reader expects. The
// scratch folder is gone on return and the text alone is kept. A failed write is reported with
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Description(const PackageInfo& info) {
  k270test::TempFolder scratch;
  const std::filesystem::path path = scratch.path() / kPackageInfoFileName;
  EXPECT_TRUE(WritePackageInfo(path, info));
  return k270test::ReadFile(path);
}

// The file names come from the id: carrier 101 names fw_101.fls and cust_101.fls. Two carriers
// with one id in a package would therefore share their files.
CarrierInfo Carrier(const std::string& id, const std::string& ver) {
  return CarrierInfo{id, ver, "fw_" + id + ".fls", "1.0", "cust_" + id + ".fls", "000.000"};
}

// A package: its description and the files its carriers name.
PackageFiles Package(const std::string& version, const std::string& type, const std::vector<CarrierInfo>& carriers,
                     const std::string& tag) {
  // The tag ends up in the content of the firmware and settings files. Carrier 101 has the same
  // file names in the installed and in the new package, but "firmware 101 installed" and "firmware
  // 101 new" hash differently, which shows whose file was kept.
  PackageFiles files = {{kPackageInfoFileName, Description({version, type, carriers})}};
  for (const CarrierInfo& carrier : carriers) {
    files.emplace_back(carrier.fw_image_file, "firmware " + carrier.id + " " + tag);
    files.emplace_back(carrier.cust_pack_file, "settings " + carrier.id + " " + tag);
  }
  return files;
}

// Creates the folder itself but no subfolders for the names. A name that cannot be opened as a
// file, such as ".." or an empty one, is skipped without an error; the merge test with the carried
// name ".." relies on that.
void PlantFolder(const std::filesystem::path& folder, const PackageFiles& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, content] : files) std::ofstream(folder / name, std::ios::binary) << content;
}

// The names in the result are relative to the package itself, without a leading PreInstalled;
// Rotated adds that part.
TreeSnapshot SnapshotOf(const PackageFiles& files) {
  k270test::TempFolder scratch;
  PlantFolder(scratch.path(), files);
  return k270test::SnapshotTree(scratch.path());
}

// Moves that fail on chosen calls (counted from 1), passing the rest to the
// file system; every call is recorded.
class FaultyMoves : public IFolderMoves {
 public:
  std::vector<int> failing_calls;
  // Failed moves are recorded too, by folder name without the path. The length of this list is
  // also the number of the current call, so clearing it starts the count at 1 again.
  std::vector<std::string> calls;

  std::error_code Move(const std::filesystem::path& from, const std::filesystem::path& to) override {
    calls.push_back(from.filename().string() + " -> " + to.filename().string());
    for (int n : failing_calls) {
      // Returns before the file system is touched, so a failing move leaves both folders exactly
      // as they were.
      if (n == static_cast<int>(calls.size())) return std::make_error_code(std::errc::permission_denied);
    }
    return real_.Move(from, to);
  }
  // Removals are passed on without a record, so the lists of moves in the tests do not show when a
  // backup was dropped.
  void RemoveTree(const std::filesystem::path& folder) override { real_.RemoveTree(folder); }

 private:
  CFolderMoves real_;
};

const std::vector<CarrierInfo> kInstalledCarriers = {Carrier("101", "1.0.0.0"), Carrier("202", "1.0.0.0")};
// A fixed time makes the name of the unpack folder predictable. tm_year counts from 1900 and
// tm_mon from 0, so 126 and 0 appear in the name as 2026-1, without a leading zero.
const std::tm kNow = [] {
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  return when;
}();

// Each test gets a new fixture with its own temporary folder, holding the database in db and the
// unpack root in tmp. folder_ must stay declared before paths_, which is built from its path.
class Database : public testing::Test {
 protected:
  Database() : paths_(folder_.path() / "db", folder_.path() / "tmp" / "zoltaryziptmp") {}
  // Runs before the members are destroyed, so files a test made read-only are writable again when
  // folder_ is cleaned up.
  ~Database() override { k270test::MakeWritable(folder_.path()); }

  // The package lies inside the unpack root, so one check for an empty root covers the package
  // file as well as the unpack folder.
  std::filesystem::path PackagePath() const { return paths_.UnpackRoot() / "FirmwarePacket.flz"; }

  // The usual database: an installed package, a previous one and a leftover
  // oldest backup.
  void PlantInstalled(bool with_old = true, bool with_backup = true) {
    // Kept in installed_ for the test. The previous package has no carriers and so consists of its
    // description alone, while the backup is one file that is no package at all.
    installed_ = Package("1.0.0.0.05.05", "FULL", kInstalledCarriers, "installed");
    PlantFolder(paths_.PreInstalled(), installed_);
    if (with_old) PlantFolder(paths_.PreInstalledOld(), Package("1.0.0.0.04.00", "FULL", {}, "old"));
    if (with_backup) PlantFolder(paths_.FirmwareDataBackup(), {{"leftover.bin", "oldest"}});
  }

  void PlantPackage(const PackageFiles& files) { ASSERT_TRUE(k270test::WritePackage(PackagePath(), files)); }

  // Covers the database alone. What a run leaves in the unpack root is checked apart from it, by
  // ExpectUnpackRootEmpty.
  TreeSnapshot Tree() const { return k270test::SnapshotTree(paths_.DatabaseRoot()); }

  // Runs the update as the update thread does; the installer is gone after.
  int Update(int mode) {
    CPackageInstaller installer(paths_, PackagePath(), mode, moves_, kNow);
    const int result = installer.Update();
    // The outcome is copied into the fixture while the installer still exists; it is destroyed
    // when this function returns.
    rollback_failed_ = installer.RollBackFailed();
    failure_code_ = installer.FailureCode();
    failure_text_ = installer.FailureText();
    return result;
  }

  // After every run: the package file and the unpack folder are gone.
  void ExpectUnpackRootEmpty() {
    EXPECT_TRUE(k270test::SnapshotTree(paths_.UnpackRoot()).empty())
        << k270test::Describe(k270test::SnapshotTree(paths_.UnpackRoot()));
  }

  k270test::TempFolder folder_;
  CFirmwarePaths paths_;
  FaultyMoves moves_;
  PackageFiles installed_;
  bool rollback_failed_ = false;
  std::error_code failure_code_;
  std::string failure_text_;
};

// The database after a rotation: new package installed, the installed one
// kept as the previous, no oldest backup.
TreeSnapshot Rotated(const TreeSnapshot& before, const TreeSnapshot& incoming) {
  // Built from nothing, so a previous package and a backup in the old tree are left out: both are
  // dropped by a rotation that succeeds.
  TreeSnapshot after;
  after["PreInstalled"] = "dir";
  for (const auto& [name, hash] : incoming) after["PreInstalled/" + name] = hash;
  const TreeSnapshot current = k270test::Subtree(before, "PreInstalled");
  // An empty database has nothing to keep, so the result then holds PreInstalled alone and no
  // empty PreInstalled_old.
  if (before.count("PreInstalled")) after["PreInstalled_old"] = "dir";
  for (const auto& [name, hash] : current) after["PreInstalled_old/" + name] = hash;
  return after;
}

// Works on a copy, so the caller's snapshot stays whole. The prefix takes out the folder entry and
// what lies below it, and erase returns the next entry because the erased iterator is no longer
// valid.
TreeSnapshot WithoutBackup(TreeSnapshot tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    it = it->first.rfind("FirmwareData_bk_bk", 0) == 0 ? tree.erase(it) : std::next(it);
  }
  return tree;
}

TEST_F(Database, NewerFullPackageRotatesTheDatabase) {
  PlantInstalled();
  const PackageFiles incoming = Package("1.0.0.0.05.06", "FULL", {Carrier("101", "1.0.0.1")}, "new");
  PlantPackage(incoming);
  const TreeSnapshot before = Tree();
  ASSERT_EQ(Update(kModeCompareAndMerge), kRunInstalled);
  EXPECT_EQ(Tree(), Rotated(before, SnapshotOf(incoming))) << k270test::Describe(Tree());
  // The order matters because a move refuses an existing destination: the previous package makes
  // room for the installed one, and that for the new one. The leftover backup had to go before the
  // first move.
  EXPECT_EQ(moves_.calls, (std::vector<std::string>{"PreInstalled_old -> FirmwareData_bk_bk",
                                                    "PreInstalled -> PreInstalled_old",
                                                    "2026-1-5_7-8-9_flztmp -> PreInstalled"}));
  ExpectUnpackRootEmpty();
}

TEST_F(Database, RotationFromEveryStartingState) {
  struct Case {
    const char* what;
    bool installed, old, backup;
  } cases[] = {
      {"empty database", false, false, false},
      {"installed only", true, false, false},
      {"installed and previous", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the result of the row before, so each row really begins in the state it names.
    std::filesystem::remove_all(paths_.DatabaseRoot());
    if (c.installed) PlantFolder(paths_.PreInstalled(), Package("1.0.0.0.01.00", "FULL", {}, "installed"));
    if (c.old) PlantFolder(paths_.PreInstalledOld(), Package("1.0.0.0.00.09", "FULL", {}, "old"));
    if (c.backup) PlantFolder(paths_.FirmwareDataBackup(), {{"x", "y"}});
    const PackageFiles incoming = Package("2.0.0.0.02.00", "FULL", {Carrier("1", "1.0.0.0")}, "new");
    PlantPackage(incoming);
    const TreeSnapshot before = Tree();
    ASSERT_EQ(Update(kModeAlwaysInstall), kRunInstalled);
    EXPECT_EQ(Tree(), Rotated(before, SnapshotOf(incoming))) << k270test::Describe(Tree());
    ExpectUnpackRootEmpty();
  }
}

// A failure at each move of the rotation is undone: the installed and the
// previous package are where they were; only the oldest backup is gone.
TEST_F(Database, FailedMoveIsRolledBack) {
  // Failing move 1 leaves nothing to undo, 2 needs the previous package moved back, and 3 needs
  // the installed and then the previous one moved back. Moves made for the undoing have higher
  // numbers and succeed.
  for (int failing : {1, 2, 3}) {
    SCOPED_TRACE("failing move " + std::to_string(failing));
    std::filesystem::remove_all(paths_.DatabaseRoot());
    PlantInstalled();
    PlantPackage(Package("1.0.0.0.06.00", "FULL", {Carrier("101", "2.0.0.0")}, "new"));
    const TreeSnapshot before = Tree();
    // Without this the calls of the earlier rounds would count, and the chosen number would meet
    // another move or none.
    moves_.calls.clear();
    moves_.failing_calls = {failing};
    EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
    // The backup is missing even when the first move fails, since it is removed before that move.
    EXPECT_EQ(Tree(), WithoutBackup(before)) << k270test::Describe(Tree());
    EXPECT_FALSE(rollback_failed_);
    EXPECT_EQ(failure_code_, std::make_error_code(std::errc::permission_denied));
    EXPECT_NE(failure_text_.find("Cannot move"), std::string::npos) << failure_text_;
    ExpectUnpackRootEmpty();
  }
}

TEST_F(Database, FailedRollBackIsReportedAndStops) {
  PlantInstalled();
  const TreeSnapshot before = Tree();
  PlantPackage(Package("1.0.0.0.06.00", "FULL", {}, "new"));
  // The new package cannot move in, nor the installed one back.
  moves_.failing_calls = {3, 4};
  // Call 4 is the first move of the roll-back, PreInstalled_old to PreInstalled. When it fails,
  // the previous package stays in the backup folder, as its own place is still taken.
  EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
  EXPECT_TRUE(rollback_failed_);
  EXPECT_EQ(failure_code_, std::make_error_code(std::errc::permission_denied));
  EXPECT_NE(failure_text_.find("PreInstalled_old"), std::string::npos) << failure_text_;
  EXPECT_EQ(moves_.calls.size(), 4u) << "the roll-back stops at its failed move";
  // Nothing is lost: each package is still in one piece, one place further.
  TreeSnapshot expected;
  // Shifts each entry one folder on: PreInstalled/fw_101.fls becomes PreInstalled_old/fw_101.fls.
  // 16 and 12 are the lengths of the two names. The longer must be tried first, because
  // PreInstalled is a prefix of both; entries of the old backup match neither and drop out.
  for (const auto& [name, hash] : before) {
    if (name.rfind("PreInstalled_old", 0) == 0) {
      expected["FirmwareData_bk_bk" + name.substr(16)] = hash;
    } else if (name.rfind("PreInstalled", 0) == 0) {
      expected["PreInstalled_old" + name.substr(12)] = hash;
    }
  }
  EXPECT_EQ(Tree(), expected) << k270test::Describe(Tree());
}

// A roll-back that stopped at its first move leaves the installed package in
// PreInstalled_old and the previous one in FirmwareData_bk_bk; the next run
// puts them back before it rotates, so neither is dropped.
TEST_F(Database, NextRunRestoresWhatAStoppedRollBackLeft) {
  // The first row shows that the restore comes before the decision: with PreInstalled still
  // missing, install-into-empty would install, but the restored package makes it answer that
  // nothing is needed.
  struct Case {
    const char* what;
    int mode;
    int result;
  } cases[] = {
      {"nothing needed", kModeInstallIntoEmpty, kRunNothingNeeded},
      {"package refused", kModeCompareAndMerge, kRunFailed},
      {"another install", kModeAlwaysInstall, kRunInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    PlantInstalled();
    const TreeSnapshot before = WithoutBackup(Tree());
    PlantPackage(Package("1.0.0.0.06.00", "FULL", {}, "new"));
    moves_.calls.clear();
    moves_.failing_calls = {3, 4};  // the new package cannot move in, nor the installed one back
    // Produces the damaged state with a real run, and the asserts make sure of it before the run
    // under test begins.
    ASSERT_EQ(Update(kModeAlwaysInstall), kRunFailed);
    ASSERT_TRUE(rollback_failed_);
    ASSERT_FALSE(std::filesystem::exists(paths_.PreInstalled()));

    // Both lists are reset, so the second run is numbered from 1 and its moves succeed.
    moves_.calls.clear();
    moves_.failing_calls.clear();
    // Older than the installed package: compare mode refuses it.
    const PackageFiles again = Package("1.0.0.0.05.00", "FULL", {Carrier("101", "3.0.0.0")}, "again");
    PlantPackage(again);
    ASSERT_EQ(Update(c.mode), c.result);
    // Guards the range below, which would reach past the end with fewer than two recorded moves.
    ASSERT_GE(moves_.calls.size(), 2u);
    // The installed package goes back first, because that empties PreInstalled_old for the
    // previous one. Moves of a later rotation may follow, so just the first two are compared.
    EXPECT_EQ(std::vector<std::string>(moves_.calls.begin(), moves_.calls.begin() + 2),
              (std::vector<std::string>{"PreInstalled_old -> PreInstalled", "FirmwareData_bk_bk -> PreInstalled_old"}));
    if (c.result == kRunInstalled) {
      // Compared with the tree from before the damage: a restore followed by a rotation must give
      // the same as a rotation of the intact database.
      EXPECT_EQ(Tree(), Rotated(before, SnapshotOf(again))) << k270test::Describe(Tree());
    } else {
      EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
    }
    ExpectUnpackRootEmpty();
  }
}

// Each folder missing below PreInstalled is filled from the next backup; a
// database with PreInstalled is left as it is.
TEST_F(Database, RestoreFillsEachMissingFolderFromTheNextBackup) {
  // The first row shows that a present PreInstalled stops the restore, even with a backup there
  // and PreInstalled_old missing. With the backup alone, it moves straight to PreInstalled and not
  // by way of PreInstalled_old.
  struct Case {
    const char* what;
    bool installed, old, backup;
    std::vector<std::string> moves;
  } cases[] = {
      {"installed, backup", true, false, true, {}},
      {"backup only", false, false, true, {"FirmwareData_bk_bk -> PreInstalled"}},
      {"previous only", false, true, false, {"PreInstalled_old -> PreInstalled"}},
      {"complete database", true, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    if (c.installed) PlantFolder(paths_.PreInstalled(), Package("1.0.0.0.01.00", "FULL", {}, "installed"));
    if (c.old) PlantFolder(paths_.PreInstalledOld(), Package("1.0.0.0.00.09", "FULL", {}, "old"));
    if (c.backup) PlantFolder(paths_.FirmwareDataBackup(), Package("1.0.0.0.00.08", "FULL", {}, "backup"));
    moves_.calls.clear();
    // The restore is called by itself, without Update and without a package, so the recorded moves
    // are its own.
    CPackageInstaller installer(paths_, PackagePath(), kModeAlwaysInstall, moves_, kNow);
    EXPECT_TRUE(installer.RestoreInterruptedRollBack());
    EXPECT_EQ(moves_.calls, c.moves);
    // Having nothing to do counts as success, and the text stays empty exactly when no folder was
    // moved.
    EXPECT_EQ(installer.RestoreText().empty(), c.moves.empty()) << installer.RestoreText();
  }
}

// When the backups cannot be put back, the run neither rotates nor drops
// anything and says why.
TEST_F(Database, RestoreThatFailsRefusesToRotate) {
  PlantInstalled();
  PlantPackage(Package("1.0.0.0.06.00", "FULL", {}, "new"));
  moves_.failing_calls = {3, 4};
  ASSERT_EQ(Update(kModeAlwaysInstall), kRunFailed);
  const TreeSnapshot left = Tree();

  // The rounds build on each other and the database is not reset. The first fails at once and
  // changes nothing; the second finds the same state, moves the installed package back and fails
  // at the previous one.
  for (int failing : {1, 2}) {
    SCOPED_TRACE("failing restore move " + std::to_string(failing));
    moves_.calls.clear();
    moves_.failing_calls = {failing};
    // Planted again for each round, since a run removes its package even when it fails.
    PlantPackage(Package("1.0.0.0.07.00", "FULL", {}, "newer"));
    EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
    EXPECT_EQ(moves_.calls.size(), static_cast<size_t>(failing)) << "no rotation after a failed restore";
    EXPECT_NE(failure_text_.find("database not rotated"), std::string::npos) << failure_text_;
    ExpectUnpackRootEmpty();
    if (failing == 1) {
      EXPECT_EQ(Tree(), left) << k270test::Describe(Tree());
    }
  }
  // The second try moved the installed package back; the previous one is
  // still in FirmwareData_bk_bk, not dropped.
  EXPECT_TRUE(std::filesystem::exists(paths_.PreInstalled() / kPackageInfoFileName));
  // A rotation started in this state would begin by removing the backup folder, which here holds
  // the sole copy of the previous package.
  EXPECT_TRUE(std::filesystem::exists(paths_.FirmwareDataBackup() / kPackageInfoFileName));
}

TEST_F(Database, FailureAtTheLastMoveWithoutPreviousPackage) {
  // Without a previous package the rotation has two moves instead of three, so moving the new
  // package in is call 2. With no backup to lose either, the tree must come back unchanged.
  PlantInstalled(false, false);
  const TreeSnapshot before = Tree();
  PlantPackage(Package("1.0.0.0.06.00", "FULL", {}, "new"));
  moves_.failing_calls = {2};  // PreInstalled -> old worked, the new one cannot follow
  EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
  EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
}

struct ModeCase {
  const char* what;
  int mode;
  // In the unreadable state the usual package is planted and its description then overwritten with
  // broken XML, so its other files are still there.
  enum { none, readable, unreadable } installed;
  PackageFiles incoming;
  int result;
};

// The installed version ends in 05.05, and the three packages lie one below, one above and level
// with it. The level one has its type in lower case and must still count as full, or its result
// would be a merge and not a plain rotation.
TEST_F(Database, ModesDecideWhetherToInstall) {
  const PackageFiles older = Package("1.0.0.0.05.04", "FULL", {Carrier("101", "1.0.0.0")}, "older");
  const PackageFiles newer = Package("1.0.0.0.05.06", "FULL", {Carrier("101", "1.0.0.0")}, "newer");
  const PackageFiles same = Package("1.0.0.0.05.05", "full", {Carrier("101", "1.0.0.0")}, "same");
  const ModeCase cases[] = {
      {"install-into-empty over an installed package", kModeInstallIntoEmpty, ModeCase::readable, newer,
       kRunNothingNeeded},
      {"install-into-empty over nothing", kModeInstallIntoEmpty, ModeCase::none, older, kRunInstalled},
      {"install-into-empty over an unreadable description", kModeInstallIntoEmpty, ModeCase::unreadable, older,
       kRunInstalled},
      {"always install an older package", kModeAlwaysInstall, ModeCase::readable, older, kRunInstalled},
      {"compare: older refused", kModeCompareAndMerge, ModeCase::readable, older, kRunFailed},
      {"compare: equal version installs", kModeCompareAndMerge, ModeCase::readable, same, kRunInstalled},
      {"compare: newer installs", kModeCompareAndMerge, ModeCase::readable, newer, kRunInstalled},
      {"compare: nothing installed", kModeCompareAndMerge, ModeCase::none, older, kRunInstalled},
      {"new description without CarrierList", kModeAlwaysInstall, ModeCase::readable,
       {{kPackageInfoFileName, "<Package><PackageVer>9</PackageVer><PackageType>FULL</PackageType></Package>"}},
       kRunFailed},
      {"no description in the package", kModeAlwaysInstall, ModeCase::none, {{"fw.fls", "x"}}, kRunFailed},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    if (c.installed != ModeCase::none) PlantInstalled();
    if (c.installed == ModeCase::unreadable) {
      // An unreadable description counts as no installed package for install-into-empty, yet the
      // folder is still kept as PreInstalled_old, as the comparison with Rotated shows.
      std::ofstream(paths_.PreInstalled() / kPackageInfoFileName, std::ios::trunc) << "<Package><Broken";
    }
    PlantPackage(c.incoming);
    const TreeSnapshot before = Tree();
    ASSERT_EQ(Update(c.mode), c.result);
    if (c.result == kRunInstalled) {
      EXPECT_EQ(Tree(), Rotated(before, SnapshotOf(c.incoming))) << k270test::Describe(Tree());
    } else if (c.result == kRunNothingNeeded) {
      // A run that finds nothing to do still drops the oldest backup, unlike a refused one.
      EXPECT_EQ(Tree(), WithoutBackup(before)) << k270test::Describe(Tree());
    } else {
      // Refused before the rotation began: not even the oldest backup goes.
      EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
    }
    ExpectUnpackRootEmpty();
  }
}

TEST_F(Database, PartialPackageIsMergedWithTheInstalledCarriers) {
  PlantInstalled();
  const TreeSnapshot before = Tree();
  // Carrier 101 comes newer; 202 is only installed and is carried over.
  const PackageFiles incoming = Package("1.0.0.0.05.06", "PARTIAL", {Carrier("101", "1.0.0.1")}, "new");
  PlantPackage(incoming);
  // The merge decides carrier by carrier: 101 is in the package and comes from there, 202 is
  // missing from it and is taken over with its entry and both files.
  ASSERT_EQ(Update(kModeCompareAndMerge), kRunInstalled);

  PackageInfo merged;
  ASSERT_TRUE(ReadPackageInfo(paths_.PreInstalled() / kPackageInfoFileName, merged));
  EXPECT_EQ(merged.package_ver, "1.0.0.0.05.06");
  // The package came as PARTIAL, but the merged one has every carrier and is described as FULL.
  // The version is that of the new package.
  EXPECT_EQ(merged.package_type, "FULL");
  ASSERT_EQ(merged.carriers.size(), 2u);
  // The package's carriers come first, the carried ones after them.
  EXPECT_EQ(merged.carriers[0].id, "101");
  EXPECT_EQ(merged.carriers[0].ver, "1.0.0.1");
  EXPECT_EQ(merged.carriers[1].id, "202");
  EXPECT_EQ(merged.carriers[1].fw_image_file, "fw_202.fls");

  // The new carrier's files are the package's, the carried ones the
  // installed package's.
  const TreeSnapshot tree = Tree();
  const TreeSnapshot incoming_tree = SnapshotOf(incoming);
  EXPECT_EQ(tree.at("PreInstalled/fw_101.fls"), incoming_tree.at("fw_101.fls"));
  EXPECT_EQ(tree.at("PreInstalled/fw_202.fls"), before.at("PreInstalled/fw_202.fls"));
  EXPECT_EQ(tree.at("PreInstalled/cust_202.fls"), before.at("PreInstalled/cust_202.fls"));
  // The merge copies the carried files and does not move them, so the installed package goes to
  // PreInstalled_old complete.
  EXPECT_EQ(k270test::Subtree(tree, "PreInstalled_old"), k270test::Subtree(before, "PreInstalled"));
  EXPECT_EQ(tree.count("FirmwareData_bk_bk"), 0u);
  ExpectUnpackRootEmpty();
}

TEST_F(Database, MergeRefusalsLeaveTheDatabaseAlone) {
  struct Case {
    const char* what;
    std::vector<CarrierInfo> incoming;
    std::optional<CarrierInfo> installed_extra;
  } cases[] = {
      {"a carrier would go back in version", {Carrier("101", "0.9.0.0")}, std::nullopt},
      {"a carried file is missing",
       {Carrier("101", "1.0.0.0")},
       CarrierInfo{"303", "1.0.0.0", "fw_303.fls", "1", "not_there.fls", "1"}},
      {"a carried name is no file", {Carrier("101", "1.0.0.0")}, CarrierInfo{"303", "1.0.0.0", "..", "1", "", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    std::vector<CarrierInfo> installed = kInstalledCarriers;
    if (c.installed_extra) installed.push_back(*c.installed_extra);
    PlantFolder(paths_.PreInstalled(), Package("1.0.0.0.05.05", "FULL", installed, "installed"));
    // Package has just created this file, because it makes one for each name its carriers give.
    // Removing it leaves a description that names a missing file; in the other rows there is
    // nothing to remove, which is no error.
    std::filesystem::remove(paths_.PreInstalled() / "not_there.fls");
    PlantFolder(paths_.PreInstalledOld(), {{"old.bin", "old"}});
    const TreeSnapshot before = Tree();
    PlantPackage(Package("1.0.0.0.05.06", "PART", c.incoming, "new"));
    EXPECT_EQ(Update(kModeCompareAndMerge), kRunFailed);
    EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
    // The merge is finished before the rotation starts, so a refusal needs no roll-back.
    EXPECT_TRUE(moves_.calls.empty());
    ExpectUnpackRootEmpty();
  }
}

// Descriptions that would exhaust TinyXML's stack, time or memory are
// refused before it parses them: the update fails and names the bound, the
// database is as it was and nothing is left in the unpack root.
TEST_F(Database, DescriptionsOutsideTheInputBoundsFailTheRun) {
  // Complete but for the closing tag, so the part each row adds is the reason for the failure and
  // not a missing element.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Package><PackageVer>9.0.0.0.00.00</PackageVer>"
                           "<PackageType>FULL</PackageType><CarrierList/>";
  const struct {
    const char* what;
    std::string description;
    const char* bound;
  } cases[] = {
      {"nesting", head + k270test::NestedElements(100000, false) + "</Package>", "nested deeper than 64 levels"},
      {"attributes", head + k270test::ElementWithAttributes("Carrier", 50000) + "</Package>",
       "holding an element with more than 64 attributes"},
      {"size", head + std::string(2u << 20, ' ') + "</Package>", "larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    PlantInstalled();
    const TreeSnapshot before = Tree();
    PlantPackage({{kPackageInfoFileName, c.description}});
    moves_.calls.clear();
    EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
    EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
    EXPECT_TRUE(moves_.calls.empty());
    // Asks for the text of the one bound, because a failed run alone could have other causes.
    EXPECT_NE(failure_text_.find(c.bound), std::string::npos) << failure_text_;
    ExpectUnpackRootEmpty();
  }
}

TEST_F(Database, MergedDescriptionThatCannotBeWrittenFailsTheRun) {
  // The installed description is in Latin-1; carrying its carrier over would
  // install a description that no longer reads.
  PlantFolder(paths_.PreInstalled(),
              {{kPackageInfoFileName,
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Package><PackageVer>1.0.0.0.05.05</PackageVer>"
                "<PackageType>FULL</PackageType><CarrierList><Carrier id=\"T\xE9l\xE9\" ver=\"1\">"
                "<FWImage file=\"fw.fls\" ver=\"1\"/><CustPack file=\"cust.fls\" ver=\"1\"/></Carrier>"
                "</CarrierList></Package>"},
               {"fw.fls", "fw"},
               {"cust.fls", "cust"}});
  const TreeSnapshot before = Tree();
  // The partial type is what brings the installed carriers in; a full package would replace them
  // without copying the foreign bytes. The installed description can be read, so the run gets as
  // far as writing the merged one and fails there.
  PlantPackage(Package("1.0.0.0.05.06", "PART", {Carrier("101", "1.0.0.0")}, "new"));
  EXPECT_EQ(Update(kModeCompareAndMerge), kRunFailed);
  EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
  EXPECT_TRUE(moves_.calls.empty());
  ExpectUnpackRootEmpty();
}

TEST_F(Database, CarriedFilesAreTakenByBaseNameOnly) {
  // The installed description names its files with folder parts; only the
  // base names inside PreInstalled are used.
  PlantFolder(folder_.path() / "outside", {{"secret.fls", "must not be copied"}});
  // One path uses backslashes and the other slashes. Both must be cut on each platform, although a
  // backslash is an ordinary character in a POSIX file name.
  const PackageInfo installed{
      "1.0.0.0.05.05",
      "FULL",
      {CarrierInfo{"303", "1.0.0.0", "..\\..\\outside\\fw.fls", "1", "../../outside/secret.fls", "1"}}};
  PlantFolder(paths_.PreInstalled(), {{kPackageInfoFileName, Description(installed)},
                                      {"fw.fls", "installed fw"},
                                      {"secret.fls", "installed cust"}});
  PlantPackage(Package("1.0.0.0.05.06", "PART", {Carrier("101", "1.0.0.0")}, "new"));
  ASSERT_EQ(Update(kModeCompareAndMerge), kRunInstalled);
  EXPECT_EQ(k270test::ReadFile(paths_.PreInstalled() / "fw.fls"), "installed fw");
  EXPECT_EQ(k270test::ReadFile(paths_.PreInstalled() / "secret.fls"), "installed cust");
  // Checks the other direction too: the file outside is unchanged, and the count of one entry
  // shows that nothing was written next to it.
  EXPECT_EQ(k270test::ReadFile(folder_.path() / "outside" / "secret.fls"), "must not be copied");
  EXPECT_EQ(k270test::SnapshotTree(folder_.path() / "outside").size(), 1u);
}

TEST_F(Database, DamagedPackagesFailWithTheDatabaseUnchanged) {
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> archive;  // none: no package file at all
  } cases[] = {
      {"CRC mismatch", kArchives / "crc_mismatch.zip"},
      {"truncated member", kArchives / "truncated_member.zip"},
      {"stored member shorter than its size", kArchives / "short_stored.zip"},
      {"encrypted member", kArchives / "minizip_encrypted.zip"},
      {"not a ZIP file", kArchives / "make_archives.py"},
      {"no package", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(paths_.DatabaseRoot());
    PlantInstalled(true, false);
    const TreeSnapshot before = Tree();
    // copy_file fails when the target exists, so each row depends on the run before having removed
    // its package. The row without an archive runs with no package file.
    if (c.archive) std::filesystem::copy_file(*c.archive, PackagePath());
    EXPECT_EQ(Update(kModeAlwaysInstall), kRunFailed);
    EXPECT_EQ(Tree(), before) << k270test::Describe(Tree());
    // The record is not cleared between the rows, so this holds for all runs so far: a damaged
    // package is found before the first move.
    EXPECT_TRUE(moves_.calls.empty());
    ExpectUnpackRootEmpty();
  }
}

TEST_F(Database, HostileNamesUnpackInsideTheUnpackFolder) {
  std::filesystem::copy_file(kArchives / "python_hostile.zip", PackagePath());
  CPackageInstaller installer(paths_, PackagePath(), kModeAlwaysInstall, moves_, kNow);
  // The steps are called one by one instead of through Update, which would have emptied the unpack
  // root before its content could be looked at.
  ASSERT_TRUE(installer.UnzipAll());
  const std::string unpack = installer.UnpackFolder().lexically_relative(folder_.path()).generic_string();
  EXPECT_EQ(unpack, "tmp/zoltaryziptmp/2026-1-5_7-8-9_flztmp");
  // The snapshot covers the whole temporary folder, database included, so an entry that climbs out
  // to another place in it is seen.
  for (const auto& [name, hash] : k270test::SnapshotTree(folder_.path())) {
    // The second test lets the parents of the unpack folder through: "tmp" is a prefix of its
    // path. The third is for the package file, which lies next to it.
    const bool inside = name.rfind(unpack, 0) == 0 || unpack.rfind(name, 0) == 0 ||
                        name == "tmp/zoltaryziptmp/FirmwarePacket.flz";
    EXPECT_TRUE(inside) << name << " is outside the unpack folder";
  }
  EXPECT_EQ(k270test::ReadFile(installer.UnpackFolder() / "x.txt"), "x");
  EXPECT_EQ(installer.CompareAndInstall(), kRunFailed);  // no description
}

TEST_F(Database, NameThatStillLeavesTheFolderFailsTheUnpacking) {
  std::filesystem::copy_file(kArchives / "parent_folder_entry.zip", PackagePath());
  CPackageInstaller installer(paths_, PackagePath(), kModeAlwaysInstall, moves_, kNow);
  // One such name fails the unpacking as a whole; the entry is not skipped with the rest reported
  // as a success.
  EXPECT_FALSE(installer.UnzipAll());
}

TEST_F(Database, ReadOnlyFilesOfTheOldestBackupAreRemoved) {
  PlantInstalled(true, false);
  PlantFolder(paths_.FirmwareDataBackup(), {{"locked.fls", "read-only"}});
  // Matters most on Windows, where a read-only file cannot be deleted until the attribute is
  // cleared. On POSIX systems the permissions of the folder decide.
  std::filesystem::permissions(paths_.FirmwareDataBackup() / "locked.fls", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const TreeSnapshot before = Tree();
  const PackageFiles incoming = Package("1.0.0.0.06.00", "FULL", {Carrier("101", "2.0.0.0")}, "new");
  PlantPackage(incoming);
  ASSERT_EQ(Update(kModeAlwaysInstall), kRunInstalled) << failure_text_;
  EXPECT_EQ(Tree(), Rotated(before, SnapshotOf(incoming))) << k270test::Describe(Tree());
}

TEST_F(Database, CarrierWithoutFilesIsCarriedWithoutCopies) {
  const PackageInfo installed{"1.0.0.0.05.05", "FULL", {CarrierInfo{"404", "1.0.0.0", "", "", "", ""}}};
  PlantFolder(paths_.PreInstalled(), {{kPackageInfoFileName, Description(installed)}});
  PlantPackage(Package("1.0.0.0.05.06", "PART", {Carrier("101", "1.0.0.0")}, "new"));
  // An empty file name means there is nothing to copy. It must not be treated like the missing
  // file that makes a merge fail, and the carrier still gets into the merged description.
  ASSERT_EQ(Update(kModeCompareAndMerge), kRunInstalled);
  PackageInfo merged;
  ASSERT_TRUE(ReadPackageInfo(paths_.PreInstalled() / kPackageInfoFileName, merged));
  ASSERT_EQ(merged.carriers.size(), 2u);
  EXPECT_EQ(merged.carriers[1].id, "404");
}

TEST(FolderMoves, RefusesAnExistingDestination) {
  k270test::TempFolder folder;
  PlantFolder(folder.path() / "from", {{"a", "a"}});
  std::filesystem::create_directories(folder.path() / "empty");
  CFolderMoves moves;
  // An empty folder is the telling case, because a POSIX rename would replace it without an error.
  // Move must refuse it by itself for the result to be the same on each platform.
  EXPECT_EQ(moves.Move(folder.path() / "from", folder.path() / "empty"), std::make_error_code(std::errc::file_exists));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "from" / "a"));
  // A std::error_code is false on success, so EXPECT_FALSE means that the move worked and
  // EXPECT_TRUE below that it failed.
  EXPECT_FALSE(moves.Move(folder.path() / "from", folder.path() / "to"));
  EXPECT_EQ(k270test::ReadFile(folder.path() / "to" / "a"), "a");
  EXPECT_TRUE(moves.Move(folder.path() / "missing", folder.path() / "elsewhere"));
}

TEST_F(Database, UnpacksNamesBeyondAscii) {
  std::filesystem::copy_file(kArchives / "python_names.zip", PackagePath());
  CPackageInstaller installer(paths_, PackagePath(), kModeAlwaysInstall, moves_, kNow);
  ASSERT_TRUE(installer.UnzipAll());
  const TreeSnapshot unpacked = k270test::SnapshotTree(installer.UnpackFolder());
  // The folder and the file in it are one entry each.
  EXPECT_EQ(unpacked.size(), 2u) << k270test::Describe(unpacked);
  // The literal is split before the e, which is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(unpacked.count("gr\xC3\xBC\xC3\x9F" "e/\xC3\xBC.txt"), 1u) << k270test::Describe(unpacked);
}

TEST_F(Database, MissingDatabaseRootIsCreated) {
  ASSERT_FALSE(std::filesystem::exists(paths_.DatabaseRoot()));
  const PackageFiles incoming = Package("1.0.0.0.01.00", "FULL", {Carrier("1", "1.0.0.0")}, "first");
  PlantPackage(incoming);
  // A database root that does not exist counts as an empty database, so even install-into-empty
  // goes ahead.
  ASSERT_EQ(Update(kModeInstallIntoEmpty), kRunInstalled);
  EXPECT_EQ(k270test::Subtree(Tree(), "PreInstalled"), SnapshotOf(incoming));
}

// A run that needed nothing ends like a successful one, with exit code 0 and a restart of the
// service. Just the failed run keeps the service from being restarted.
TEST(UpdateOutcome, FailureAloneEndsWithFourAndNoRestart) {
  struct Case {
    int result;
    const char* status;
    int exit_code;
    bool restart;
  } cases[] = {
      {kRunInstalled, "Update resources success ...", 0, true},
      {kRunNothingNeeded, "No resources needed and exit ...", 0, true},
      {kRunFailed, "Update resources fail ...", 4, false},
  };
  for (const Case& c : cases) {
    const UpdateOutcome outcome = OutcomeOfUpdate(c.result);
    EXPECT_STREQ(outcome.status, c.status) << c.result;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.result;
    EXPECT_EQ(outcome.restart_service, c.restart) << c.result;
  }
}

// The modes 1 and 2 have a meaning of their own. Other numbers, 0 and negative ones among them,
// are not refused but fall back to installing without a comparison.
TEST(InstallerMode, FollowsTheUpdateMode) {
  EXPECT_EQ(InstallerModeFromUpdateMode(1), kModeInstallIntoEmpty);
  EXPECT_EQ(InstallerModeFromUpdateMode(2), kModeCompareAndMerge);
  for (int other : {0, 3, 4, -1}) EXPECT_EQ(InstallerModeFromUpdateMode(other), kModeAlwaysInstall) << other;
}

}  // namespace
