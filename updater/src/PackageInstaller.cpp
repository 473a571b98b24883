/*
 * Replaces the installed firmware database with an unpacked package by renaming whole folders, so
 * that each step can be undone by renaming back. Update drives a run: it repairs a roll-back that
 * stopped early, unpacks, compares or merges the descriptions, and rotates the folders.
 * install_step_ and old_moved_ record how far the rotation came, and RollBack decides from them
 * what to move back. A merged description has to be written before the rotation, because the
 * unpack folder itself becomes PreInstalled.
 */
#include "PackageInstaller.h"

#include <cstdio>

#include "VersionCompare.h"
#include "ZipEntryName.h"
#include "ZipUnpack.h"
#include "platform/files.h"

namespace {

std::tm LocalNow() {
  std::tm now{};
  platform::local_time(static_cast<int64_t>(std::time(nullptr)), now);
  return now;
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions. Fields are not padded: a time
// of 9:05:03 ends the name with "_9-5-3_flztmp".
std::string UnpackFolderName(const std::tm& when) {
  char name[96];
  std::snprintf(name, sizeof name, "%d-%d-%d_%d-%d-%d_flztmp", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  return name;
}

// The entry's place below the folder; false when a name would still leave it.
bool EntryPath(const std::filesystem::path& folder, std::wstring name, std::filesystem::path& out) {
#ifndef _WIN32
  // Outside Windows a backslash is an ordinary character, so "a\b" would become one file name
  // instead of a folder and a file.
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'/';
  }
#endif
  const std::filesystem::path entry = folder / PathFromWide(name);
  // The check works on the text of the paths, so the target need not exist yet. For the folder
  // /t/u, the entry "../x" normalizes to /t/x, which is "../x" relative to the folder and is
  // refused; "a/../b" comes out as "b" and passes.
  const std::filesystem::path inside = entry.lexically_normal().lexically_relative(folder.lexically_normal());
  if (inside.empty() || *inside.begin() == "..") return false;
  out = entry;
  return true;
}

// The last part of a file name taken from a description. A base name of "."
// or ".." names a folder, which the copy refuses.
std::string BaseName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// The two numberings differ, so an update mode must not be passed on as it is: 2 becomes 0
// (compare), 1 stays 1, and any other value, such as 0 or 3, becomes 2 (always install).
int InstallerModeFromUpdateMode(int update_mode) {
  if (update_mode == 1) return kModeInstallIntoEmpty;
  if (update_mode == 2) return kModeCompareAndMerge;
  return kModeAlwaysInstall;
}

// Only names the unpack folder and does not create it. The object keeps references to paths and
// moves, so both must outlive it; the destructor still uses moves.
CPackageInstaller::CPackageInstaller(const CFirmwarePaths& paths, const std::filesystem::path& package_path, int mode,
                                     IFolderMoves& moves, const std::tm& local_now)
    : paths_(paths),
      package_path_(package_path),
      unpack_folder_(paths.UnpackRoot() / UnpackFolderName(local_now)),
      mode_(mode),
      moves_(moves) {}

CPackageInstaller::CPackageInstaller(const CFirmwarePaths& paths, const std::filesystem::path& package_path, int mode)
    : CPackageInstaller(paths, package_path, mode, own_moves_, LocalNow()) {}

// The package file goes whatever the result was, even if no run took place. After a successful
// Install the unpack folder has been renamed to PreInstalled, so there is nothing left to remove.
CPackageInstaller::~CPackageInstaller() {
  std::error_code ignored;
  std::filesystem::remove(package_path_, ignored);
  // A failed run must not leave a half package behind for the next one.
  if (std::filesystem::exists(unpack_folder_, ignored)) moves_.RemoveTree(unpack_folder_);
}

bool CPackageInstaller::PackageExists() const {
  std::error_code ignored;
  return std::filesystem::is_regular_file(package_path_, ignored);
}

int CPackageInstaller::Run() {
  if (!UnzipAll()) return kRunFailed;
  return CompareAndInstall();
}

bool CPackageInstaller::UnzipAll() {
  ZipHandle* zip = OpenZipFile(package_path_);
  if (zip == nullptr) return false;
  ZipEntryInfo count;
  // Index -1 asks for the archive as a whole and returns the number of entries in count.index.
  bool unpacked = GetZipEntry(zip, -1, count) == kZipOk;
  for (int index = 0; unpacked && index < count.index; ++index) {
    ZipEntryInfo entry;
    std::filesystem::path target;
    // The order matters: the name is valid only after GetZipEntry succeeds, and nothing is written
    // until EntryPath has accepted the target. The first failure ends the loop, but the archive is
    // still closed below.
    unpacked = GetZipEntry(zip, index, entry) == kZipOk && EntryPath(unpack_folder_, entry.name, target) &&
               UnzipEntry(zip, index, target) == kZipOk;
  }
  CloseZipFile(zip);
  return unpacked;
}

int CPackageInstaller::CompareAndInstall() {
  PackageInfo incoming;
  std::string refusal;
  if (!ReadPackageInfo(unpack_folder_ / kPackageInfoFileName, incoming, &refusal)) {
    // The refusal is filled in only when an input bound is exceeded; a missing or incomplete
    // description fails without a text.
    if (!refusal.empty()) failure_text_ = "New " + std::string(kPackageInfoFileName) + " refused: " + refusal;
    return kRunFailed;
  }
  PackageInfo installed;
  // An installed description that cannot be read counts as none, so kModeInstallIntoEmpty goes on
  // in that case.
  const bool have_installed = ReadPackageInfo(paths_.PreInstalled() / kPackageInfoFileName, installed);
  if (mode_ == kModeInstallIntoEmpty && have_installed) return kRunNothingNeeded;
  const bool not_older = PackageVersionNotOlder(installed.package_ver, incoming.package_ver);
  if (mode_ == kModeCompareAndMerge && !not_older) return kRunFailed;
  // Only a compare run with an installed description and a package not marked FULL gets past this
  // to the merge.
  if (mode_ != kModeCompareAndMerge || !have_installed || IsFullPackage(incoming)) {
    return Install() ? kRunInstalled : kRunFailed;
  }
  if (!MergeCarriers(incoming, installed)) return kRunFailed;
  // Never install a partial package under an unmerged description.
  if (!WritePackageInfo(unpack_folder_ / kPackageInfoFileName, incoming)) return kRunFailed;
  return Install() ? kRunInstalled : kRunFailed;
}

// Files lie directly in the database folder, so "cust/a.bin" is looked up as "a.bin". Overwriting
// lets two carriers name the same file; the second copy would otherwise fail.
bool CPackageInstaller::CarryFile(const std::string& name) {
  if (name.empty()) return true;  // nothing to carry
  const std::string base = BaseName(name);
  if (base.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(unpack_folder_, error);
  std::filesystem::copy_file(paths_.PreInstalled() / base, unpack_folder_ / base,
                             std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// With A and B installed and only A in the package, A's versions are compared and B is appended
// with its files. If an id occurs twice in the package, the first one counts. On failure incoming
// may be partly merged, and CompareAndInstall then gives up without writing it.
bool CPackageInstaller::MergeCarriers(PackageInfo& incoming, const PackageInfo& installed) {
  for (const CarrierInfo& carrier : installed.carriers) {
    const CarrierInfo* match = nullptr;
    for (const CarrierInfo& candidate : incoming.carriers) {
      if (candidate.id == carrier.id) {
        match = &candidate;
        break;
      }
    }
    if (match != nullptr) {
      if (!CarrierVersionNotOlder(carrier.ver, match->ver)) return false;
      continue;
    }
    incoming.carriers.push_back(carrier);
    if (!CarryFile(carrier.cust_pack_file) || !CarryFile(carrier.fw_image_file)) return false;
  }
  incoming.package_type = "FULL";
  return true;
}

// A later failure replaces the code and text of an earlier one, so after a failed RollBack they
// describe the roll-back's move, not Install's.
bool CPackageInstaller::MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::error_code error = moves_.Move(from, to);
  if (!error) return true;
  failure_code_ = error;
  failure_text_ = "Cannot move " + from.string() + " to " + to.string() + ": " + error.message() + " (" +
                  std::to_string(error.value()) + ")";
  return false;
}

bool CPackageInstaller::Install() {
  old_moved_ = false;
  current_moved_ = false;
  std::error_code ignored;
  // A fresh machine has no database yet.
  std::filesystem::create_directories(paths_.DatabaseRoot(), ignored);

  // Move refuses an existing destination, so the rotation starts at the oldest folder: each step
  // frees the name that the next one needs.
  moves_.RemoveTree(paths_.FirmwareDataBackup());
  install_step_ = InstallStep::dropped_backup;
  if (std::filesystem::exists(paths_.PreInstalledOld(), ignored)) {
    if (!MoveFolder(paths_.PreInstalledOld(), paths_.FirmwareDataBackup())) return false;
    old_moved_ = true;
  }
  // The step is set even when there was no PreInstalled_old to move; old_moved_ tells the two
  // cases apart for RollBack.
  install_step_ = InstallStep::moved_old;
  if (std::filesystem::exists(paths_.PreInstalled(), ignored)) {
    if (!MoveFolder(paths_.PreInstalled(), paths_.PreInstalledOld())) return false;
    current_moved_ = true;
  }
  install_step_ = InstallStep::moved_current;
  if (!MoveFolder(unpack_folder_, paths_.PreInstalled())) return false;
  install_step_ = InstallStep::done;
  return true;
}

// PreInstalled_old must go back to PreInstalled before the backup can take its name, so a failure
// of the first move ends the roll-back. A missing source counts as success, as on a machine that
// had no database.
bool CPackageInstaller::RollBack() {
  rollback_failed_ = false;
  std::error_code ignored;
  const auto move_back = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!std::filesystem::exists(from, ignored)) return true;
    if (MoveFolder(from, to)) return true;
    rollback_failed_ = true;
    return false;
  };
  switch (install_step_) {
    case InstallStep::moved_current:  // the new package did not arrive
      if (!move_back(paths_.PreInstalledOld(), paths_.PreInstalled())) return false;
      return move_back(paths_.FirmwareDataBackup(), paths_.PreInstalledOld());
    case InstallStep::moved_old:  // PreInstalled could not be moved aside
      if (!old_moved_) return true;
      return move_back(paths_.FirmwareDataBackup(), paths_.PreInstalledOld());
    case InstallStep::not_run:
    case InstallStep::dropped_backup:
    case InstallStep::done:
      return true;
  }
  return true;
}

void CPackageInstaller::DeleteOldestBackup() { moves_.RemoveTree(paths_.FirmwareDataBackup()); }

// An existing PreInstalled, or no folder at all, needs no repair. With both backups present each
// moves up one place; with FirmwareData_bk_bk alone, it becomes PreInstalled directly.
bool CPackageInstaller::RestoreInterruptedRollBack() {
  std::error_code ignored;
  const auto exists = [&](const std::filesystem::path& folder) { return std::filesystem::exists(folder, ignored); };
  const auto restore = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFolder(from, to)) {
      failure_text_ = "Backups found without " + to.filename().string() + ", database not rotated: " + failure_text_;
      return false;
    }
    restore_text_ += (restore_text_.empty() ? "" : ", ") + from.filename().string() + " -> " +
                     to.filename().string();
    return true;
  };
  if (exists(paths_.PreInstalled())) return true;
  if (!exists(paths_.PreInstalledOld())) {
    return !exists(paths_.FirmwareDataBackup()) || restore(paths_.FirmwareDataBackup(), paths_.PreInstalled());
  }
  if (!restore(paths_.PreInstalledOld(), paths_.PreInstalled())) return false;
  return !exists(paths_.FirmwareDataBackup()) || restore(paths_.FirmwareDataBackup(), paths_.PreInstalledOld());
}

int CPackageInstaller::Update() {
  // The rotation's first step drops FirmwareData_bk_bk and a success drops
  // it again: what a stopped roll-back left there must be back in place
  // first, or the run must not rotate at all.
  if (!RestoreInterruptedRollBack()) return kRunFailed;
  int result = kRunFailed;
  if (PackageExists()) result = Run();
  // A missing package also counts as failed, but install_step_ is then still not_run and RollBack
  // moves nothing. kRunNothingNeeded takes the other branch and drops the oldest backup as a
  // success does.
  if (result == kRunFailed) {
    RollBack();
  } else {
    DeleteOldestBackup();
  }
  return result;
}
