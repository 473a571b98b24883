// Folders of the firmware database and of package unpacking.
#pragma once

#include <filesystem>

class CFirmwarePaths {
 public:
  // The process's set: the database below the common application data folder
  // (the program's own folder when that cannot be found), unpacking below the
  // user's temp folder. Built on first use and kept for the process.
  static const CFirmwarePaths& Instance();

  // A set over given folders; the unpack root is created.
  CFirmwarePaths(const std::filesystem::path& database_root, const std::filesystem::path& unpack_root);

  const std::filesystem::path& DatabaseRoot() const { return root_; }
  std::filesystem::path PreInstalled() const { return root_ / "PreInstalled"; }
  std::filesystem::path PreInstalledOld() const { return root_ / "PreInstalled_old"; }
  std::filesystem::path FirmwareDataBackup() const { return root_ / "FirmwareData_bk_bk"; }
  const std::filesystem::path& UnpackRoot() const { return unpack_root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path unpack_root_;
};
