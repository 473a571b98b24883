/*
 * Converts between a 64-bit flag word, an ordered list of option values and the names used in
 * texts. One static table serves both directions: a name is looked up by key, while a value is
 * found by walking the entries in name order. Splitting a flag word appends to the caller's list
 * through add_option, which keeps the values unique, and flags_of ORs such a list back into a
 * word.
 */
#include "FlsOptions.h"

#include "Error.h"
#include "util_text.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace qorv {
namespace fls {
namespace {

// Errors of the option vocabulary belong to the image model.
constexpr char kUnit[] = "FlsMetaFile";

// Sorted by name in byte order: the walk order decides which of two aliases
// names a shared value.
const std::map<std::string, uint64_t>& option_table() {
  // Each value is a single bit, and options_from_flags relies on it: an entry of several bits that
  // only partly overlaps the rest would make its subtraction borrow from other bits.
  static const std::map<std::string, uint64_t> table = {
      {"BOOT_CORE_HASH_MARKER", 0x1},
      {"ALLOW_SEC_BOOT_UPDATE", 0x2},
      {"DONT_TOUCH_REGION", 0x4},
      {"SKIP_VERSION_CHECK", 0x8},
      {"ERASE_TOTAL_LENGTH", 0x10},
      {"ERASE_ONLY", 0x20},
      {"COMPRESSED_IMAGE", 0x40},
      {"COMPRESSED_TRANSFER", 0x80},
      {"USE_DRIVER_FROM_FILE", 0x100},
      {"NAND_SKIP_PT_CHECK", 0x200},
      {"IMAGE_HAS_PUBLIC_KEYS", 0x400},
      {"IMAGE_IS_BOOT_IMAGE", 0x800},
      {"LOAD_TO_RAM", 0x10000},
      {"ENO_OPTION", 0x10000},
      {"LOAD_TO_SD", 0x20000},
      {"SD_CARD_OPTION", 0x20000},
      {"NO_LOAD_TO_RAM", 0x40000},
      {"NVM_REGION", 0x40000},
      {"EXCLUDE_VRB_FLASH", 0x100000},
      {"EXCLUDE_VALIDATION", 0x200000},
      {"EXCLUDE_RAM_LOADING", 0x400000},
      {"EXCLUDE_PAGING", 0x800000},
      {"ERASE_TOTAL", 0x20000000},
      {"FLASHLESS", kOptionFlashless},
      {"ERASE_REGION", 0x80000000},
  };
  return table;
}

std::string hex8(uint64_t value) { return to_hex_text(value, 8, '0'); }

}  // namespace

uint64_t option_value(const std::string& name) {
  const auto& table = option_table();
  const auto found = table.find(name);
  if (found == table.end()) throw_error(kUnit, __LINE__, "Could not find option " + name);
  return found->second;
}

std::string option_name(uint64_t value) {
  for (const auto& entry : option_table()) {
    // Where two names share a value the first in byte order wins: 0x10000 gives ENO_OPTION, not
    // LOAD_TO_RAM.
    if (entry.second == value) return entry.first;
  }
  return hex8(value);
}

bool options_from_flags(uint64_t flag_word, OptionList& options) {
  uint64_t rest = flag_word;
  for (const auto& entry : option_table()) {
    if ((entry.second & rest) != 0) {
      // Taking the bit out keeps a later alias from matching it again. Options arrive in name
      // order, not bit order: 0x3 adds 0x2 before 0x1.
      rest -= entry.second;
      add_option(options, entry.second);
    }
  }
  if (rest == 0) return true;
  std::cout << "Warning> Could not parse all flags (Missing: " << hex8(rest) << ")!" << std::endl;
  // Kept so that flags_of still yields these bits. A rest of 0x3000 is one entry, so
  // index_of_option finds 0x3000 but not 0x1000.
  add_option(options, rest);
  return false;
}

uint64_t flags_of(const OptionList& options) {
  uint64_t word = 0;
  for (const uint64_t value : options) word |= value;
  return word;
}

bool add_option(OptionList& options, uint64_t value) {
  if (std::find(options.begin(), options.end(), value) != options.end()) return false;
  options.push_back(value);
  return true;
}

bool add_option_by_name(OptionList& options, const std::string& name) {
  return add_option(options, option_value(name));
}

int32_t index_of_option(const OptionList& options, uint64_t value) {
  const auto found = std::find(options.begin(), options.end(), value);
  if (found == options.end()) return -1;
  return static_cast<int32_t>(found - options.begin());
}

size_t option_count(const OptionList& options) { return options.size(); }

std::string options_text(const OptionList& options, int32_t index) {
  if (index != -1) {
    if (index < 0 || static_cast<size_t>(index) >= options.size()) {
      throw_error(kUnit, __LINE__, "Option index " + std::to_string(index) + " is beyond the " +
                                       std::to_string(options.size()) + " options of the list");
    }
    return option_name(options[static_cast<size_t>(index)]);
  }
  std::string text;
  for (size_t i = 0; i < options.size(); ++i) {
    if (i != 0) text += ",";
    // A value without a name appears here as hex text, which option_value does not accept back.
    text += " \"" + option_name(options[i]) + "\"";
  }
  return text;
}

}  // namespace fls
}  // namespace qorv
