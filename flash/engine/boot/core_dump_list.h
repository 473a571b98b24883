// The core-dump list a PSI sends (4096 bytes, little-endian): uint32 marker
// (0x10000 when a list is present), uint32 file count, then per file 36
// bytes: uint32 size and 32 characters of name, the last one counted as NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kCoreDumpListSize = 4096;
constexpr uint32_t kCoreDumpListMarker = 0x10000;
constexpr size_t kCoreDumpEntrySize = 36;
constexpr size_t kCoreDumpFirstEntry = 8;
constexpr size_t kCoreDumpNameSize = 32;
// As many entries as the list holds.
constexpr uint32_t kCoreDumpMaxFiles = static_cast<uint32_t>((kCoreDumpListSize - kCoreDumpFirstEntry) / kCoreDumpEntrySize);

struct CoreDumpEntry {
  uint32_t size = 0;
  std::string name;
};

struct CoreDumpList {
  bool present = false;  // the marker is there
  std::vector<CoreDumpEntry> files;
  std::string error;  // non-empty: the list is refused; names the field and its offset
};

// Reads a list of kCoreDumpListSize bytes (fewer is an error). The count must
// fit the list and every name must be a plain file name.
CoreDumpList core_dump_list_read(const uint8_t* bytes, size_t size);

// A name that stays in the dump folder: not empty, no "..", no separator and
// no drive colon.
bool core_dump_plain_name(const std::string& name);
