/*
 * Gets the program out of a service's command line; an opening quote without a partner takes
 * everything after it.
 */
#include "ServiceRecord.h"

namespace servicetool {

std::string program_of_binary_path(const std::string& binary_path) {
  if (binary_path.empty() || binary_path[0] != '"') return binary_path;
  const size_t closing = binary_path.find('"', 1);
  if (closing == std::string::npos) return binary_path.substr(1);
  return binary_path.substr(1, closing - 1);
}

}  // namespace servicetool
