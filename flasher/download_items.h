// The download items of a run: one per download file of the firmware and
// customisation images, ordered by their memory class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flasher {

struct ClassPriority {
  uint32_t memory_class;
  const char* name;
  int priority;  // lower goes first
};

// The row of a memory class; classes without a row take the "Not Used" row.
const ClassPriority& class_priority(uint32_t memory_class);

struct DownloadItem {
  uint32_t technology = 0;
  uint32_t memory_class = 0;
  std::string class_name;
  int priority = 0;
  std::string file;
  uint32_t index = 0;
  std::string spec;  // "|<index>|<file>"
};

DownloadItem make_item(uint32_t technology, uint32_t memory_class, const std::string& file, uint32_t index);

// Orders by priority; items of equal priority keep their order.
void sort_items(std::vector<DownloadItem>& items);

// Boot, PSI and code images go through the firmware download; every other
// class is a customisation download followed by its out-of-session exchange.
bool is_firmware_class(uint32_t memory_class);

}  // namespace flasher
