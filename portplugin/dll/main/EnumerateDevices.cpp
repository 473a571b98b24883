/*
 * Lists devices through the platform layer, filters them by one regular expression and passes each
 * match to the callback. EnumerateDevices first collects the candidates, either a class listing or
 * a single instance, then builds a Criterion from the options and walks the collected records
 * until the callback returns non-zero.
 */
#include "EnumerateDevices.h"

#include <boost/regex.hpp>

#include <cctype>
#include <optional>
#include <vector>

namespace portkeep {

const char* const kOptionClassName = "kOptionClassName";
const char* const kOptionInstanceId = "kOptionInstanceId";
const char* const kOptionHardwareId = "kOptionHardwareId";
const char* const kOptionFriendlyName = "kOptionFriendlyName";
const char* const kOptionPortName = "kOptionPortName";
const char* const kOptionServiceName = "kOptionServiceName";

namespace {

constexpr unsigned kFlagsThatCount = 0x1F;

// The pointer refers into the caller's map and is null when the key is absent; an empty value
// still counts as given.
const std::string* option(const DeviceOptions& options, const char* key) {
  const auto found = options.find(key);
  return found == options.end() ? nullptr : &found->second;
}

// Compares without regard to case, as Windows device instance ids are case-insensitive.
bool same_id(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The one criterion that decides a match: the first given, by priority.
class Criterion {
 public:
  explicit Criterion(const DeviceOptions& options) {
    static const char* const kPriority[] = {kOptionInstanceId, kOptionHardwareId, kOptionFriendlyName,
                                            kOptionPortName, kOptionServiceName};
    for (const char* key : kPriority) {
      if (const std::string* pattern = option(options, key)) {
        key_ = key;
        try {
          pattern_.emplace(*pattern, boost::regex::perl);
        } catch (const std::exception&) {
          pattern_.reset();  // an invalid pattern matches nothing
        }
        // Later criteria are ignored: with a friendly name and a port name both given, only the
        // friendly name decides.
        return;
      }
    }
  }

  bool matches(const platform::DeviceRecord& device) const {
    // No criterion given, so every device passes.
    if (key_ == nullptr) return true;
    if (!pattern_) return false;
    // Comparing pointers is enough, because key_ is copied from these same constants.
    if (key_ == kOptionHardwareId) {
      // A device may have several hardware ids; one match is enough.
      for (const std::string& id : device.hardware_ids) {
        if (found_in(id)) return true;
      }
      return false;
    }
    if (key_ == kOptionInstanceId) return found_in(device.instance_id);
    if (key_ == kOptionFriendlyName) return found_in(device.friendly_name);
    if (key_ == kOptionPortName) return found_in(device.port_name);
    return found_in(device.service);
  }

 private:
  bool found_in(const std::string& text) const {
    try {
      return boost::regex_search(text, *pattern_);
    } catch (const std::exception&) {
      return false;  // a pattern too complex for this text
    }
  }

  const char* key_ = nullptr;
  std::optional<boost::regex> pattern_;
};

}  // namespace

int EnumerateDevices(const DeviceOptions& options, unsigned flags, const DeviceCallback& callback) {
  flags &= kFlagsThatCount;
  const std::string* class_name = option(options, kOptionClassName);
  platform::DeviceFilter filter;
  filter.class_name = class_name != nullptr ? *class_name : "";
  filter.present_only = (flags & kDigcfPresent) != 0;

  std::vector<platform::DeviceRecord> devices;
  if (const std::string* instance_id = option(options, kOptionInstanceId)) {
    // Exactly that instance; with a class, it must be a device of the class.
    if (class_name != nullptr) {
      // A named instance is looked for among absent devices too, whatever the flags say.
      filter.present_only = false;
      std::vector<platform::DeviceRecord> of_class;
      if (platform::list_devices(filter, of_class) != 0) return 0;
      for (platform::DeviceRecord& device : of_class) {
        if (same_id(device.instance_id, *instance_id)) devices.push_back(std::move(device));
      }
    } else {
      platform::DeviceRecord device;
      // An instance that cannot be opened leaves the list empty, so the result is 0.
      if (platform::open_device(*instance_id, device) == 0) devices.push_back(std::move(device));
    }
  } else if (platform::list_devices(filter, devices) != 0) {
    return 0;
  }

  const Criterion criterion(options);
  for (const platform::DeviceRecord& device : devices) {
    // An empty callback is tested first, since calling an empty boost::function throws.
    if (criterion.matches(device) && callback && callback(device) != 0) return 1;
  }
  return 0;
}

}  // namespace portkeep
