#include "platform/registry.h"

namespace platform {

// Empty items are skipped, so a doubled terminator adds nothing; a last item without a terminator
// is still kept.
std::vector<std::string> registry_split_multi_string(const std::string& data) {
  std::vector<std::string> items;
  std::string item;
  for (char c : data) {
    if (c == '\0') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Ends each item with a null but adds no extra one to close the list.
std::string registry_join_multi_string(const std::vector<std::string>& items) {
  std::string data;
  for (const std::string& item : items) data += item + std::string(1, '\0');
  return data;
}

}  // namespace platform
