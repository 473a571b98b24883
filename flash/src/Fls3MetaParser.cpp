/*
 * Turns the bytes of a JSON description into the fields of an FlsMetaFile. The constructor runs
 * the whole job: read parses the text into a tree, walk descends it while building a dotted path,
 * and take hands each scalar to dispatch, which picks a handler by path; the handler picks the
 * field by key. Handlers create list entries on demand from the index in the path. A region's
 * address and total length wait in two pending members until its flags array ends, when
 * link_region ties the region to a memory area, so the order of keys in the JSON matters.
 */
#include "Fls3MetaParser.h"

#include "Crypto.h"
#include "Error.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace qorv {
namespace fls {
namespace {

// Bounds how far an index can stretch a list, since handlers append entries until the index
// exists. 1000 itself is accepted, so a path can extend a list to 1001 entries.
constexpr uint32_t kMaxPathIndex = 1000;

// The name the first child of the outer JSON object must have; dispatch refuses values under any
// other.
const char* const kRoot = "corvane_fls";

// compare clamps to the end of text, so a text shorter than the prefix is simply unequal and
// nothing is thrown.
bool begins_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The decimal number of the first "[...]" at or after from; 0 without one.
uint32_t index_in_path(const std::string& path, std::string::size_type from = 0) {
  const std::string::size_type open = path.find('[', from);
  if (open == std::string::npos) return 0;
  const std::string::size_type close = path.find(']', open);
  // "corvane_fls.memory_map[12]" gives the digits "12". Without a closing bracket the rest of the
  // path is taken, and the loop below then judges each character.
  const std::string digits = path.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') QORV_THROW("Integer out of range");
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so value is at most 1000 before a step and 10009 after it; a digit
    // string of any length cannot overflow.
    if (value > kMaxPathIndex) QORV_THROW("Integer out of range");
  }
  // Without this, "[]" would pass as index 0.
  if (digits.empty()) QORV_THROW("Integer out of range");
  return static_cast<uint32_t>(value);
}

// Counts the list levels in a path: "corvane_fls.download_files[0]" has one and belongs to a
// download file, "corvane_fls.download_files[0].region[2].flags" has two and belongs to a region.
size_t bracket_count(const std::string& path) {
  size_t count = 0;
  for (const char c : path) count += c == '[' ? 1 : 0;
  return count;
}

// The region index of a path below a download file: the first index after
// the member that follows the download file's own, which must be a region list.
uint32_t region_index_in_path(const std::string& path, const std::string& key) {
  // Traced on "corvane_fls.download_files[1].region[4].flags": the first ']' follows the 1, member
  // points at "region", open at the bracket before the 4, and the result is 4.
  const std::string::size_type first_close = path.find(']');
  if (first_close == std::string::npos || path.compare(first_close + 1, 1, ".") != 0) {
    QORV_THROW("Variable '" + key + "' is not recognized in path " + path);
  }
  const std::string::size_type member = first_close + 2;
  const std::string::size_type open = path.find('[', member);
  // No second bracket leaves the name empty, which the next line refuses, so index_in_path is not
  // called with npos.
  const std::string name = open == std::string::npos ? std::string() : path.substr(member, open - member);
  if (name != "region" && name != "images") QORV_THROW("Variable '" + key + "' is not recognized in path " + path);
  return index_in_path(path, open);
}

std::string text_of(const JsonNode& value, const std::string& label) {
  // Nothing is converted: a number or null in a text field is an error. The returned copy does not
  // depend on the tree, which read frees at its end.
  if (value.type != JSON_STRING) QORV_THROW(label + " is not a string!");
  return value.string_value;
}

uint64_t hex_number(const char* text, const std::string& label) {
  // Steps over the "0x" that number_of has already checked. Leading zeros are then dropped so that
  // they do not count towards the 16 digits, but the last digit stays, so "0x000" still gives 0.
  const char* digits = text + 2;
  while (*digits == '0' && digits[1] != '\0') ++digits;
  // Reached by a bare "0x", which has no digits at all.
  if (*digits == '\0') QORV_THROW("Value for '" + label + "' of invalid type!");
  uint64_t value = 0;
  size_t count = 0;
  for (const char* p = digits; *p != '\0'; ++p, ++count) {
    uint32_t digit = 0;
    // Each character is parsed on its own, so a stray one at any place fails the whole value.
    if (parse_hex_digits(p, p + 1, &digit) != p + 1) QORV_THROW("Value for '" + label + "' of invalid type!");
    // "0x1F" gives 1, then 1 << 4 | 15 = 31. A 17th digit would push the first out of the top
    // without a sign, which is why the digits are counted and checked after the loop.
    value = value << 4 | digit;
  }
  // The writer renders 64-bit numbers in full; more than that is no number of ours.
  if (count > 16) QORV_THROW("Value for '" + label + "' does not fit in 64 bits: " + text);
  return value;
}

uint64_t number_of(const JsonNode& value, const std::string& label) {
  switch (value.type) {
    // A negative integer keeps its two's complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF.
    case JSON_INT: return static_cast<uint64_t>(static_cast<int64_t>(value.int_value));
    case JSON_FLOAT:
    case JSON_BOOL: QORV_THROW("Variable" + label + " is not right type");
    case JSON_STRING:
      // Only a lower-case "0x" marks a number in a string; "123" or "0X10" falls through to the
      // throw at the end.
      if (std::strncmp(value.string_value, "0x", 2) == 0) return hex_number(value.string_value, label);
      break;
    default: break;
  }
  QORV_THROW("Value for '" + label + "' of invalid type!");
}

uint32_t technology_of(const JsonNode& value, const std::string& key) {
  const std::string text = text_of(value, "Storage Technology");
  // The second letter is enough to tell the names apart: nOr, nAnd, fLashless. No other letter is
  // looked at. A text of fewer than two characters gives '\0' and ends in the default case.
  const char second = text.size() > 1 ? text[1] : '\0';
  switch (second) {
    case 'A':
    case 'a': return FLASH_TECHNOLOGY_NAND;
    case 'L':
    case 'l': return FLASH_TECHNOLOGY_FLASHLESS;
    case 'O':
    case 'o': return FLASH_TECHNOLOGY_NOR;
    default: QORV_THROW("Values supported for variable " + key + ": [ NOR, NAND, FLASHLESS ]");
  }
}

// The hash id of a key among the accepted ones; -1 when not a hash key.
int hash_id_of(const std::string& key, bool crc8_accepted) {
  // The ids also index the callers' kHashLabels tables, so a new id needs an entry in each of
  // them.
  static const int kIds[] = {HASH_SHA1, HASH_XOR16, HASH_CRC8, HASH_CRC16, HASH_SHA256};
  for (const int id : kIds) {
    // Downloads and regions pass false, so a CRC8 key there counts as unknown and is refused.
    if (id == HASH_CRC8 && !crc8_accepted) continue;
    if (key == hash_algorithm_name(id)) return id;
  }
  return -1;
}

std::string describe(const JsonNode& value) {
  std::ostringstream text;
  switch (value.type) {
    case JSON_NULL: text << " = NULL"; break;
    case JSON_OBJECT: text << " = <OBJECT>"; break;
    case JSON_ARRAY: text << " = <ARRAY>"; break;
    // The quotes let the log tell the string "1" from the number 1.
    case JSON_STRING: text << " = \"" << value.string_value << "\""; break;
    case JSON_INT: text << " = " << value.int_value; break;
    case JSON_FLOAT: text << " = " << value.float_value; break;
    case JSON_BOOL: text << " = " << (value.int_value != 0 ? "true" : "false"); break;
    default: break;
  }
  return text.str();
}

[[noreturn]] void not_recognized(const std::string& key, const std::string& path) {
  QORV_THROW("Variable '" + key + "' is not recognized in path " + path);
}

// New files of a list stand over the model's image with no bytes yet.
EmbeddedFile& file_at(std::vector<std::unique_ptr<EmbeddedFile>>& files, uint32_t index, const std::string& path) {
  // Indices may come with gaps: asking for index 2 of an empty list creates entries 0, 1 and 2.
  // The returned reference survives later growth, because the vector holds pointers and the files
  // themselves do not move.
  while (files.size() <= index) {
    files.push_back(std::make_unique<EmbeddedFile>(path, 0, 0));
    files.back()->set_size(0);
  }
  return *files[index];
}

// Names from the description become member and file names.
std::string plain_name_of(const JsonNode& value, const std::string& label) {
  const std::string name = text_of(value, label);
  if (!is_plain_file_name(name)) QORV_THROW(label + " '" + name + "' is not a plain file name");
  return name;
}

MemoryArea* unused_area_at(const FlsMetaFile& model, uint64_t start, uint64_t length) {
  for (const auto& area : model.memory_map) {
    // The test for a length other than 0 keeps empty filler entries from matching. A region with
    // address and length 0 therefore finds nothing here, and link_region can treat it as unlinked.
    if (area->memory_class.code == MEMORY_CLASS_NOT_USED && area->start == start && area->length == length &&
        length != 0) {
      return area.get();
    }
  }
  return nullptr;
}

}  // namespace

