// Finding the module among the present device interfaces by the vendor and
// product ids in the device path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flasher {

constexpr uint16_t kModuleVendorId = 0x8087;
constexpr uint16_t kMbimProductId = 0x0AC9;
constexpr uint16_t kFlashPortProductId = 0x0ACC;
constexpr char kUsbDeviceInterfaceClass[] = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
constexpr char kComPortInterfaceClass[] = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
// Longest device path the caller keeps, without its end mark.
constexpr size_t kDevicePathMax = 259;

// Whether a device path carries "vid_8087" and "pid_<product_id>" (lower
// case "vid_"/"pid_", four hexadecimal digits after each).
bool device_path_matches(const std::string& path, uint16_t product_id);

// The first of paths that matches and fits; false when none.
bool first_matching_path(const std::vector<std::string>& paths, uint16_t product_id, std::string& path);

// The first present interface of the class whose path matches; false when
// none. A path longer than kDevicePathMax is passed over, not cut.
bool find_usb_device(uint16_t product_id, std::string& path, const char* interface_class);

}  // namespace flasher
