// Setup information (INF) files: opened for one setup class, lines read by
// section and key as the setup functions give them (fields joined by commas,
// quotes taken off, %strings% put in). Windows: SetupOpenInfFileW and
// SetupGetLineTextW. Posix: the same reading of the file's text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class InfFile {
 public:
  virtual ~InfFile() = default;
  // Null when the file cannot be read or its Version section names another
  // class (compared without regard to case).
  static std::unique_ptr<InfFile> open(const std::filesystem::path& path, const std::wstring& class_name);
  // The text of key's line in section; with an empty key, of the section's
  // first line. False when there is none.
  virtual bool line_text(const std::wstring& section, const std::wstring& key, std::wstring& text) = 0;
};

}  // namespace platform
