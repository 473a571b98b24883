/*
 * Builds the key map of a run by layering its sources: the configuration file's pairs go in first,
 * the command line's replace them, and the lock rule then rewrites the merged result. Because that
 * rule runs last, its two keys may come from different sources.
 */
#include "Arguments.h"

#include "ValueCheck.h"
#include "platform/profile_section.h"

namespace setwrights {

namespace {

// Splits at the first "=": "a=b=c" gives "a" and "b=c". Without one, key and value keep their old
// contents.
bool split_pair(const std::string& text, std::string& key, std::string& value) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  key = text.substr(0, equals);
  value = text.substr(equals + 1);
  return true;
}

// The key of an argument is its text before the first "=", or all of it.
bool names_config_file(const std::string& argument) {
  return argument.substr(0, argument.find('=')).find("configfile") != std::string::npos;
}

// Unless switchlock is absent or "off", it takes carrierlock's value and that key goes away; with
// no carrierlock it becomes "101". Otherwise carrierlock stays as a key of its own.
void apply_carrier_lock(KeyMap& keys) {
  const auto lock = keys.find("switchlock");
  if (lock == keys.end() || lock->second == "off") return;
  const auto carrier = keys.find("carrierlock");
  if (carrier != keys.end()) {
    lock->second = carrier->second;
    keys.erase(carrier);
  } else {
    lock->second = "101";
  }
}

}  // namespace

void ReadConfigFile(const std::string& path, KeyMap& keys, Report& report) {
  const std::vector<std::string> entries = platform::profile_section(path, "general");
  // Cut at the buffer's end, the last pair would carry half a value.
  if (platform::profile_section_bytes(entries) > kConfigSectionBytes) {
    report.refuse("configuration file " + path + ": section general is longer than " +
                  std::to_string(kConfigSectionBytes) + " bytes; none of its settings is used");
    return;
  }
  for (const std::string& entry : entries) {
    std::string key, value;
    // emplace leaves an existing key alone, so the first of a repeated key wins.
    if (split_pair(to_lower(entry), key, value)) keys.emplace(key, value);
  }
}

KeyMap MergeArguments(const std::vector<std::string>& lowered, const std::string& program_folder, Report& report) {
  KeyMap keys;
  auto config = lowered.end();
  for (auto it = lowered.begin(); it != lowered.end() && config == lowered.end(); ++it) {
    if (names_config_file(*it)) config = it;
  }
  std::string key, value;
  if (config != lowered.end() && split_pair(*config, key, value)) ReadConfigFile(program_folder + value, keys, report);
  // Pairs from the command line replace the file's.
  for (auto it = lowered.begin(); it != lowered.end(); ++it) {
    // Assignment instead of emplace: here the last of a repeated key wins. Arguments without "="
    // are skipped.
    if (it != config && split_pair(*it, key, value)) keys[key] = value;
  }
  apply_carrier_lock(keys);
  return keys;
}

}  // namespace setwrights
