// The service record every operation works on: three text fields of 520 bytes
// each in the tool's original layout, so at most 519 characters per field.
#pragma once

#include <cstddef>
#include <string>

namespace servicetool {

constexpr size_t kRecordFieldMaxLength = 519;

struct ServiceRecord {
  std::string service_name;
  std::string binary_path;
  std::string display_name;
};

// Longer values are refused rather than cut: a cut name or path would act on
// another service or program.
inline bool fits_record_field(const std::string& value) { return value.size() <= kRecordFieldMaxLength; }

// The program file of a binary path: the text inside a leading pair of double
// quotes (arguments after them dropped), else the whole text.
std::string program_of_binary_path(const std::string& binary_path);

}  // namespace servicetool