Fls3MetaParser::Fls3MetaParser(FlsMetaFile& model, const std::vector<uint8_t>& bytes, int verbosity)
    : model_(model) {
  // Comes before read, whose walk already logs through these channels.
  channels_.set_verbosity(verbosity);
  if (!bytes.empty() && bytes[0] == '{') read(bytes);
}

void Fls3MetaParser::read(const std::vector<uint8_t>& bytes) {
  // The JSON parser gets a terminated C string, so the bytes are copied and a '\0' added. The copy
  // is declared before the guard below and so outlives the tree.
  std::vector<char> text(bytes.begin(), bytes.end());
  text.push_back('\0');
  char* error_position = nullptr;
  const char* error_text = "";
  int error_line = 0;
  JsonNode* root = parse_json_text(text.data(), &error_position, &error_text, &error_line);
  if (root == nullptr) {
    QORV_THROW("JSON parser error at line " + std::to_string(error_line) + ": " + error_text + "\n'" +
               json_error_excerpt(error_position) + "'\n\n");
  }
  // Frees the tree on every way out, including a throw from walk when the model refuses a value.
  struct TreeRelease {
    JsonNode* root;
    ~TreeRelease() { free_json_tree(root); }
  } release{root};
  // Only the first child of the outer object is walked. A description of "{}" has none and leaves
  // the model as it was.
  if (root->first_child != nullptr) walk(*root->first_child, std::string(), nullptr, 0);
}

