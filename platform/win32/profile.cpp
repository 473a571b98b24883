/*
 * Reads single values from INI files through the Windows profile calls, falling back to the
 * caller's default when a key is missing. One string reader takes an 8-bit file name; the other
 * takes a wide path, converts its arguments to wide text and the result back to the system code
 * page, and keeps the same limit on result size.
 */
#include "platform/profile.h"

#include <windows.h>

#include <vector>

namespace platform {

std::string profile_string(const std::string& file, const char* section, const char* key, const char* fallback,
                           size_t buffer_size) {
  if (buffer_size == 0) return std::string();
  std::vector<char> buffer(buffer_size, '\0');
  // The result is cut to buffer_size - 1 characters, leaving room for the null: a size of 4 gives
  // at most 3.
  const DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer.data(),
                                                static_cast<DWORD>(buffer_size), file.c_str());
  return std::string(buffer.data(), length);
}

namespace {

std::wstring widen(const char* text) {
  if (text == nullptr) return std::wstring();
  // A length of -1 makes the count include the closing null, so "ab" gives 3. The string is cut
  // back to 2 below.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // If the conversion fails, one null character remains, so the find below still succeeds and the
  // result is empty.
  std::wstring wide(size > 0 ? static_cast<size_t>(size) : 1u, L'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
  wide.resize(wide.find(L'\0'));
  return wide;
}

}  // namespace

std::string profile_string_at(const std::filesystem::path& file, const char* section, const char* key,
                              const char* fallback, size_t buffer_size) {
  if (buffer_size == 0) return std::string();
  std::vector<wchar_t> buffer(buffer_size, L'\0');
  const DWORD length = GetPrivateProfileStringW(widen(section).c_str(), widen(key).c_str(), widen(fallback).c_str(),
                                                buffer.data(), static_cast<DWORD>(buffer_size), file.c_str());
  if (length == 0) return std::string();
  // The length is passed explicitly, so neither the size nor the converted bytes include a closing
  // null. One wide character can become more than one byte.
  const int size = WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(length), nullptr, 0, nullptr,
                                       nullptr);
  std::string value(size > 0 ? static_cast<size_t>(size) : 0u, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, buffer.data(), static_cast<int>(length), &value[0], size, nullptr, nullptr);
  }
  // The 8-bit call cuts its result to the buffer in bytes.
  if (value.size() > buffer_size - 1) value.resize(buffer_size - 1);
  return value;
}

int profile_int(const std::string& file, const char* section, const char* key, int fallback) {
  // The call returns an unsigned number; the cast restores negative values, so a fallback of -1
  // returned as 4294967295 becomes -1 again.
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

}  // namespace platform
