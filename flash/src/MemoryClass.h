// The memory classes of flash images: what a piece of an image is for. Files
// store the code, descriptions and file names carry the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

struct MemoryClassInfo {
  uint32_t code = 0;
  std::string name;     // display name, also the class name in descriptions
  std::string id_name;  // identifier form, also accepted by the name lookup
  uint32_t priority = 0;
};

enum MemoryClassCode : uint32_t {
  MEMORY_CLASS_BINARY = 0,
  MEMORY_CLASS_PSI = 1,
  MEMORY_CLASS_SLB = 2,
  MEMORY_CLASS_EBL = 3,
  MEMORY_CLASS_CODE = 4,
  MEMORY_CLASS_CUST = 5,
  MEMORY_CLASS_DYN_EEP = 6,
  MEMORY_CLASS_STAT_EEP = 7,
  MEMORY_CLASS_SWAP_BLOCK = 8,
  MEMORY_CLASS_SEC_BLOCK = 9,
  MEMORY_CLASS_EXCEP_LOG = 10,
  MEMORY_CLASS_STAT_FFS = 11,
  MEMORY_CLASS_DYN_FFS = 12,
  MEMORY_CLASS_DSP = 13,
  MEMORY_CLASS_ROOT_DISK = 14,
  MEMORY_CLASS_CUST_DISK = 15,
  MEMORY_CLASS_USER_DISK = 16,
  MEMORY_CLASS_HEX = 17,
  MEMORY_CLASS_TEXT = 18,
  MEMORY_CLASS_CERTIFICATE = 19,
  MEMORY_CLASS_NOT_USED = 20,
};

// All rows in their fixed order; the last one, "Not Used", stands for no class.
const std::vector<MemoryClassInfo>& memory_class_table();

// The row of the code; unknown codes give the "Not Used" row.
const MemoryClassInfo& class_by_code(uint32_t code);

// The first row whose name, or else whose id name, begins with the text,
// ignoring case; an empty or unmatched text gives the "Not Used" row.
const MemoryClassInfo& class_by_name(const std::string& text);

}  // namespace fls
}  // namespace qorv