void Fls3MetaParser::walk(const JsonNode& node, const std::string& container_path, const char* array_key, int index) {
  // An array element has no name of its own and goes by the key of its array, so both strings of
  // "flags": ["A", "B"] arrive with the key "flags".
  const std::string key = node.name != nullptr ? node.name : (array_key != nullptr ? array_key : "");
  if (node.type != JSON_OBJECT && node.type != JSON_ARRAY) {
    take(node, container_path, key, node.name == nullptr && array_key != nullptr ? index : -1);
    return;
  }
  std::string path;
  // A named container adds ".name", an array element "[index]": the second entry of memory_map is
  // reached as "corvane_fls.memory_map", then "corvane_fls.memory_map[1]".
  if (node.name != nullptr) {
    path = container_path.empty() ? key : container_path + "." + key;
  } else {
    path = container_path + "[" + std::to_string(index) + "]";
  }
  int position = 0;
  for (const JsonNode* child = node.first_child; child != nullptr; child = child->next, ++position) {
    // The key pointer refers to this call's local string, which stays alive until the recursion
    // returns.
    walk(*child, path, node.type == JSON_ARRAY ? key.c_str() : nullptr, position);
  }
  // Has to follow the loop, since link_region needs the complete options of the region. An empty
  // flags array links as well; a region without the array gets no area from this parser.
  if (node.type == JSON_ARRAY && key == "flags") link_region(path);
}

void Fls3MetaParser::take(const JsonNode& value, const std::string& path, const std::string& key, int index) {
  channels_.detail << path;
  if (value.name != nullptr) channels_.detail << " (" << key << ")";
  if (index >= 0) channels_.detail << " (" << key << ")[" << index << "]";
  channels_.detail << describe(value) << std::endl;
  try {
    dispatch(value, path, key);
  } catch (const std::exception& failure) {
    // The report names the value that the model could not take.
    std::cerr << "\n Variable Type: " << value.type << "\n";
    if (value.name != nullptr) std::cerr << " Variable Name: " << value.name << "\n";
    // An array element has no name to print, so the parent's name shows which list it was in.
    if (value.parent != nullptr && value.parent->name != nullptr) {
      std::cerr << " Parent Name:   " << value.parent->name << "\n";
    }
    if (value.type == JSON_STRING) std::cerr << " Variable Str:  " << value.string_value << "\n";
    std::cerr << "\n   JSON Parser Error> " << failure.what() << "\n\n";
    std::cerr.flush();
    // Only the message travels on; the type of the original exception ends here.
    throw std::runtime_error(failure.what());
  }
}

