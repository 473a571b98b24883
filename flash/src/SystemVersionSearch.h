// The system version structure inside a piece of code: its marker text with
// its NUL, and 44 bytes on, the target address of the version texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorv {
namespace fls {

constexpr size_t kSystemVersionAddressOffset = 44;
// The marker and everything up to the end of the address.
constexpr size_t kSystemVersionRecordSize = kSystemVersionAddressOffset + 4;

// The first position from "from" on where a whole record fits in the buffer
// and begins with the marker; size when there is none.
size_t find_system_version_record(const uint8_t* data, size_t size, size_t from);
// The little-endian address of the record at position.
uint32_t system_version_address(const uint8_t* data, size_t position);

}  // namespace fls
}  // namespace qorv
