/*
 * Lists one section's entries from an INI file read whole; a file that won't open gives an empty
 * list.
 */
#include "platform/ini_text.h"
#include "platform/profile_section.h"
#include "platform/stand_in_root.h"

#include <fstream>
#include <sstream>

namespace platform {

std::vector<std::string> profile_section(const std::string& file, const char* section) {
  const bool bare = file.find_first_of("/\\") == std::string::npos;
  const std::string path = bare ? stand_in_root() + "/windows/" + file : file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return IniText(text.str()).section_entries(section);
}

}  // namespace platform