void Fls3MetaParser::dispatch(const JsonNode& value, const std::string& path, const std::string& key) {
  const std::string root = kRoot;
  if (path == root) {
    if (key == "json_version") {
      const std::string version = text_of(value, "Json Version");
      // The version is compared with the one the model already holds and is not stored.
      if (version != model_.json_version) {
        QORV_THROW("Incompatible json_version! Packsmith uses v." + model_.json_version + ",  JSON file has v." +
                   version);
      }
    } else if (key == "tool_version") {
      model_.tool_version = text_of(value, "Tool Version");
    } else if (key == "created") {
      model_.creation_date = text_of(value, "Created Date");
    } else if (key == "last_modified") {
      model_.modification_date = text_of(value, "Modified Date");
    } else {
      QORV_THROW("Variable " + key + " is not recognized in path " + path);
    }
  } else if (path == root + ".platform") {
    if (key == "chip_name") {
      model_.chip_name = text_of(value, "Chip Name");
    } else if (key == "chip_version") {
      model_.chip_version = text_of(value, "Chip Version");
    } else if (key == "technology") {
      model_.technology = technology_of(value, key);
    } else {
      QORV_THROW("Variable " + key + " is not recognized in path " + path);
    }
  } else if (begins_with(path, root + ".memory_map")) {
    take_memory_map(value, path, key);
  } else if (path == root + ".partition_config") {
    // Other keys of this container are passed over, whereas the other branches throw on an unknown
    // key.
    if (key == "partition_marker") model_.partition_marker = number_of(value, "Partition Marker");
  } else if (begins_with(path, root + ".partitions")) {
    take_partition(value, path, key);
  } else if (begins_with(path, root + ".meta_files") || begins_with(path, root + ".boot_files")) {
    take_file(value, path, key);
  } else if (begins_with(path, root + ".download_files")) {
    // One bracket means a value of the download file itself, two or more a value inside its region
    // list.
    if (bracket_count(path) == 1) {
      take_download(value, path, key);
    } else if (bracket_count(path) >= 2) {
      take_region(value, path, key);
    } else {
      not_recognized(key, path);
    }
  } else {
    not_recognized(key, path);
  }
}

void Fls3MetaParser::take_memory_map(const JsonNode& value, const std::string& path, const std::string& key) {
  // The first bracket is the area's index, also for an option, whose path is
  // "corvane_fls.memory_map[1].options".
  const uint32_t index = index_in_path(path);
  while (model_.memory_map.size() <= index) {
    model_.memory_map.push_back(std::make_unique<MemoryArea>(MEMORY_CLASS_NOT_USED));
  }
  MemoryArea& area = *model_.memory_map[index];
  if (key == "addr") {
    area.start = number_of(value, "MemoryMap Address");
  } else if (key == "length") {
    area.length = number_of(value, "MemoryMap Length");
  } else if (key == "class") {
    area.memory_class = class_by_name(text_of(value, "Memory Class Type"));
  } else if (key == "tag") {
    area.tag = text_of(value, "MemoryMap Tag");
  } else if (key == "options") {
    // Runs once per element of the options array, so the options build up one name at a time.
    add_option_by_name(area.options, text_of(value, "MemoryMap Option"));
  } else {
    not_recognized(key, path);
  }
}

