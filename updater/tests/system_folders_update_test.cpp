// One update run over the process's own folders: the database below the
// common application data folder (under Wine, the prefix's ProgramData), the
// unpack root below the temp folder, a real package file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FirmwarePaths.h"
#include "PackageInfo.h"
#include "PackageInstaller.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"
#include "tree_snapshot.h"

namespace {

const std::filesystem::path kPackage = std::filesystem::path(K270_UPDATE_TEST_DATA) / "zip" / "minizip_package.zip";

TEST(SystemFoldersUpdate, InstallsAndRotatesARealPackage) {
#ifndef _WIN32
  // Posix maps the system folders below a stand-in root.
  static k270test::TempFolder root;
  platform::set_stand_in_root(root.path().string());
  setenv("TMPDIR", root.path().string().c_str(), 1);
#endif
  const CFirmwarePaths& paths = CFirmwarePaths::Instance();
  const std::filesystem::path vendor = paths.DatabaseRoot().parent_path().parent_path();
  ASSERT_EQ(vendor.filename(), "Corvane");
  // The test deletes the whole vendor folder at its end, so it does not run where a database is
  // already there.
  if (std::filesystem::exists(paths.DatabaseRoot())) GTEST_SKIP() << "a firmware database exists already here";
  ASSERT_TRUE(std::filesystem::is_directory(paths.UnpackRoot()));
  EXPECT_EQ(paths.UnpackRoot().filename(), "zoltaryziptmp");

  const std::filesystem::path package = paths.UnpackRoot() / "FirmwarePacket.flz";
  // The expected tree comes from the same package, unpacked but not installed, with paths of its
  // own. The snapshot holds only names and hashes, so it stays usable once the scratch folder is
  // gone.
  const k270test::TreeSnapshot shipped = [] {
    k270test::TempFolder scratch;
    std::filesystem::copy_file(kPackage, scratch.path() / "p.flz");
    CFirmwarePaths unpack_only(scratch.path() / "db", scratch.path() / "tmp");
    CPackageInstaller installer(unpack_only, scratch.path() / "p.flz", kModeAlwaysInstall);
    EXPECT_TRUE(installer.UnzipAll());
    return k270test::SnapshotTree(installer.UnpackFolder());
  }();
  ASSERT_FALSE(shipped.empty());

  // The first run finds no database, so PreInstalled_old must be absent after it; the second moves
  // the first run's PreInstalled there. Each run needs a fresh copy of the package, because the
  // file is gone after an update.
  for (int run = 0; run < 2; ++run) {
    std::filesystem::copy_file(kPackage, package, std::filesystem::copy_options::overwrite_existing);
    {
      // The braces end the installer before the checks, so these see the folders after its
      // destructor has run.
      CPackageInstaller installer(paths, package, InstallerModeFromUpdateMode(3));
      EXPECT_EQ(installer.Update(), kRunInstalled) << "run " << run << ": " << installer.FailureText();
    }
    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(k270test::SnapshotTree(paths.PreInstalled()), shipped);
    EXPECT_EQ(std::filesystem::exists(paths.PreInstalledOld()), run == 1);
    EXPECT_FALSE(std::filesystem::exists(paths.FirmwareDataBackup()));
    EXPECT_TRUE(k270test::SnapshotTree(paths.UnpackRoot()).empty());
  }
  PackageInfo installed;
  ASSERT_TRUE(ReadPackageInfo("", installed));
  EXPECT_EQ(installed.package_ver, "1.2.3.4.05.06");

  std::filesystem::remove_all(vendor);
}

}  // namespace
