/*
 * Wraps C streams and the platform layer into file, folder and temp-name helpers. The stream
 * functions report failure by code and take null streams, while the fill functions, the owner
 * lookup and the temp folder creation throw. Owner, error and time texts are returned in shared
 * static buffers, so each is valid only until the next call of the same function. Folder lists are
 * allocated with a null entry at the end and go back through file_io_free_list.
 */
#include "FileIO.h"

#include "Error.h"
#include "util_string_s.h"
#include "util_text.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <random>
#include <stdexcept>

namespace {

// Library-wide state; the library reaches these under its API lock.
char g_temp_base[kFileIoTempBaseMax + 1] = "";
// The first folder created from this template replaces the marker with its random letters, so
// later calls find no marker and return the same folder.
std::string g_temp_template = "tmp-XXXXXX";
char g_owner_name[256] = "";
char g_last_error_text[256] = "";
char g_time_text[80] = "";

constexpr size_t kTempPathMax = 128;
constexpr char kUniqueMarker[] = "XXXXXX";

// The temp base in force: the library's own, else the system temp path.
// False when the one in force is longer than the names may use.
bool temp_base(std::string& base) {
  // An empty string means that no own base is set.
  if (g_temp_base[0] != '\0') {
    base = g_temp_base;
  } else {
    base = platform::temp_path();
  }
  return base.size() <= kTempPathMax;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// A link to a folder may have to be removed with the folder call, as on Windows, so the status
// decides.
bool remove_link(const char* path, const platform::PathStatus& status) {
  return status.is_directory ? platform::remove_directory(path) : platform::remove_file(path);
}

// Fills in blocks of at most 64 KiB so that a large count needs little memory. A count of 0 skips
// the loop but still creates the file, or empties it in "wb" mode. open_line lets an open error
// carry the caller's line.
void write_fill(const std::string& path, const char* mode, uint8_t fill, uint64_t count,
                int open_line) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) qorv::throw_error(__FILE__, open_line, "Could not open file " + path);
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(count, 1 << 16)), fill);
  uint64_t left = count;
  while (left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    if (std::fwrite(block.data(), 1, chunk, file) != chunk) break;
    left -= chunk;
  }
  // fclose writes out what is still buffered, so a full disk may show only here; its result counts
  // as much as that of the writes.
  const bool closed = std::fclose(file) == 0;
  if (left != 0 || !closed) QORV_THROW("Could not write file " + path);
}

}  // namespace

std::FILE* file_io_open(const char* path, int mode) {
  if (path == nullptr || *path == '\0') return nullptr;
  switch (mode) {
    case FILE_IO_READ: return std::fopen(path, "rb");
    // Reads may start anywhere, but writes go to the end whatever the position.
    case FILE_IO_APPEND: return std::fopen(path, "a+b");
    case FILE_IO_CREATE: return std::fopen(path, "w+b");
    case FILE_IO_REPLACE:
      // With the old file gone, fopen creates a fresh one instead of emptying the old one in
      // place, so other hard links keep the old contents. If the removal fails, fopen still tries
      // to truncate.
      if (file_io_kind(path) == FILE_IO_REGULAR) platform::remove_file(path);
      return std::fopen(path, "wb");
    // Needs an existing file and keeps its contents, as truncating a pattern requires.
    case FILE_IO_UPDATE: return std::fopen(path, "r+b");
    default: return nullptr;
  }
}

int file_io_close(std::FILE* stream) {
  if (stream == nullptr) return FILE_IO_ERROR;
  return std::fclose(stream) == 0 ? FILE_IO_OK : FILE_IO_ERROR;
}

int file_io_flush(std::FILE* stream) {
  if (stream == nullptr) return FILE_IO_ERROR;
  return std::fflush(stream) == 0 ? FILE_IO_OK : FILE_IO_ERROR;
}

int file_io_read(std::FILE* stream, void* buffer, size_t count) {
  // A short read is an error, though the buffer may already hold part of the data. A count of 0
  // succeeds even with null arguments.
  const size_t read = (stream == nullptr || buffer == nullptr) ? 0 : std::fread(buffer, 1, count, stream);
  return read == count ? FILE_IO_OK : FILE_IO_ERROR;
}

int file_io_write(std::FILE* stream, const void* data, size_t count) {
  // Tested before the pointers, so writing nothing succeeds even without a stream or data.
  if (count == 0) return FILE_IO_OK;
  if (stream == nullptr || data == nullptr) return FILE_IO_WRITE_ERROR;
  return std::fwrite(data, 1, count, stream) == count ? FILE_IO_OK : FILE_IO_WRITE_ERROR;
}

int file_io_seek(std::FILE* stream, uint64_t position) {
  if (stream == nullptr) return FILE_IO_ERROR;
  return platform::seek_stream(stream, position) ? FILE_IO_OK : FILE_IO_ERROR;
}

