/*
 * Wraps Win32 and C runtime file calls behind plain strings, paths, stdio streams and small result
 * types. Failures come back as false, an empty value, a null stream or an enum value, and several
 * wrappers leave the Windows error code in place for last_error_code, which must then be called
 * before anything else can overwrite it. Path functions take either 8-bit text or a filesystem
 * path, the latter going to the wide calls. Stream functions work on the descriptor below a FILE,
 * so those that measure or cut a file flush the stream first.
 */
#include "platform/files.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <sys/stat.h>

namespace platform {

std::string temp_path() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs instead of the length written,
  // so a value above MAX_PATH means the buffer holds no usable path.
  if (length == 0 || length > MAX_PATH) return std::string();
  return std::string(buffer, length);
}

std::filesystem::path temp_folder_path() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path();
  return std::filesystem::path(std::wstring(buffer, length));
}

bool full_path_name(const char* path, std::string& out) {
  char buffer[MAX_PATH] = {};
  if (path == nullptr) return false;
  const DWORD length = GetFullPathNameA(path, sizeof buffer, buffer, nullptr);
  // On success the length leaves out the closing null, so with 260 bytes it is at most 259. A path
  // that does not fit returns the size needed, 260 or more, and out stays unchanged.
  if (length == 0 || length >= sizeof buffer) return false;
  out.assign(buffer, length);
  return true;
}

OwnerLookup file_owner_name(const char* path, std::string& name) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OwnerLookup::cannot_open;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &descriptor);
  // The descriptor is a separate allocation made by GetSecurityInfo, so the file can be closed
  // before the owner is looked up.
  CloseHandle(file);
  if (rc != ERROR_SUCCESS) return OwnerLookup::no_security_info;
  char account[256] = {};
  char domain[256] = {};
  DWORD account_size = sizeof account;
  DWORD domain_size = sizeof domain;
  SID_NAME_USE use = SidTypeUnknown;
  const BOOL found = LookupAccountSidA(nullptr, owner, account, &account_size, domain,
                                       &domain_size, &use);
  // The owner SID points into the descriptor, so this memory must stay until the account lookup
  // has finished.
  LocalFree(descriptor);
  if (!found) return OwnerLookup::unknown_account;
  name = account;
  return OwnerLookup::found;
}

unsigned long last_error_code() { return GetLastError(); }

std::string error_text(unsigned long code) {
  char buffer[256] = {};
  // Some system messages contain placeholders such as %1; ignoring inserts keeps the call from
  // looking for arguments that are not passed. If the call fails, the zeroed buffer yields an
  // empty string.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
  return buffer;
}

// The two halves are joined before dividing. For example 116444736000000000 ticks give 11644473600
// seconds, which becomes 0, the start of 1970; earlier times come out negative.
static int64_t unix_seconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  // 100-ns ticks since 1601 to seconds since 1970.
  return static_cast<int64_t>(value.QuadPart / 10000000ULL) - 11644473600LL;
}

PathStatus path_status(const char* path) {
  PathStatus result;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return result;
  result.exists = true;
  // The attributes describe the entry itself and not what a link points to, so a link to a folder
  // sets both is_link and is_directory.
  result.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  result.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.is_regular = !result.is_directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // The size arrives in two 32-bit halves; a high half of 1 with a low half of 0 is 4294967296
  // bytes. Widening before the shift keeps the high bits.
  result.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  result.creation_time = unix_seconds(data.ftCreationTime);
  result.modification_time = unix_seconds(data.ftLastWriteTime);
  return result;
}

bool create_directory(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

// RemoveDirectoryA removes a junction or directory link itself, never its target.
bool remove_directory(const char* path) { return RemoveDirectoryA(path) != 0; }

bool remove_file(const char* path) { return DeleteFileA(path) != 0; }

bool replace_file(const char* from, const char* to) {
  // An existing target is replaced, and the call returns only once the move has reached the disk.
  // Copying is not allowed by these flags, so a move to another volume fails.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // Each character is widened by itself, which is enough for the ASCII letters of a stdio mode.
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

bool replace_file_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool seek_stream(std::FILE* stream, uint64_t position) {
  // The runtime takes a signed offset, so a position above INT64_MAX would turn negative in the
  // cast.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool stream_size(std::FILE* stream, uint64_t& size) {
  // Bytes still in the stdio buffer are not yet part of the file, so without the flush the length
  // could come out too small.
  if (std::fflush(stream) != 0) return false;
  const __int64 length = _filelengthi64(_fileno(stream));
  if (length < 0) return false;
  size = static_cast<uint64_t>(length);
  return true;
}

bool truncate_stream(std::FILE* stream, uint64_t size) {
  // Pending writes go out first; flushed after the cut, they could make the file grow again.
  if (std::fflush(stream) != 0) return false;
  return _chsize_s(_fileno(stream), static_cast<__int64>(size)) == 0;
}

bool local_time(int64_t seconds, std::tm& out) {
  const __time64_t value = seconds;
  return _localtime64_s(&out, &value) == 0;
}

int stream_descriptor(std::FILE* stream) { return _fileno(stream); }

// This acts below stdio, so data still buffered in a FILE must be flushed before its descriptor is
// synced.
bool sync_descriptor_data(int descriptor) { return _commit(descriptor) == 0; }

}  // namespace platform
