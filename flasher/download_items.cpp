/*
 * Builds download items and settles their order and kind. A fixed table keyed by memory class
 * gives each item its name and priority, the sort goes by that priority, and is_firmware_class
 * picks the download call.
 */
#include "download_items.h"

#include <algorithm>

namespace flasher {
namespace {

// The last row doubles as the fallback for unlisted classes, so "Not Used" must stay at the end:
// class 9 gets priority 255.
const ClassPriority kPriorities[] = {
    {0, "Binary", 3}, {1, "Bootcore(PSI)", 1}, {2, "Bootcore", 2}, {4, "Code", 4}, {5, "Cust", 10},
    {6, "Not Used", 255},
};

}  // namespace

const ClassPriority& class_priority(uint32_t memory_class) {
  for (const ClassPriority& row : kPriorities) {
    if (row.memory_class == memory_class) return row;
  }
  return kPriorities[sizeof kPriorities / sizeof kPriorities[0] - 1];
}

DownloadItem make_item(uint32_t technology, uint32_t memory_class, const std::string& file, uint32_t index) {
  DownloadItem item;
  const ClassPriority& row = class_priority(memory_class);
  item.technology = technology;
  item.memory_class = memory_class;
  item.class_name = row.name;
  item.priority = row.priority;
  item.file = file;
  item.index = index;
  item.spec = "|" + std::to_string(index) + "|" + file;
  return item;
}

void sort_items(std::vector<DownloadItem>& items) {
  // The sort must be stable, or files of one class could leave their image order.
  std::stable_sort(items.begin(), items.end(),
                   [](const DownloadItem& a, const DownloadItem& b) { return a.priority < b.priority; });
}

bool is_firmware_class(uint32_t memory_class) {
  return memory_class == 1 || memory_class == 2 || memory_class == 4;
}

}  // namespace flasher
