/*
 * Wraps POSIX calls on paths, stdio streams, file owners and times. A failed call is reported as a
 * plain result, and last_error_code reads errno, so it must be called before anything else
 * overwrites that.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The result ends in a slash, ready for a file name: /var/tmp gives /var/tmp/, and an unset or
// empty TMPDIR gives /tmp/.
std::string temp_path() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

std::filesystem::path temp_folder_path() { return std::filesystem::path(temp_path()); }

// realpath resolves links and needs the path to exist, so a name not yet created fails and leaves
// the output alone.
bool full_path_name(const char* path, std::string& out) {
  char buffer[PATH_MAX];
  if (path == nullptr || realpath(path, buffer) == nullptr) return false;
  out = buffer;
  return true;
}

OwnerLookup file_owner_name(const char* path, std::string& name) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return OwnerLookup::cannot_open;
  struct stat status {};
  // The owner comes from the open descriptor, so it belongs to the very file that was opened.
  const int rc = fstat(fileno(file), &status);
  std::fclose(file);
  if (rc != 0) return OwnerLookup::no_security_info;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // An unknown user id is reported as success with a null entry, hence both tests.
  if (getpwuid_r(status.st_uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return OwnerLookup::unknown_account;
  }
  name = found->pw_name;
  return OwnerLookup::found;
}

unsigned long last_error_code() { return static_cast<unsigned long>(errno); }

std::string error_text(unsigned long code) { return std::strerror(static_cast<int>(code)); }

PathStatus path_status(const char* path) {
  PathStatus result;
  struct stat status {};
  // lstat sees the link itself, so a dangling link still exists: is_link is set, and neither kind
  // flag is.
  if (path == nullptr || lstat(path, &status) != 0) return result;
  result.exists = true;
  result.is_link = S_ISLNK(status.st_mode);
  struct stat target {};
  // Kind, size and times describe what a link points to, as stat would.
  if (result.is_link && stat(path, &target) == 0) status = target;
  result.is_regular = S_ISREG(status.st_mode);
  result.is_directory = S_ISDIR(status.st_mode);
  result.size = static_cast<uint64_t>(status.st_size);
  result.creation_time = status.st_ctime;
  result.modification_time = status.st_mtime;
  return result;
}

bool create_directory(const char* path) { return mkdir(path, 0755) == 0; }

bool remove_directory(const char* path) {
  struct stat status {};
  // A link to a directory is removed as a link, since rmdir would refuse it.
  if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) return unlink(path) == 0;
  return rmdir(path) == 0;
}

bool remove_file(const char* path) { return unlink(path) == 0; }

// An existing target is replaced in one step, but rename fails across file systems.
bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool seek_stream(std::FILE* stream, uint64_t position) {
  // off_t is signed, so a larger position would turn negative in the cast.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool stream_size(std::FILE* stream, uint64_t& size) {
  // Buffered writes must reach the file first, or st_size would not count them.
  if (std::fflush(stream) != 0) return false;
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool truncate_stream(std::FILE* stream, uint64_t size) {
  // Bytes still buffered could otherwise be written after the cut and lengthen the file again.
  if (std::fflush(stream) != 0) return false;
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

bool local_time(int64_t seconds, std::tm& out) {
  const time_t value = static_cast<time_t>(seconds);
  return localtime_r(&value, &out) != nullptr;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool replace_file_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return replace_file(from.c_str(), to.c_str());
}

int stream_descriptor(std::FILE* stream) { return fileno(stream); }

bool sync_descriptor_data(int descriptor) { return fdatasync(descriptor) == 0; }

}  // namespace platform