uint64_t file_io_size(std::FILE* stream) {
  uint64_t size = 0;
  // 0 stands for an empty file as well as for a failure.
  if (stream == nullptr || !platform::stream_size(stream, size)) return 0;
  return size;
}

// Cuts trailing 32-bit words equal to pattern, compared in the host's byte order. Words are
// counted back from the end of the file, so a 10-byte file is tested at bytes 6 to 9 first. With
// 12 matching bytes and a minimum of 6, one word goes and 8 bytes stay, as a second cut would
// leave 4.
void file_io_truncate_pattern(const char* path, uint32_t pattern, uint64_t minimum_size) {
  const platform::PathStatus status = platform::path_status(path);
  if (!status.exists) {
    std::printf("   error> File %s does not exist!\n", path);
    return;
  }
  const uint64_t size = status.size;
  if (size < 4) return;
  std::FILE* file = file_io_open(path, FILE_IO_UPDATE);
  if (file == nullptr) {
    std::printf("  error> Cannot truncate on closed handle!\n");
    return;
  }
  uint64_t remaining = size;
  // A word is cut only when what is left keeps the minimum size.
  while (remaining >= 4 && remaining - 4 >= minimum_size) {
    uint32_t word = 0;
    if (file_io_seek(file, remaining - 4) != FILE_IO_OK ||
        file_io_read(file, &word, sizeof word) != FILE_IO_OK) {
      std::printf("  error> Cannot read during file truncate!\n");
      std::fclose(file);
      return;
    }
    if (word != pattern) break;
    remaining -= 4;
  }
  // The file is cut once, after the scan, so a read error on the way leaves it at full length.
  if (remaining < size && !platform::truncate_stream(file, remaining)) {
    std::printf("   error> Cannot truncate %s\n", path);
  }
  std::fclose(file);
}