void Fls3MetaParser::take_partition(const JsonNode& value, const std::string& path, const std::string& key) {
  const uint32_t index = index_in_path(path);
  while (model_.partitions.size() <= index) model_.partitions.push_back(std::make_unique<Partition>());
  // Each key sets one field; a key that is left out keeps what the Partition constructor gave.
  Partition& partition = *model_.partitions[index];
  if (key == "id") {
    partition.id = static_cast<uint32_t>(number_of(value, "NAND Partition Address"));
  } else if (key == "addr") {
    partition.load_address = number_of(value, "NAND Partition Address");
  } else if (key == "start_block") {
    partition.start_block = number_of(value, "NAND Partition StartBlock");
  } else if (key == "end_block") {
    partition.end_block = number_of(value, "NAND Partition EndBlock");
  } else if (key == "max_block_in_sub_par") {
    partition.max_blocks_in_sub_partition = number_of(value, "NAND Partition MaxBlockInSubPar");
  } else if (key == "start_res_block") {
    partition.start_reservoir_block = number_of(value, "NAND Partition StartResBlock");
  } else if (key == "end_res_block") {
    partition.end_reservoir_block = number_of(value, "NAND Partition EndResBlock");
  } else if (key == "image_type") {
    partition.image_type = number_of(value, "NAND Partition ImageType");
  } else if (key == "options") {
    // Here the options are one number, not a list of names as in the memory map.
    partition.options = number_of(value, "NAND Partition Options");
  } else if (key == "reserved") {
    partition.reserved = static_cast<uint32_t>(number_of(value, "NAND Partition Reserved"));
  } else {
    not_recognized(key, path);
  }
}

void Fls3MetaParser::take_file(const JsonNode& value, const std::string& path, const std::string& key) {
  // dispatch sends only these two lists here, so a path that is not under meta_files is under
  // boot_files.
  const bool meta = begins_with(path, std::string(kRoot) + ".meta_files");
  EmbeddedFile& file = file_at(meta ? model_.meta_files : model_.boot_files, index_in_path(path), model_.path);
  // Indexed by hash id, so the order must follow the HASH_ constants.
  static const char* const kHashLabels[] = {"EmbeddedFile SHA1", "EmbeddedFile XOR16", "", "EmbeddedFile CRC8",
                                            "EmbeddedFile CRC16", "EmbeddedFile SHA256"};
  const int hash_id = hash_id_of(key, true);
  if (key == "name") {
    file.set_name(plain_name_of(value, "EmbeddedFile Name"));
  } else if (key == "type") {
    file.memory_class = class_by_name(text_of(value, "Memory Class Type"));
  } else if (key == "size") {
    // Records the size only; the file is tied to its data when Fls3Parser::apply_description calls
    // setup.
    file.set_size(number_of(value, "EmbeddedFile Size"));
  } else if (hash_id >= 0) {
    file.hashes[hash_id] = text_of(value, kHashLabels[hash_id]);
  } else {
    not_recognized(key, path);
  }
}

void Fls3MetaParser::take_download(const JsonNode& value, const std::string& path, const std::string& key) {
  const uint32_t index = index_in_path(path);
  static const char* const kHashLabels[] = {"DownloadFile SHA1", "DownloadFile Seq Pack XOR16", "", "",
                                            "DownloadFile Seq Pack CRC16", "DownloadFile Seq Pack SHA256"};
  const int hash_id = hash_id_of(key, false);
  // Unknown keys are refused before the model is asked for the entry, so a bad key does not touch
  // the download list.
  if (key != "orig_file_name" && key != "orig_file_type" && key != "orig_file_timestamp" && key != "sec_pack" &&
      hash_id < 0) {
    not_recognized(key, path);
  }
  DownloadFile& download = model_.download_file_at(index);
  if (key == "orig_file_name") {
    // Generated sec pack names begin with it; an empty one gives a bare name.
    const std::string name = text_of(value, "DownloadFile Original Name");
    download.name = name.empty() ? name : plain_name_of(value, "DownloadFile Original Name");
  } else if (key == "orig_file_type") {
    download.memory_class = class_by_name(text_of(value, "Memory Class Type"));
    // The description gives the pack no class of its own; it has its file's,
    // as the FLS2 reader gives it from the pack's type.
    download.sec_pack.memory_class = download.memory_class;
  } else if (key == "orig_file_timestamp") {
    download.time_stamp = text_of(value, "DownloadFile Original Timestamp");
  } else if (key == "sec_pack") {
    download.sec_pack.set_name(plain_name_of(value, "DownloadFile SecPack Name"));
  } else {
    download.sec_pack.hashes[hash_id] = text_of(value, kHashLabels[hash_id]);
  }
}

