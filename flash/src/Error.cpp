/*
 * Composes the text of an error and throws it as a runtime_error, which callers can catch as
 * std::exception.
 */
#include "Error.h"

#include <stdexcept>

namespace qorv {

std::string source_base_name(const char* path) {
  std::string name = path != nullptr ? path : "";
  const std::string::size_type slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Only the last extension goes, so "a.tar.gz" gives "a.tar"; a leading dot stays, so ".conf" is
  // kept whole.
  const std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

std::string error_text(const char* source, int line, const std::string& message) {
  return source_base_name(source) + ":" + std::to_string(line) + " - " + message;
}

void throw_error(const char* source, int line, const std::string& message) {
  throw std::runtime_error(error_text(source, line, message));
}

}  // namespace qorv
