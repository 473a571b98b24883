// The partition conversion tag of a memory area: "<name>:<tag id>#<partition
// id>" or "<name>#<partition id>", ids in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

// The name part of the tag; fills the ids the tag holds and leaves the others
// as they are. Both pointers are required.
std::string parse_area_tag(const std::string& tag, uint32_t* tag_id, uint32_t* partition_id);

}  // namespace fls
}  // namespace qorv
