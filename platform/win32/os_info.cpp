/*
 * Answers questions about the system and about version data stored in program files, and shows
 * simple messages. Both file version functions load the whole version block into a vector and then
 * query it; the pointers they get back lie inside that block, so results are copied out before it
 * goes away. Folder lookups return an empty value on failure, while the version and error text
 * calls return false.
 */
#include "platform/os_info.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

namespace platform {

bool os_version(OsVersion& out) {
  OSVERSIONINFOA info{};
  // Windows tells the structure's version by its size, so the call fails unless this is set first.
  info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  // From Windows 8.1 on, the answer depends on the program's manifest: without an entry for the
  // newer system, the call reports 6.2.
  if (!GetVersionExA(&info)) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  out.platform_id = info.dwPlatformId;
  out.major = info.dwMajorVersion;
  out.minor = info.dwMinorVersion;
  out.build = info.dwBuildNumber;
  return true;
}

namespace {

bool read_version_block(const char* path, std::vector<char>& block) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  // A size of 0 means the file has no version data or cannot be read.
  if (size == 0) return false;
  block.assign(size, 0);
  return GetFileVersionInfoA(path, 0, size, block.data()) != 0;
}

}  // namespace

bool file_version(const char* path, FileVersion& out) {
  std::vector<char> block;
  if (path == nullptr || !read_version_block(path, block)) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
    return false;
  }
  // Each 32-bit field packs two 16-bit numbers. A dwFileVersionMS of 0x000A0002 gives major 10 and
  // minor 2.
  out.major = HIWORD(fixed->dwFileVersionMS);
  out.minor = LOWORD(fixed->dwFileVersionMS);
  out.build = HIWORD(fixed->dwFileVersionLS);
  out.revision = LOWORD(fixed->dwFileVersionLS);
  return true;
}

bool file_version_string(const char* path, const char* name, std::string& out) {
  std::vector<char> block;
  if (path == nullptr || name == nullptr || !read_version_block(path, block)) return false;
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT length = 0;
  // The strings are stored per language and code page, so the first listed pair is fetched to
  // build the query. A block too short to hold one pair is refused.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < sizeof(Translation)) {
    return false;
  }
  char query[256];
  // The pair becomes eight hex digits, language first. Language 0x0409 with code page 1252, which
  // is 0x04E4, gives 040904e4.
  std::snprintf(query, sizeof(query), "\\StringFileInfo\\%08lx\\%s",
                static_cast<unsigned long>(translation->language) * 65536UL + translation->code_page, name);
  char* value = nullptr;
  if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&value), &length) || value == nullptr) {
    return false;
  }
  out.assign(value);
  return true;
}

std::string system_folder() {
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, CSIDL_SYSTEM, &list) != S_OK || list == nullptr) return std::string();
  char path[MAX_PATH] = {0};
  const BOOL ok = SHGetPathFromIDListA(list, path);
  // The shell allocated the ID list and the caller must free it, which is done whether or not the
  // path conversion worked.
  CoTaskMemFree(list);
  return ok ? std::string(path) : std::string();
}

std::string windows_folder() {
  char path[MAX_PATH] = {0};
  if (SHGetFolderPathA(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return std::string();
  return std::string(path);
}

std::filesystem::path windows_folder_path() {
  wchar_t path[MAX_PATH] = {0};
  if (SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return std::filesystem::path(path);
}

bool system_error_text(uint32_t code, std::string& out) {
  char text[400] = {0};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
  if (length == 0) return false;
  // The length returned leaves out the closing null. The line break that system messages usually
  // end with is kept.
  out.assign(text, length);
  return true;
}

// Does not return until the user closes the box.
void show_message_box(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace platform
