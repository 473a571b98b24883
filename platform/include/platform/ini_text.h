// The rules of the Windows profile (INI) functions over a text in memory: the
// posix back-end of profile.h reads files with it, and a Wine test compares it
// with the real profile functions.
#pragma once

#include <string>
#include <vector>

namespace platform {

class IniText {
 public:
  explicit IniText(const std::string& text);

  // The value of key in section (names compared without case); false when
  // the section or the key is missing.
  bool lookup(const std::string& section, const std::string& key, std::string& value) const;

  // Every entry of a section as GetPrivateProfileSection lists it (see
  // profile_section.h); empty when the section is missing.
  std::vector<std::string> section_entries(const std::string& section) const;

  // A value read as GetPrivateProfileInt does: optional sign, decimal or
  // "0x" hexadecimal digits up to the first other character, wrapping.
  static int to_int(const std::string& value);

 private:
  struct Entry {
    std::string key;
    std::string value;
    std::string listed;  // the entry as a section listing gives it
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

}  // namespace platform
