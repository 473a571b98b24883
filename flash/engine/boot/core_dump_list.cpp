/*
 * Turns the raw bytes of a core-dump list into a CoreDumpList, checking the size, then the marker,
 * then the count before it touches an entry. A short buffer or too large a count fills error and
 * leaves files empty. A missing marker is no error: present just stays false.
 */
#include "core_dump_list.h"

#include "byte_order.h"

#include <cstdio>
#include <cstring>

bool core_dump_plain_name(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

CoreDumpList core_dump_list_read(const uint8_t* bytes, size_t size) {
  CoreDumpList list;
  char text[200];
  if (bytes == nullptr || size < kCoreDumpListSize) {
    std::snprintf(text, sizeof text, "Coredump list: %u bytes, %u expected", static_cast<unsigned>(size),
                  static_cast<unsigned>(kCoreDumpListSize));
    list.error = text;
    return list;
  }
  list.present = read_le32(bytes) == kCoreDumpListMarker;
  if (!list.present) return list;
  // The limit is (4096 - 8) / 36 = 113 entries, and the last of them ends at 8 + 113 * 36 = 4076,
  // inside the list.
  const uint32_t count = read_le32(bytes + 4);
  // The count is checked before any entry is read: a count from the target
  // must never walk past the list.
  if (count > kCoreDumpMaxFiles) {
    std::snprintf(text, sizeof text, "Coredump list: file count %u at offset 4 is more than the list holds (%u)",
                  static_cast<unsigned>(count), static_cast<unsigned>(kCoreDumpMaxFiles));
    list.error = text;
    return list;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + kCoreDumpFirstEntry + i * kCoreDumpEntrySize;
    const char* name = reinterpret_cast<const char*>(entry + 4);
    CoreDumpEntry file;
    file.size = read_le32(entry);
    // A name without a NUL stops at 31 characters, as the last of the 32 bytes is not looked at.
    file.name.assign(name, strnlen(name, kCoreDumpNameSize - 1));
    list.files.push_back(file);
  }
  return list;
}
