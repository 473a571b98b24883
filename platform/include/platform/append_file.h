// Appending whole records to a file that several processes share.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Opens (creating) path for appending, writes data in one append and closes
// it. Writers in other processes never split or overwrite the record.
bool append_to_file(const std::string& path, const char* data, size_t size);

}  // namespace platform
