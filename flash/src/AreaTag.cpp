#include "AreaTag.h"

#include "Error.h"

#include <sstream>

namespace qorv {
namespace fls {
namespace {

// Reads the next word as a hex number into id; a missing or bad word leaves
// id as it was and ends the reading.
bool read_hex(std::istringstream& words, uint32_t* id) {
  uint32_t value = 0;
  if (!(words >> std::hex >> value)) return false;
  *id = value;
  return true;
}

}  // namespace

std::string parse_area_tag(const std::string& tag, uint32_t* tag_id, uint32_t* partition_id) {
  // The tag parser belongs to the file class.
  if (tag_id == nullptr || partition_id == nullptr) {
    throw_error("FlsFile", __LINE__, "Need to specify TagId & PartitionId pointers.");
  }
  const std::string::size_type colon = tag.find(':');
  const std::string::size_type hash = tag.find('#');
  if (colon == std::string::npos && hash == std::string::npos) return tag;

  std::string text = tag;
  // A colon in second place is a drive letter, part of the name.
  if (colon != std::string::npos && colon != 1) text[colon] = ' ';
  if (hash != std::string::npos) text[hash] = ' ';

  std::istringstream words(text);
  std::string name;
  words >> name;
  const bool tag_id_first = colon != std::string::npos && (hash == std::string::npos || colon < hash);
  if (tag_id_first) {
    if (read_hex(words, tag_id)) read_hex(words, partition_id);
  } else {
    if (read_hex(words, partition_id)) read_hex(words, tag_id);
  }
  return name;
}

}  // namespace fls
}  // namespace qorv
