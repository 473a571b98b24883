// The key map of one run: key=value arguments merged with the section
// "general" of an optional configuration file.
#pragma once

#include "Report.h"

#include <map>
#include <string>
#include <vector>

namespace setwrights {

// Keys in ascending byte order, which is the order their lists are sent in.
using KeyMap = std::map<std::string, std::string>;

// The section "general" is read whole into a buffer of this size.
constexpr size_t kConfigSectionBytes = 4096;

// The configuration file's pairs (lower-cased) added to keys, the first of
// a repeated key winning; a missing file or section adds nothing.
void ReadConfigFile(const std::string& path, KeyMap& keys, Report& report);

// Lower-cased arguments to the key map: the configuration file (folder of
// the program + the value of the first argument whose key contains
// "configfile"), then the other pairs over it, then the carrier lock rule.
KeyMap MergeArguments(const std::vector<std::string>& lowered, const std::string& program_folder, Report& report);

}  // namespace setwrights
