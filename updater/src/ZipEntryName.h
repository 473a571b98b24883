// Entry names of a ZIP package: decoding and cleaning, so that a name never
// leads out of the folder it is unpacked into.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Longest entry name kept, in UTF-16 units.
constexpr size_t kZipEntryNameMax = 260;

// Decodes UTF-8 into wide text, at most max_units UTF-16 units (a character
// that does not fit whole is left out). Bad sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& text, size_t max_units = kZipEntryNameMax);

// Drops leading drive parts, leading separators and leading parent steps, and
// everything up to the last parent step inside the name, until none is left.
std::wstring CleanZipEntryName(std::wstring name);

// A path of a wide name: Windows takes it as it is, posix as UTF-8 bytes
// whatever the process's locale.
std::filesystem::path PathFromWide(const std::wstring& name);