void Fls3MetaParser::take_region(const JsonNode& value, const std::string& path, const std::string& key) {
  // "corvane_fls.download_files[1].region[4]" gives download 1 and region 4.
  const uint32_t download_index = index_in_path(path);
  const uint32_t region_index = region_index_in_path(path, key);
  static const char* const kHashLabels[] = {"MetaFile SHA1", "MetaFile XOR16", "", "", "MetaFile CRC16",
                                            "MetaFile SHA256"};
  const int hash_id = hash_id_of(key, false);
  if (key != "name" && key != "addr" && key != "total_length" && key != "used_length" && key != "flags" &&
      hash_id < 0) {
    not_recognized(key, path);
  }
  DownloadFile& download = model_.download_file_at(download_index);
  MemoryRegion& region = download.region_at(region_index, model_.path);
  if (key == "name") {
    region.set_name(plain_name_of(value, "DownloadFile MemoryMap Name"));
  } else if (key == "addr") {
    // Address and total length describe the area, not the region, and the area can be looked up
    // only once the flags are known too. Both keys must therefore precede the flags array.
    pending_start_ = number_of(value, "DownloadFile MemoryMap Address");
  } else if (key == "total_length") {
    pending_total_length_ = number_of(value, "DownloadFile MemoryMap TotalLength");
  } else if (key == "used_length") {
    // The used length is the region's own size; the total length is that of the area around it.
    region.set_size(number_of(value, "DownloadFile MemoryMap UsedLength"));
  } else if (key == "flags") {
    add_option_by_name(region.options, text_of(value, "MemoryMap Option"));
  } else {
    region.hashes[hash_id] = text_of(value, kHashLabels[hash_id]);
  }
}

void Fls3MetaParser::link_region(const std::string& path) {
  const std::string downloads = std::string(kRoot) + ".download_files";
  // A flags array is valid only inside a region; anywhere else, even directly in a download file,
  // it is an error.
  if (!begins_with(path, downloads) || bracket_count(path) < 2) not_recognized("flags", path);
  DownloadFile& download = model_.download_file_at(index_in_path(path));
  MemoryRegion& region = download.region_at(region_index_in_path(path, "flags"), model_.path);
  const uint64_t flag_word = flags_of(region.options);
  // The class comes from the download file, so orig_file_type has to be read before the region
  // list.
  const int32_t class_code = static_cast<int32_t>(download.memory_class.code);
  // Searches the areas known so far, so memory_map must come before download_files in the JSON.
  // Otherwise an area would be added here and later memory_map entries, placed by index, would
  // write over it.
  MemoryArea* area = model_.find_area_exact(pending_start_, pending_total_length_, flag_word, class_code, false);
  // A range outside every area of the class was given a "Not Used" area when
  // the image was read from FLS2; taking it keeps the link and the map as they
  // were written instead of adding an area on every save.
  if (area == nullptr) area = unused_area_at(model_, pending_start_, pending_total_length_);
  // A region the writer found unlinked comes with address and length 0; a
  // made-up empty area would grow the memory map on every save.
  const bool unlinked = area == nullptr && pending_start_ == 0 && pending_total_length_ == 0;
  if (area == nullptr && !unlinked) {
    model_.memory_map.push_back(std::make_unique<MemoryArea>(download.memory_class.code));
    area = model_.memory_map.back().get();
    area->start = pending_start_;
    area->length = pending_total_length_;
    area->options = region.options;
  }
  // The map owns the area and the region only points to it; an unlinked region gets null.
  region.set_area(area);
  // Only the last option counts here. Such a region moves to an area of class MEMORY_CLASS_BINARY
  // with the same range and flags, which is added if the map has none.
  if (area != nullptr && !region.options.empty() && region.options.back() == option_value("FLASHLESS")) {
    MemoryArea* binary =
        model_.find_area_exact(area->start, area->length, flags_of(area->options), MEMORY_CLASS_BINARY, false);
    if (binary == nullptr) {
      model_.memory_map.push_back(std::make_unique<MemoryArea>(MEMORY_CLASS_BINARY));
      binary = model_.memory_map.back().get();
      binary->start = area->start;
      binary->length = area->length;
      binary->options = area->options;
    }
    region.set_area(binary);
    channels_.detail << "   Re-Linking region " << region.name() << " to area (" << binary->tag << ")" << std::endl;
  }
  // Cleared so that the next region does not inherit this range; if it gives neither value, it
  // counts as unlinked.
  pending_start_ = 0;
  pending_total_length_ = 0;
}

}  // namespace fls
}  // namespace qorv
