// The kinds of element in an FLS2 element stream and the names that log
// lines and error texts print for them.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

enum FlsElementType : uint32_t {
  END_MARKER_ELEM_TYPE = 2,
  PRODUCER_STEP_3_ELEM_TYPE = 3,
  PRODUCER_STEP_4_ELEM_TYPE = 4,
  PRODUCER_STEP_5_ELEM_TYPE = 5,
  PRODUCER_STEP_6_ELEM_TYPE = 6,
  PRODUCER_STEP_7_ELEM_TYPE = 7,
  PRODUCER_STEP_8_ELEM_TYPE = 8,
  PRODUCER_STEP_9_ELEM_TYPE = 9,
  PRODUCER_STEP_10_ELEM_TYPE = 10,
  MEMORYMAP_ELEM_TYPE = 11,
  DOWNLOADDATA_ELEM_TYPE = 12,
  HARDWARE_ELEM_TYPE = 13,
  NANDPARTITION_ELEM_TYPE = 14,
  SECURITY_ELEM_TYPE = 15,
  TOC_ELEM_TYPE = 16,
  SAFE_BOOT_CODEWORD_ELEM_TYPE = 17,
  INJECTED_PSI_ELEM_TYPE = 18,
  INJECTED_EBL_ELEM_TYPE = 19,
  GENERIC_VERSION_ELEM_TYPE = 20,
  INJECTED_PSI_VERSION_ELEM_TYPE = 21,
  INJECTED_EBL_VERSION_ELEM_TYPE = 22,
  ROOT_DISK_ELEM_TYPE = 23,
  CUST_DISK_ELEM_TYPE = 24,
  USER_DISK_ELEM_TYPE = 25,
  PRODUCER_STEP_26_ELEM = 26,
  PRODUCER_STEP_27_ELEM = 27,
  PRODUCER_STEP_28_ELEM = 28,
  INDIRECT_DOWNLOADDATA_ELEM_TYPE = 29,
  PRODUCER_STEP_30_ELEM = 30,
  INJECTED_INI_ELEM_TYPE = 31,
  INJECTED_PDF_ELEM_TYPE = 32,
  NUM_ELEM_TYPES = 33,  // count of named types; never in a file
  HEADER_ELEM_TYPE = 1000,
};

// The printed name of types 0 to 33; other types, the header among them,
// have none and give an empty text.
std::string element_type_name(uint32_t type);

}  // namespace fls
}  // namespace qorv
