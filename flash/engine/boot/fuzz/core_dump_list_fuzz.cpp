// The core-dump list as a target may send it: whatever the bytes, the reader
// never reads past them, refuses what it cannot take, and hands out no more
// files than the list holds and no name that leaves the dump folder unchecked.
#include "boot/core_dump_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CoreDumpList list = core_dump_list_read(data, size);
  if (size < kCoreDumpListSize && list.error.empty()) std::abort();
  if (!list.error.empty() && !list.files.empty()) std::abort();
  if (list.files.size() > kCoreDumpMaxFiles) std::abort();
  for (const CoreDumpEntry& file : list.files) {
    if (file.name.size() >= kCoreDumpNameSize) std::abort();
    if (core_dump_plain_name(file.name) &&
        (file.name.find('/') != std::string::npos || file.name.find('\\') != std::string::npos ||
         file.name.find("..") != std::string::npos)) {
      std::abort();
    }
  }
  return 0;
}
