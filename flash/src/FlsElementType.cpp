/*
 * Turns an element type number into its printed name through a fixed table indexed by that number.
 */
#include "FlsElementType.h"

namespace qorv {
namespace fls {

std::string element_type_name(uint32_t type) {
  // The position of a name is its type number, so 12 gives "DOWNLOADDATA_ELEM_TYPE". A new type
  // needs its row at the matching place: a missing row leaves a null pointer at the end, which
  // must not reach std::string.
  static const char* const kNames[NUM_ELEM_TYPES + 1] = {
      "Not Used",
      "Not Used",
      "END_MARKER_ELEM_TYPE",
      "PRODUCER_STEP_3_ELEM_TYPE",
      "PRODUCER_STEP_4_ELEM_TYPE",
      "PRODUCER_STEP_5_ELEM_TYPE",
      "PRODUCER_STEP_6_ELEM_TYPE",
      "PRODUCER_STEP_7_ELEM_TYPE",
      "PRODUCER_STEP_8_ELEM_TYPE",
      "PRODUCER_STEP_9_ELEM_TYPE",
      "PRODUCER_STEP_10_ELEM_TYPE",
      "MEMORYMAP_ELEM_TYPE",
      "DOWNLOADDATA_ELEM_TYPE",
      "HARDWARE_ELEM_TYPE",
      "NANDPARTITION_ELEM_TYPE",
      "SECURITY_ELEM_TYPE",
      "TOC_ELEM_TYPE",
      "SAFE_BOOT_CODEWORD_ELEM_TYPE",
      "INJECTED_PSI_ELEM_TYPE",
      "INJECTED_EBL_ELEM_TYPE",
      "GENERIC_VERSION_ELEM_TYPE",
      "INJECTED_PSI_VERSION_ELEM_TYPE",
      "INJECTED_EBL_VERSION_ELEM_TYPE",
      "ROOT_DISK_ELEM_TYPE",
      "CUST_DISK_ELEM_TYPE",
      "USER_DISK_ELEM_TYPE",
      "PRODUCER_STEP_26_ELEM",
      "PRODUCER_STEP_27_ELEM",
      "PRODUCER_STEP_28_ELEM",
      "INDIRECT_DOWNLOADDATA_ELEM_TYPE",
      "PRODUCER_STEP_30_ELEM",
      "INJECTED_INI_ELEM_TYPE",
      "INJECTED_PDF_ELEM_TYPE",
      "NUM_ELEM_TYPES",
  };
  // The bound is inclusive because row 33 exists; HEADER_ELEM_TYPE (1000) stops here.
  if (type > NUM_ELEM_TYPES) return std::string();
  return kNames[type];
}

}  // namespace fls
}  // namespace qorv
