/*
 * Holds the table of memory classes and the two linear lookups over it, by code and by name. Both
 * return references into that table, which is built on first use and kept until the program exits.
 * Both fall back to its last row when nothing matches, so a new row must go in before that one or
 * it becomes the fallback.
 */
#include "MemoryClass.h"

#include "util_text.h"

namespace qorv {
namespace fls {

const std::vector<MemoryClassInfo>& memory_class_table() {
  // The order matters: name lookups take the first match, and code 0 sits
  // between 17 and 18.
  static const std::vector<MemoryClassInfo> table = {
      {1, "PSI", "BOOT_CORE_PSI", 1},
      {2, "SLB", "BOOT_CORE_SLB", 2},
      {3, "EBL", "BOOT_CORE_EBL", 3},
      {4, "Code", "CODE", 5},
      {5, "Cust", "CUST", 10},
      {6, "Dynamic EEP", "DYN_EEP", 6},
      {7, "Static EEP", "STAT_EEP", 7},
      {8, "Swap Block", "SWAP_BLOCK", 12},
      {9, "SEC Block", "SEC_BLOCK", 13},
      {10, "Excep Log", "EXCEP_LOG", 14},
      {11, "Static FFS", "STAT_FFS", 10},
      {12, "Dynamic FFS", "DYN_FFS", 9},
      {13, "DSP", "DSP", 8},
      {14, "Root Disk", "ROOT_DISK", 15},
      {15, "Cust Disk", "CUST_DISK", 16},
      {16, "User Disk", "USER_DISK", 250},
      {17, "HEX Extract", "HEX", 251},
      {0, "Binary", "BIN", 3},
      {18, "Text", "TEXT", 252},
      {19, "Certificate", "CERTIFICATE", 4},
      {20, "Not Used", "", 255},
  };
  return table;
}

namespace {

const MemoryClassInfo& not_used_row() { return memory_class_table().back(); }

}  // namespace

const MemoryClassInfo& class_by_code(uint32_t code) {
  // The code cannot serve as an index: code 1 sits at index 0 and code 0 at index 17.
  for (const MemoryClassInfo& row : memory_class_table()) {
    if (row.code == code) return row;
  }
  return not_used_row();
}

const MemoryClassInfo& class_by_name(const std::string& text) {
  if (text.empty()) return not_used_row();
  for (const MemoryClassInfo& row : memory_class_table()) {
    if (starts_with_nocase(text, row.name) || starts_with_nocase(text, row.id_name)) return row;
  }
  return not_used_row();
}

}  // namespace fls
}  // namespace qorv
