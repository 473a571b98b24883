// Reading a whole section of a settings file, as GetPrivateProfileSectionA
// gives it: one entry per line in file order, "key=value" with key and value
// trimmed and quotes kept, a line without "=" as it stands, comment lines
// (";") left out. A file name without a folder is looked for in the Windows
// folder (posix: "<stand-in root>/windows").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The whole section, however long (up to 16 MiB); empty when the file or
// the section is missing. Callers that read into a fixed buffer compare
// profile_section_bytes with it.
std::vector<std::string> profile_section(const std::string& file, const char* section);

// The bytes the section takes in the profile functions' buffer: each entry
// with its NUL, and the closing NUL.
inline size_t profile_section_bytes(const std::vector<std::string>& entries) {
  size_t bytes = 1;
  for (const std::string& entry : entries) bytes += entry.size() + 1;
  return bytes;
}

}  // namespace platform
