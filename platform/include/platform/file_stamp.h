// Times and attributes of a written file, as an unpacked archive entry carries
// them. Times are Windows file times: 100 ns units since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// Windows file attribute bits.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// Sets the create, access and modify times of a file (SetFileTime). Posix
// keeps no create time and sets access and modify only.
bool set_file_times(const std::filesystem::path& path, uint64_t create, uint64_t access, uint64_t modify);

// Sets the attributes of a file (SetFileAttributesW). Posix maps read-only to
// a file without write permission; the other bits have no posix form.
bool set_file_attributes(const std::filesystem::path& path, uint32_t attributes);

}  // namespace platform
