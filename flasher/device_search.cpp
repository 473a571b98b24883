/*
 * Picks a device by the vendor and product ids written in its interface path. The platform call
 * lists the paths of one interface class, and the first that fits and carries both ids is taken.
 * The caller's path is written only on a match.
 */
#include "device_search.h"

#include "platform/devices.h"

#include <cstdlib>
#include <vector>

namespace flasher {
namespace {

// The number in the four characters after marker; -1 when the marker is missing.
long id_after(const std::string& path, const char* marker) {
  const size_t at = path.find(marker);
  if (at == std::string::npos) return -1;
  // Both markers are four characters long, so at + 4 is the first digit: "vid_8087" leaves "8087",
  // read in base 16.
  const std::string digits = path.substr(at + 4, 4);
  return std::strtol(digits.c_str(), nullptr, 16);
}

}  // namespace

bool device_path_matches(const std::string& path, uint16_t product_id) {
  return id_after(path, "vid_") == kModuleVendorId && id_after(path, "pid_") == product_id;
}

bool find_usb_device(uint16_t product_id, std::string& path, const char* interface_class) {
  std::vector<std::string> paths;
  if (platform::list_device_interfaces(interface_class, paths) != 0) return false;
  return first_matching_path(paths, product_id, path);
}

bool first_matching_path(const std::vector<std::string>& paths, uint16_t product_id, std::string& path) {
  for (const std::string& candidate : paths) {
    if (candidate.size() > kDevicePathMax) continue;
    if (device_path_matches(candidate, product_id)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace flasher
