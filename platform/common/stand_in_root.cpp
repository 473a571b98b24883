#include "platform/stand_in_root.h"

namespace platform {
namespace {
std::string& root() {
  static std::string folder;
  return folder;
}
}  // namespace

void set_stand_in_root(const std::string& folder) { root() = folder; }

const std::string& stand_in_root() { return root(); }

}  // namespace platform
