// Device enumeration over the device-setup listings, filtered by an option
// map, with a callback for every device that passes.
#pragma once

#include "platform/devices.h"

#include <boost/function.hpp>

#include <map>
#include <string>

namespace portkeep {

extern const char* const kOptionClassName;
extern const char* const kOptionInstanceId;
extern const char* const kOptionHardwareId;
extern const char* const kOptionFriendlyName;
extern const char* const kOptionPortName;
extern const char* const kOptionServiceName;

// Device-setup flags the caller may give; only the low five bits count.
constexpr unsigned kDigcfDefault = 0x01;
constexpr unsigned kDigcfPresent = 0x02;
constexpr unsigned kDigcfAllClasses = 0x04;

using DeviceOptions = std::map<std::string, std::string>;
// Returns non-zero to stop the enumeration.
using DeviceCallback = boost::function<int(const platform::DeviceRecord& device)>;

// The status of the last enumeration step: 1 when a device was at hand as
// the walk stopped (the callback stopped it), 0 when the walk ran past the
// last device, the class name is unknown or the instance cannot be opened.
int EnumerateDevices(const DeviceOptions& options, unsigned flags, const DeviceCallback& callback);

}  // namespace portkeep