bool file_io_exists(const char* path) {
  // Folders are ruled out first because on Linux fopen can open a folder for reading. Beyond that,
  // a file exists here only if it can be opened, so an unreadable one counts as missing.
  if (path == nullptr || file_io_kind(path) == FILE_IO_FOLDER) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

int file_io_kind(const char* path) {
  const platform::PathStatus status = platform::path_status(path);
  if (!status.exists) return FILE_IO_MISSING;
  if (status.is_regular) return FILE_IO_REGULAR;
  if (status.is_directory) return FILE_IO_FOLDER;
  return FILE_IO_OTHER;
}

bool file_io_is_file(const char* path) { return file_io_kind(path) == FILE_IO_REGULAR; }
bool file_io_is_file(const std::string& path) { return file_io_is_file(path.c_str()); }
bool file_io_is_dir(const char* path) { return file_io_kind(path) == FILE_IO_FOLDER; }

bool file_io_remove(const char* path) { return path != nullptr && platform::remove_file(path); }
bool file_io_remove(const std::string& path) { return file_io_remove(path.c_str()); }

uint32_t file_io_path_size(const char* path) {
  // Only the low 32 bits are returned: a file of 4 GiB and 10 bytes gives 10. file_io_size has the
  // full width.
  return static_cast<uint32_t>(platform::path_status(path).size);
}

int64_t file_io_ctime(const char* path) { return platform::path_status(path).creation_time; }
int64_t file_io_mtime(const char* path) { return platform::path_status(path).modification_time; }

const char* file_io_find_extension(const char* name) {
  if (name == nullptr || *name == '\0') return name;
  const char* dot = std::strrchr(name, '.');
  // Points at the dot itself, or at the terminating zero when there is none, so a caller can
  // compare the result without a null test.
  return dot != nullptr ? dot : name + std::strlen(name);
}

std::string file_io_extension(const std::string& path) {
  // The folder part goes first, so the dot in "a.b/c" does not count and the result is empty. The
  // dot itself is left out, unlike in file_io_find_extension.
  const std::string name = file_io_basename(path);
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string file_io_basename(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_io_dirname(const std::string& path) {
  const std::string::size_type slash = path.rfind(platform::kPathSeparator);
  // A path without a separator comes back unchanged, not as "."; "/a" gives an empty text.
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string file_io_absolute_path(const std::string& path) {
  std::string result = path;
  const bool absolute = (!path.empty() && path[0] == '/') || (path.size() > 1 && path[1] == ':');
  if (!absolute) {
    char folder[4096] = "";
    std::string current;
    if (platform::full_path_name(".", current)) util_strcpy_s(folder, sizeof folder, current.c_str());
    result = std::string(folder) + "/" + path;
  }
  std::string full;
  // Only an existing path is resolved by the platform; for others the joined text is returned with
  // any ".." still in it.
  if (platform::path_status(result.c_str()).exists && platform::full_path_name(result.c_str(), full)) {
    result = full;
  }
  return result;
}

bool file_io_make_path(const char* path) {
  if (path == nullptr) return false;
  char** pieces = split_text(path, platform::kPathSeparator);
  if (pieces == nullptr) return false;
  // A rooted path starts from its first piece, a relative one from ".", so "a/b" creates "./a" and
  // then "./a/b".
  const bool rooted = path[0] == '/' || (path[0] != '\0' && path[1] == ':');
  std::string current;
  size_t next = 0;
  if (rooted && pieces[0] != nullptr) {
    // On posix the split drops the leading '/', which is the root itself.
    current = (path[0] == '/' && platform::kPathSeparator == '/') ? std::string("/") + pieces[0] : pieces[0];
    next = 1;
  } else {
    current = ".";
  }
  bool all = true;
  // A drive such as "C:" cannot be created, so a first piece with a colon is passed over.
  if (rooted && next == 1 && !file_io_is_dir(current.c_str()) && current.find(':') == std::string::npos) {
    if (!platform::create_directory(current.c_str()) && !file_io_is_dir(current.c_str())) all = false;
  }
  for (size_t i = next; pieces[i] != nullptr; ++i) {
    // Doubled or trailing separators can give empty pieces, which name no folder.
    if (pieces[i][0] == '\0') continue;
    current = join(current, pieces[i]);
    // The second folder test accepts one that another process created in between. After a failure
    // the loop goes on, and only the result tells of it.
    if (!file_io_is_dir(current.c_str()) && !platform::create_directory(current.c_str()) &&
        !file_io_is_dir(current.c_str())) {
      all = false;
    }
  }
  file_io_free_list(pieces);
  return all;
}

bool file_io_remove_tree(const char* path) {
  if (path == nullptr) return false;
  const platform::PathStatus top = platform::path_status(path);
  // A link at the top is refused, so the tree it points to stays untouched.
  if (!top.exists || top.is_link || !top.is_directory) return false;
  DIR* folder = opendir(path);
  if (folder == nullptr) {
    std::perror("opendir");
    return false;
  }
  bool ok = true;
  // The first failure ends the walk; what was removed before it stays removed.
  while (ok) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string entry_path = std::string(path) + "/" + entry->d_name;
    const platform::PathStatus status = platform::path_status(entry_path.c_str());
    // A link is removed itself: the walk never leaves the tree through it.
    if (status.is_link) {
      ok = remove_link(entry_path.c_str(), status);
    } else if (status.is_directory) {
      ok = file_io_remove_tree(entry_path.c_str());
    } else {
      ok = platform::remove_file(entry_path.c_str());
    }
  }
  closedir(folder);
  // A folder can be removed only when empty, and on Windows only once its handle is closed, hence
  // the order.
  return ok && platform::remove_directory(path);
}

char** file_io_list_dir(const char* path, bool with_path) {
  if (path == nullptr) return nullptr;
  DIR* folder = opendir(path);
  if (folder == nullptr) return nullptr;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    // Leaves out "." and "..", and with them any other name that starts with a dot.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(folder);
  // An empty folder gives null, just as one that cannot be opened.
  if (names.empty()) return nullptr;
  // readdir promises no order, so sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  // The extra zeroed entry ends the list, and the zeroed rest lets file_io_free_list release a
  // half-filled one.
  char** list = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string text = with_path ? join(path, names[i]) : names[i];
    list[i] = copy_prefix(text.c_str(), text.size());
    if (list[i] == nullptr) {
      file_io_free_list(list);
      return nullptr;
    }
  }
  return list;
}

void file_io_free_list(char** list) {
  if (list == nullptr) return;
  for (char** item = list; *item != nullptr; ++item) std::free(*item);
  std::free(list);
}

int file_io_set_temp_dir(const char* text) {
  if (text == nullptr) text = "";
  // A text that is too long leaves the previous base in force; an empty or null one returns to the
  // system temp path.
  if (std::strlen(text) > kFileIoTempBaseMax) return -1;
  util_strcpy_s(g_temp_base, sizeof g_temp_base, text);
  return 0;
}

void file_io_temp_name(char* out, size_t size, const char* name, const char* suffix) {
  if (out == nullptr || name == nullptr || suffix == nullptr) return;
  std::string base;
  // On a refusal out is left as it was and nothing is reported, so the caller should set it
  // beforehand.
  if (!temp_base(base)) return;
  if (base.size() + std::strlen(name) + std::strlen(suffix) + 3 >= size) return;
  std::string text = base;
  for (const char* c = name; *c != '\0'; ++c) {
    // Only letters and digits of the name are kept: "my file.fls" with the suffix "dat" gives the
    // base followed by "myfilefls_dat". No separator is added, so the base has to end with one.
    if (std::isalnum(static_cast<unsigned char>(*c))) text += *c;
  }
  text += '_';
  text += suffix;
  util_strcpy_s(out, size, text.c_str());
}

std::string make_temp_dir(const std::string& name_template) {
  std::string base;
  if (!temp_base(base)) {
    throw std::logic_error("Could not create tmp directory[]: " + std::string(file_io_last_error_text(false)));
  }
  const bool own_template = name_template.empty();
  std::string candidate = base + (own_template ? g_temp_template : name_template);
  const std::string::size_type marker = candidate.rfind(kUniqueMarker);
  // Without a marker the name is taken as it stands, and no folder is created or looked for.
  if (marker == std::string::npos) return candidate + platform::kPathSeparator;

  // Random names, created exclusively: a name another process took first is
  // skipped, never shared.
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  // The array holds 36 characters and a terminating zero, so the highest index is 37 - 2 = 35.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = 0; i < 6; ++i) candidate[marker + i] = kAlphabet[pick(source)];
    if (platform::create_directory(candidate.c_str())) {
      // Stored without the base, because the next call puts the base in front again.
      if (own_template) g_temp_template = candidate.substr(base.size());
      return candidate + platform::kPathSeparator;
    }
    if (!platform::path_status(candidate.c_str()).exists) break;  // not a name clash
  }
  throw std::logic_error("Could not create tmp directory[" + candidate + "]: " +
                         file_io_last_error_text(false));
}

const char* file_io_owner_name(const char* path) {
  std::string name;
  switch (platform::file_owner_name(path, name)) {
    // The two throwing cases need no break, since throw_error does not return.
    case platform::OwnerLookup::cannot_open:
      qorv::throw_error("FileIO", 161, std::string("Could not open ") + path);
    case platform::OwnerLookup::no_security_info:
      qorv::throw_error("FileIO", 175, std::string("Could not get security info for ") + path);
    case platform::OwnerLookup::unknown_account:
      name = "Unknown";
      break;
    case platform::OwnerLookup::found:
      break;
  }
  util_strcpy_s(g_owner_name, sizeof g_owner_name, name.c_str());
  return g_owner_name;
}

const char* file_io_last_error_text(bool with_code) {
  // Taken before anything else, as later calls could change the system's last error.
  const unsigned long code = platform::last_error_code();
  std::string text = platform::error_text(code);
  // System texts may end in a line break; without one, the search gives npos and the whole text is
  // kept.
  text = text.substr(0, text.find_first_of("\r\n"));
  if (with_code) {
    util_sprintf_s(g_last_error_text, sizeof g_last_error_text, "%s (%d)", text.c_str(),
                   static_cast<int>(code));
  } else {
    util_strcpy_s(g_last_error_text, sizeof g_last_error_text, text.c_str());
  }
  return g_last_error_text;
}

const char* file_io_time_text(int64_t seconds) {
  // 0 stands for the current time, so the epoch itself cannot be shown.
  if (seconds == 0) seconds = static_cast<int64_t>(std::time(nullptr));
  std::tm local {};
  if (platform::local_time(seconds, local)) {
    // strftime leaves its buffer undefined when it fails, so it writes to a local one. After a
    // failure the previous text is returned.
    char text[sizeof g_time_text];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) > 0) {
      util_strcpy_s(g_time_text, sizeof g_time_text, text);
    }
  }
  return g_time_text;
}

