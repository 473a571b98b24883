// One update run of the firmware database: unpack the package, compare its
// description with the installed one, and rotate the database folders so that
// the new package becomes PreInstalled and the previous one PreInstalled_old.
// A failed rotation is undone.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "FirmwarePaths.h"
#include "FolderMoves.h"
#include "PackageInfo.h"

enum InstallerMode {
  kModeCompareAndMerge = 0,
  kModeInstallIntoEmpty = 1,
  kModeAlwaysInstall = 2,
};

enum RunResult {
  kRunInstalled = 0,
  kRunFailed = 1,
  kRunNothingNeeded = 2,
};

// The installer mode of the program's update mode (1 no update, 2 compare,
// others force).
int InstallerModeFromUpdateMode(int update_mode);

class CPackageInstaller {
 public:
  // local_now names the unpack folder; moves carries out the rotation.
  CPackageInstaller(const CFirmwarePaths& paths, const std::filesystem::path& package_path, int mode,
                    IFolderMoves& moves, const std::tm& local_now);
  // The same with the file system's moves and the local time now.
  CPackageInstaller(const CFirmwarePaths& paths, const std::filesystem::path& package_path, int mode);
  // Deletes the package file and whatever of the unpack folder is left.
  ~CPackageInstaller();
  CPackageInstaller(const CPackageInstaller&) = delete;
  CPackageInstaller& operator=(const CPackageInstaller&) = delete;

  bool PackageExists() const;
  // UnzipAll, then CompareAndInstall: a RunResult.
  int Run();
  // Unpacks every entry into the unpack folder; any entry that fails fails it.
  bool UnzipAll();
  int CompareAndInstall();
  // Carries the installed carriers that the new description lacks over into
  // it, with their files; refuses a carrier that would go back in version.
  bool MergeCarriers(PackageInfo& incoming, const PackageInfo& installed);
  // The rotation: drop FirmwareData_bk_bk, PreInstalled_old to
  // FirmwareData_bk_bk, PreInstalled to PreInstalled_old, unpack folder to
  // PreInstalled.
  bool Install();
  // Undoes the moves of Install that were done, newest first.
  bool RollBack();
  void DeleteOldestBackup();
  // Puts back what a roll-back that stopped early left one place further
  // (PreInstalled missing while PreInstalled_old or FirmwareData_bk_bk is
  // there), so that the next rotation does not drop them. False when a move
  // fails: the database must then not be rotated.
  bool RestoreInterruptedRollBack();

  // The whole run as the update thread does it: restore what a failed
  // roll-back left, Run when the package exists, then RollBack after a
  // failure, else DeleteOldestBackup. A RunResult.
  int Update();

  const std::filesystem::path& PackagePath() const { return package_path_; }
  const std::filesystem::path& UnpackFolder() const { return unpack_folder_; }
  // Whether the last RollBack stopped at a move it could not make.
  bool RollBackFailed() const { return rollback_failed_; }
  // The last move that failed (in Install or RollBack): its system error and
  // a line naming the folders.
  std::error_code FailureCode() const { return failure_code_; }
  const std::string& FailureText() const { return failure_text_; }
  // The folders that RestoreInterruptedRollBack moved back; empty when none.
  const std::string& RestoreText() const { return restore_text_; }

 private:
  enum class InstallStep { not_run, dropped_backup, moved_old, moved_current, done };

  bool MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to);
  bool CarryFile(const std::string& name);

  const CFirmwarePaths& paths_;
  std::filesystem::path package_path_;
  std::filesystem::path unpack_folder_;
  int mode_;
  CFolderMoves own_moves_;
  IFolderMoves& moves_;
  InstallStep install_step_ = InstallStep::not_run;
  bool old_moved_ = false;
  bool current_moved_ = false;
  bool rollback_failed_ = false;
  std::error_code failure_code_;
  std::string failure_text_;
  std::string restore_text_;
};
