#include "platform/stand_in_root.h"

#include <cstdlib>

namespace platform {
namespace {
std::string& set_root() {
  static std::string folder;
  return folder;
}
}  // namespace

void set_stand_in_root(const std::string& folder) { set_root() = folder; }

std::string stand_in_root() {
  if (!set_root().empty()) return set_root();
  // Programs started by tests find the folder through the environment.
  const char* from_environment = std::getenv("K270_ROOT");
  return from_environment != nullptr ? from_environment : "";
}

}  // namespace platform
