// File-system calls that standard C++ does not cover, or covers differently
// from what the Windows programs rely on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace platform {

// The separator the Windows build writes into paths; posix writes '/'.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The system temp folder, ending in a separator; empty when it cannot be read.
// Windows: GetTempPathA. Posix: $TMPDIR or /tmp.
std::string temp_path();

// The same in the system's own form (GetTempPathW), which holds any name.
std::filesystem::path temp_folder_path();

// The full path name of an existing path (GetFullPathNameA / realpath).
bool full_path_name(const char* path, std::string& out);

enum class OwnerLookup { found, cannot_open, no_security_info, unknown_account };
// Account name of the owner of a file.
OwnerLookup file_owner_name(const char* path, std::string& name);

// The code of the last failed system call (GetLastError / errno) and its text.
unsigned long last_error_code();
std::string error_text(unsigned long code);

struct PathStatus {
  bool exists = false;
  bool is_regular = false;
  bool is_directory = false;
  bool is_link = false;  // a symbolic link, junction or other reparse point
  uint64_t size = 0;
  int64_t creation_time = 0;      // seconds since 1970
  int64_t modification_time = 0;  // seconds since 1970
};
// Status of a path. is_link tells whether the path itself is a link; the other
// fields describe what it points to, as the run time's stat does.
PathStatus path_status(const char* path);

// Creates one folder; false when it already exists or cannot be made.
bool create_directory(const char* path);
// Removes an empty folder, or a link to a folder without touching its target.
bool remove_directory(const char* path);
// Removes a file or a link to a file.
bool remove_file(const char* path);
// Moves a file over another in one step, replacing it (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING / rename).
bool replace_file(const char* from, const char* to);

// fopen and replace_file for paths in the system's own form (_wfopen and
// MoveFileExW on Windows, where the 8-bit forms go through the ANSI code page).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);
bool replace_file_path(const std::filesystem::path& from, const std::filesystem::path& to);

// 64-bit stream positioning and cutting.
bool seek_stream(std::FILE* stream, uint64_t position);
bool stream_size(std::FILE* stream, uint64_t& size);
bool truncate_stream(std::FILE* stream, uint64_t size);

// Local time of seconds since 1970; false when it cannot be converted.
bool local_time(int64_t seconds, std::tm& out);

// The descriptor of a stream (fileno / _fileno); -1 when it has none.
int stream_descriptor(std::FILE* stream);
// Writes a descriptor's data through to the device (fdatasync / _commit).
bool sync_descriptor_data(int descriptor);

}  // namespace platform
