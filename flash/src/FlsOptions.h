// Option flags of memory areas and regions: an ordered list of 64-bit values
// whose OR is the flag word, and the one vocabulary of their names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

using OptionList = std::vector<uint64_t>;

// Marks memory of a module without flash of its own (NVM kept by the host).
constexpr uint64_t kOptionFlashless = 0x40000000;

// An unknown name throws "Could not find option <name>"; names are exact.
uint64_t option_value(const std::string& name);
// The first name (in name order) of the value, else "0x%08X" of it.
std::string option_name(uint64_t value);

// Adds the options that the flag word stands for; bits that no option names
// print a warning and are added as one value of their own. True when every
// bit had a name.
bool options_from_flags(uint64_t flag_word, OptionList& options);
uint64_t flags_of(const OptionList& options);

// Appends the value unless the list holds it already; true when appended.
bool add_option(OptionList& options, uint64_t value);
bool add_option_by_name(OptionList& options, const std::string& name);
// Position of the value, -1 when absent.
int32_t index_of_option(const OptionList& options, uint64_t value);
size_t option_count(const OptionList& options);
// Index -1: the whole list as the description writer wants it
// (' "A", "B"'); another index: that entry's name alone.
std::string options_text(const OptionList& options, int32_t index);

}  // namespace fls
}  // namespace qorv
