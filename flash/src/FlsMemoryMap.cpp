// The image model's lookups over its memory map and the comparison of two
// models' maps.
#include "FlsMetaFile.h"

#include "Error.h"
#include "util_text.h"

#include <cstdio>
#include <iostream>

namespace qorv {
namespace fls {
namespace {

// Given to throw_error together with __LINE__ wherever a lookup in this file fails.
constexpr char kUnit[] = "FlsMetaFile";

std::string hex8(uint64_t value) { return to_hex_text(value, 8, '0'); }

// Upper-case hex without prefix or padding, as conversion tags write ids.
std::string tag_hex(uint32_t value) {
  // A 32-bit value needs at most eight hex digits and a terminator, so the text always fits. 0x1A
  // gives "1A" and 0 gives "0".
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// Code 0 is the wildcard, so a caller going through here cannot ask for class 0 alone. A negative
// code is compared as its unsigned 32-bit pattern: -1 matches only 0xFFFFFFFF.
bool class_matches(const MemoryArea& area, int32_t class_code) {
  return class_code == 0 || area.memory_class.code == static_cast<uint32_t>(class_code);
}

}  // namespace

// Ends in a throw and never returns. find_area and find_area_exact depend on that: they have no
// return statement after calling it.
void FlsMetaFile::report_missing_area(const std::string& looking_up_line, uint64_t start,
                                      int32_t class_code) const {
  // Printed whatever the verbosity: the map is what tells the user why.
  std::cout << looking_up_line << std::endl;
  for (const auto& area : memory_map) {
    std::cout << "   != " << hex8(area->start) << ", Size: " << hex8(area->length)
              << ", MemClass: " << area->memory_class.code << ", " << area->memory_class.name << std::endl;
  }
  // The cast to 32 bits comes before the widening to 64, so a class code of -1 is shown as eight F
  // digits and not as sixteen.
  throw_error(kUnit, __LINE__,
              "Could not find '" + hex8(start) + "' in MemoryMap (memoryClass " +
                  hex8(static_cast<uint32_t>(class_code)) + ")");
}

// Only an area's first address matches; an address inside an area is not found. When several areas
// share a start, the first in map order wins, so class code 0 can hide later ones of another
// class. The result is borrowed from memory_map and must not be deleted.
MemoryArea* FlsMetaFile::find_area(uint64_t start, int32_t class_code, bool must_exist) const {
  for (const auto& area : memory_map) {
    if (area->start == start && class_matches(*area, class_code)) return area.get();
  }
  if (!must_exist) return nullptr;
  report_missing_area("Looking up address " + hex8(start) + " (" + std::to_string(class_code) + ")", start,
                      class_code);
}

// Narrower than find_area: length and flags must agree as well. The option list is reduced by
// flags_of to one word before the comparison, as compare_memory_map does too.
MemoryArea* FlsMetaFile::find_area_exact(uint64_t start, uint64_t length, uint64_t flag_word, int32_t class_code,
                                         bool must_exist) const {
  // Counted by index because the detail line reports the entry's position in the map.
  for (size_t i = 0; i < memory_map.size(); ++i) {
    MemoryArea& area = *memory_map[i];
    if (area.start == start && area.length == length && flags_of(area.options) == flag_word &&
        class_matches(area, class_code)) {
      detail() << "Mem map entry found. Entry:" << i << " addr: " << hex8(start) << " len: " << hex8(length)
               << " flags: " << hex8(flag_word) << std::endl;
      return &area;
    }
  }
  if (!must_exist) return nullptr;
  // The exception text will name only the start and class; the length and flags that were asked
  // for appear just in this printed line.
  report_missing_area("Looking up address " + hex8(start) + " len: " + hex8(length) + " flags: " +
                          hex8(flag_word) + " Mem class (" + std::to_string(class_code) + ")",
                      start, class_code);
}

// Searches in two full passes, so a match on tag id and partition anywhere in the map beats a
// match on the partition alone, even one that comes earlier. For partition 3 and tag id 0x10, the
// first pass wants "10#3" after the colon and the second wants "3" after the '#'. Class code 0 is
// no wildcard here.
MemoryArea* FlsMetaFile::find_area_by_partition(uint32_t partition_id, uint32_t tag_id, uint32_t class_code) const {
  const std::string partition = tag_hex(partition_id);
  const std::string tag_and_partition = tag_hex(tag_id) + "#" + partition;
  for (const auto& area : memory_map) {
    const std::string::size_type colon = area->tag.find(':');
    if (colon == std::string::npos) continue;
    detail() << "Checking for tag/partition id [" << tag_and_partition << "] in memory map conversion tag ["
             << area->tag << "]" << std::endl;
    // The comparison runs to the end of the tag and is case sensitive: "10#3" does not match
    // "10#30", and a tag written with "1a" does not match id 0x1A.
    if (area->tag.compare(colon + 1, std::string::npos, tag_and_partition) == 0 &&
        area->memory_class.code == class_code) {
      detail() << "Found tag/partition id [" << tag_and_partition << "] in memory map conversion tag ["
               << area->tag << "]" << std::endl;
      return area.get();
    }
  }
  // What stands before the '#' is not looked at in this pass, so a tag that carries a different
  // tag id can also match on its partition.
  for (const auto& area : memory_map) {
    const std::string::size_type hash = area->tag.find('#');
    if (hash == std::string::npos) continue;
    detail() << "Checking for partition id [" << partition << "] in memory map conversion tag [" << area->tag
             << "]" << std::endl;
    if (area->tag.compare(hash + 1, std::string::npos, partition) == 0 && area->memory_class.code == class_code) {
      detail() << "Found partition id [" << partition << "] in memory map conversion tag [" << area->tag << "]"
               << std::endl;
      return area.get();
    }
  }
  // A miss is reported as null and not as an exception, so the caller has to test the result.
  return nullptr;
}

// Keeps map order and returns an empty list when nothing matches. Code 0 is compared literally,
// and the pointers stay owned by memory_map.
std::vector<MemoryArea*> FlsMetaFile::areas_of_class(uint32_t class_code) const {
  std::vector<MemoryArea*> areas;
  for (const auto& area : memory_map) {
    if (area->memory_class.code == class_code) areas.push_back(area.get());
  }
  return areas;
}

// The class belongs to the download file, while the start belongs to the area one of its regions
// refers to; the area's own class is not tested. Regions without an area are passed over.
DownloadFile* FlsMetaFile::download_file_by_region(uint64_t start, uint32_t class_code) const {
  for (const auto& download : download_files) {
    if (download->memory_class.code != class_code) continue;
    for (const auto& region : download->regions) {
      const MemoryArea* area = region->area();
      if (area != nullptr && area->start == start) return download.get();
    }
  }
  return nullptr;
}

// Compares by position, so the same areas in another order count as different. It stops at the
// first difference and reports it as a detail line. Class names are not compared, only their
// codes.
bool FlsMetaFile::compare_memory_map(const FlsMetaFile& other) const {
  // Must come before the loop, which uses one index for both maps and would otherwise run past the
  // end of the shorter one.
  if (memory_map.size() != other.memory_map.size()) {
    detail() << "MemoryMap size mismatch between " << path << " & " << other.path << std::endl;
    return false;
  }
  for (size_t i = 0; i < memory_map.size(); ++i) {
    const MemoryArea& a = *memory_map[i];
    const MemoryArea& b = *other.memory_map[i];
    const std::string at = " Area[" + std::to_string(i) + "] ";
    if (a.tag != b.tag) {
      detail() << at << "TAG mismatch: " << a.tag << " != " << b.tag << std::endl;
      return false;
    }
    if (a.memory_class.code != b.memory_class.code) {
      detail() << at << "Type mismatch on " << a.tag << a.memory_class.code << " != " << b.memory_class.code
               << std::endl;
      return false;
    }
    if (a.length != b.length) {
      detail() << at << "Size mismatch on " << a.tag << hex8(a.length) << " != " << hex8(b.length) << std::endl;
      return false;
    }
    if (a.start != b.start) {
      detail() << at << "Address mismatch on " << a.tag << hex8(a.start) << " != " << hex8(b.start) << std::endl;
      return false;
    }
    // Compares the words made by flags_of and not the option lists themselves.
    const uint64_t a_flags = flags_of(a.options);
    const uint64_t b_flags = flags_of(b.options);
    if (a_flags != b_flags) {
      detail() << at << "Flag mismatch on " << a.tag << hex8(a_flags) << " != " << hex8(b_flags) << std::endl;
      return false;
    }
  }
  return true;
}

}  // namespace fls
}  // namespace qorv
