// Unpacking a ZIP package through minizip: open, describe an entry, unpack an
// entry to a path, close. Failures come back as codes; nothing is shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Result codes; the last one is also kept for the process (LastZipResult).
constexpr uint32_t kZipOk = 0;
constexpr uint32_t kZipBadArgument = 0x10000;         // null handle, index out of range
constexpr uint32_t kZipCannotOpenFile = 0x200;        // the ZIP file or an output file
constexpr uint32_t kZipWriteFailed = 0x400;
constexpr uint32_t kZipDamagedRecord = 0x700;         // the entry's directory record
constexpr uint32_t kZipPasswordProblem = 0x1000;
constexpr uint32_t kZipDamagedData = 0x5000000;

// Size of the one output buffer of a handle: entries are read and written in
// pieces of at most this size.
constexpr size_t kZipPieceSize = 16 * 1024;

struct ZipEntryInfo {
  int index = 0;  // for the request -1: the number of entries
  std::wstring name;  // cleaned
  uint32_t attributes = 0;
  uint64_t access_time = 0;
  uint64_t create_time = 0;
  uint64_t modify_time = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
};

struct ZipHandle;

// Opens a ZIP file for reading and reads its central directory; null when it
// cannot be opened or is no ZIP file. Relative targets of UnzipEntry are
// placed below the current folder at this time.
ZipHandle* OpenZipFile(const std::filesystem::path& path, const char* password = nullptr);

// Describes entry index (from 0), or with index -1 gives the entry count.
uint32_t GetZipEntry(ZipHandle* handle, int index, ZipEntryInfo& info);

// Unpacks entry index to target: a folder entry creates the folders, a file
// entry the missing folders along the path and then the file, with the
// entry's attributes and times.
uint32_t UnzipEntry(ZipHandle* handle, int index, const std::filesystem::path& target);

// Closes the file and frees the handle.
uint32_t CloseZipFile(ZipHandle* handle);

// The result of the last call of this layer in the process.
uint32_t LastZipResult();
