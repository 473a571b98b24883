// Reader of ZIP archives (PKWARE, no ZIP64) that may lie at an offset inside
// a larger file: the central directory is read once by load(), members are
// extracted into memory on their first lookup. Errors throw "ZIP:<line> -
// <message>".
#pragma once

#include "Logger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorv {

// What the entries of one archive may hold unpacked in memory at once, unless
// set otherwise: generous next to any firmware package, far below what a
// forged size could ask for.
constexpr uint64_t kZipDefaultMemoryLimit = uint64_t{1} << 30;

class ZipOutput;

struct ZipEntry {
  std::string name;   // compared only; never used as a path
  std::string extra;  // the directory record's extra field
  uint32_t crc32 = 0;
  uint32_t uncompressed_size = 0;
  uint32_t compressed_size = 0;
  uint32_t offset = 0;  // of the local header, from the archive's start
  uint16_t method = 0;
  // Exactly uncompressed_size bytes once extracted.
  std::vector<uint8_t> data;
  bool extracted = false;
};

class ZIP {
 public:
  // Info logging at verbosity 1 and above, detail at 2 and above. A non-empty
  // path is loaded whole.
  explicit ZIP(const std::string& path = std::string(), int verbosity = 0);
  virtual ~ZIP();
  ZIP(const ZIP&) = delete;
  ZIP& operator=(const ZIP&) = delete;

  // Reads the central directory of the archive at offset in the file; size 0
  // means up to the end of the file.
  void load(const std::string& path, uint32_t offset = 0, uint32_t size = 0);

  // The first entry of that exact name (case-sensitive), extracted and
  // checked against its CRC-32; null when no entry has the name.
  ZipEntry* get_file(const std::string& name);

  // Copies the entry's extracted data into bytes; returns their start.
  uint8_t* copy_data(const ZipEntry& entry, std::vector<uint8_t>& bytes) const;

  // Writes the first entry of that name into the file at path piece by
  // piece, checked against its CRC-32, without keeping it in memory; false
  // when no entry has the name. A link at path is refused, a failed write
  // leaves no file.
  bool extract_to_file(const std::string& name, const std::string& path);

  // Bound of the bytes that extracted entries hold in memory together; an
  // entry that would pass it is refused before anything is unpacked.
  void set_memory_limit(uint64_t bytes) { memory_limit_ = bytes; }
  uint64_t memory_limit() const { return memory_limit_; }
  uint64_t memory_held() const { return memory_held_; }

  const std::vector<ZipEntry>& entries() const { return entries_; }
  const std::string& path() const { return path_; }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }

 private:
  // The end record's position from the archive's start.
  uint32_t find_end_record(std::istream& in) const;
  void read_directory(std::istream& in);
  // Refuses records whose data would overlap; notes where each one's data
  // must end.
  void check_overlaps();
  void extract(ZipEntry& entry);
  // Where the entry's data begins in the file, after checking its local
  // header and that the data stays in its own range.
  uint64_t data_position(std::istream& in, size_t index) const;
  // Unpacks the entry at index into output; checks size and CRC-32.
  void unpack(std::istream& in, size_t index, ZipOutput& output) const;

  LogChannels log_;
  std::string path_;
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
  std::vector<ZipEntry> entries_;
  // Per entry: the offset of the record that follows it in the archive, or
  // the archive's size; its data must end there.
  std::vector<uint64_t> data_ends_;
  uint64_t memory_limit_ = kZipDefaultMemoryLimit;
  uint64_t memory_held_ = 0;
};

}  // namespace qorv
