// Whole-folder moves and removals of the firmware database rotation, behind
// one seam so that a failure can be injected at any move.
#pragma once

#include <filesystem>
#include <system_error>

class IFolderMoves {
 public:
  virtual ~IFolderMoves() = default;
  // Renames a folder; fails when the destination exists. Never copies.
  virtual std::error_code Move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a folder with everything in it, silently.
  virtual void RemoveTree(const std::filesystem::path& folder) = 0;
};

// The file system's own renames.
class CFolderMoves : public IFolderMoves {
 public:
  std::error_code Move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void RemoveTree(const std::filesystem::path& folder) override;
};
