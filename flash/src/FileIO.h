// File and folder primitives of the file layer: streams opened by a numeric
// mode code with numeric results, path pieces, the library temp folder, tree
// removal, file times and owners.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum FileIoMode : int {
  FILE_IO_READ = 0,         // "rb"
  FILE_IO_APPEND = 1,       // "a+b"
  FILE_IO_CREATE = 2,       // "w+b"
  FILE_IO_REPLACE = 3,      // delete, then "wb"
  FILE_IO_UPDATE = 4,       // "r+b"
};

enum FileIoResult : int {
  FILE_IO_OK = 0,
  FILE_IO_WRITE_ERROR = 4,
  FILE_IO_ERROR = 5,
};

enum FileIoKind : int {
  FILE_IO_MISSING = 0,
  FILE_IO_REGULAR = 1,
  FILE_IO_FOLDER = 2,
  FILE_IO_OTHER = 3,
};

constexpr size_t kFileIoTempBaseMax = 259;

// Streams.
std::FILE* file_io_open(const char* path, int mode);
int file_io_close(std::FILE* stream);
int file_io_flush(std::FILE* stream);
int file_io_read(std::FILE* stream, void* buffer, size_t count);
int file_io_write(std::FILE* stream, const void* data, size_t count);
int file_io_seek(std::FILE* stream, uint64_t position);
uint64_t file_io_size(std::FILE* stream);
void file_io_truncate_pattern(const char* path, uint32_t pattern, uint64_t minimum_size);

// Paths and folders.
bool file_io_exists(const char* path);
int file_io_kind(const char* path);
bool file_io_is_file(const char* path);
bool file_io_is_file(const std::string& path);
bool file_io_is_dir(const char* path);
bool file_io_remove(const char* path);
bool file_io_remove(const std::string& path);
uint32_t file_io_path_size(const char* path);
int64_t file_io_ctime(const char* path);
int64_t file_io_mtime(const char* path);
const char* file_io_find_extension(const char* name);
std::string file_io_extension(const std::string& path);
std::string file_io_basename(const std::string& path);
std::string file_io_dirname(const std::string& path);
std::string file_io_absolute_path(const std::string& path);
bool file_io_make_path(const char* path);
bool file_io_remove_tree(const char* path);
char** file_io_list_dir(const char* path, bool with_path);
void file_io_free_list(char** list);
int file_io_set_temp_dir(const char* text);
void file_io_temp_name(char* out, size_t size, const char* name, const char* suffix);
std::string make_temp_dir(const std::string& name_template);
const char* file_io_owner_name(const char* path);
const char* file_io_last_error_text(bool with_code);
const char* file_io_time_text(int64_t seconds);

// Whole files.
// Reads length bytes (0 = the rest of the file) from offset into bytes and
// returns their start; null, bytes unchanged, when the file cannot be opened
// or holds fewer bytes.
uint8_t* file_io_read_into(const std::string& path, std::vector<uint8_t>& bytes, uint64_t length,
                           uint64_t offset);
void file_io_create_fill(const std::string& path, uint8_t fill, uint64_t count);
void file_io_append_fill(const std::string& path, uint8_t fill, uint64_t count);