uint8_t* file_io_read_into(const std::string& path, std::vector<uint8_t>& bytes, uint64_t length,
                           uint64_t offset) {
  std::FILE* file = file_io_open(path.c_str(), FILE_IO_READ);
  if (file == nullptr) return nullptr;
  const uint64_t size = file_io_size(file);
  // A length of 0 means everything from offset to the end.
  if (length == 0) length = size > offset ? size - offset : 0;
  std::vector<uint8_t> read;
  // offset is checked first so that the subtraction cannot wrap. With 100 bytes, offset 90 and
  // length 20, only 10 are left and the read is refused.
  bool ok = offset <= size && length <= size - offset && length <= SIZE_MAX;
  if (ok) {
    read.resize(static_cast<size_t>(length));
    ok = file_io_seek(file, offset) == FILE_IO_OK &&
         file_io_read(file, read.data(), read.size()) == FILE_IO_OK;
  }
  std::fclose(file);
  if (!ok) return nullptr;
  // Swapped in only after a full read, so a failure leaves the caller's bytes untouched. After
  // reading zero bytes data() may be null, so null alone does not prove a failure.
  bytes.swap(read);
  return bytes.data();
}

void file_io_create_fill(const std::string& path, uint8_t fill, uint64_t count) {
  write_fill(path, "wb", fill, count, __LINE__);
}

void file_io_append_fill(const std::string& path, uint8_t fill, uint64_t count) {
  // Append mode creates the file if it is missing and otherwise keeps what it holds.
  write_fill(path, "ab", fill, count, __LINE__);
}
