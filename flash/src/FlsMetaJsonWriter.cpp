// The image model rendered as meta.json: every value a string, numbers as
// "0x" hexadecimal, empty sections left out, a fixed line layout that other
// tools compare byte for byte.
#include "FlsMetaFile.h"

#include "Crypto.h"
#include "Error.h"
#include "FileIO.h"
#include "util_text.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace qorv {
namespace fls {
namespace {

std::string hex(uint64_t number) { return to_hex_text(number, 8, '0'); }

// Quotes and backslashes in names would otherwise end the string early.
std::string quoted(const std::string& text) {
  // Builds the complete JSON string, surrounding quotes included, so callers must not quote the
  // result again.
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // below 0x20. As unsigned they reach the last branch, and UTF-8 text goes through unchanged.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte == 0) {
      QORV_THROW("Text with a NUL character cannot be written to meta.json");
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One member of the document: a text, an option list, or a container of
// further members (entries of an array have no key).
struct JsonMember {
  // A VALUE holds finished JSON text in value and has no members; OBJECT and ARRAY use members and
  // leave value empty.
  enum Kind { VALUE, OBJECT, ARRAY };

  // Quoting happens here and not in render, because list also makes a VALUE and its brackets must
  // stay unquoted.
  static JsonMember text(const std::string& key, const std::string& value) { return {key, VALUE, quoted(value), {}}; }
  // An empty list keeps both spaces: "[  ]".
  static JsonMember list(const std::string& key, const OptionList& options) {
    return {key, VALUE, "[" + (options.empty() ? std::string(" ") : options_text(options, -1)) + " ]", {}};
  }
  static JsonMember object(const std::string& key) { return {key, OBJECT, std::string(), {}}; }
  static JsonMember array(const std::string& key) { return {key, ARRAY, std::string(), {}}; }

  std::string key;
  Kind kind;
  std::string value;
  std::vector<JsonMember> members;
};

// Writes a member and everything below it, each level two spaces deeper. The caller says whether
// the member is the last of its container, since only the caller can see the siblings. An empty
// container still takes two lines, one for each bracket.
void render(const JsonMember& member, size_t indent, bool last, std::ostream& out) {
  out << std::string(indent, ' ');
  // An empty key means no key at all, which is how array entries are written.
  if (!member.key.empty()) out << quoted(member.key) << ": ";
  switch (member.kind) {
    case JsonMember::VALUE: out << member.value; break;
    case JsonMember::OBJECT:
    case JsonMember::ARRAY: {
      out << (member.kind == JsonMember::OBJECT ? "{" : "[") << "\n";
      for (size_t i = 0; i < member.members.size(); ++i) {
        // JSON allows no comma after the last member. With three members, i = 2 gives 3 == 3, and
        // that one ends without a comma.
        render(member.members[i], indent + 2, i + 1 == member.members.size(), out);
      }
      out << std::string(indent, ' ') << (member.kind == JsonMember::OBJECT ? "}" : "]");
      break;
    }
  }
  out << (last ? "\n" : ",\n");
}

// Names come back only through option names; a value without one would not.
void require_named_options(const OptionList& options, const std::string& owner) {
  for (const uint64_t value : options) {
    // Relies on option_name returning the same text as hex for a value it has no name for. If
    // either format changed alone, unnamed options would slip through.
    if (option_name(value) == hex(value)) {
      QORV_THROW("Option " + hex(value) + " of " + owner + " has no name and cannot be written to meta.json");
    }
  }
}

// Sec packs and regions take no crc8 back in; refusing keeps the file
// readable by every reader of the format.
void add_hashes(JsonMember& entry, const std::string& key, const HashTexts& hashes, bool crc8_allowed,
                const std::string& owner) {
  // Without hashes the key is left out altogether, so no empty object is written.
  if (hashes.empty()) return;
  JsonMember hash = JsonMember::object(key);
  for (const auto& entry_hash : hashes) {
    // Only the files of files_of may carry a crc8; the owner's name serves just for the message.
    if (entry_hash.first == HASH_CRC8 && !crc8_allowed) {
      QORV_THROW("Hash crc8 of " + owner + " cannot be written to meta.json");
    }
    hash.members.push_back(JsonMember::text(hash_algorithm_name(entry_hash.first), entry_hash.second));
  }
  // The member is copied into the entry, so it must be complete by now; anything added to hash
  // later would be lost.
  entry.members.push_back(hash);
}

JsonMember platform_of(const FlsMetaFile& model) {
  // The positions follow the FlashTechnology values 0, 1 and 2. A new technology needs an entry
  // here and a new upper bound in the check below.
  static const char* const kTechnologies[] = {"NOR", "NAND", "FLASHLESS"};
  // Guards the array index used further down: code 3 would read past the last name.
  if (model.technology > FLASH_TECHNOLOGY_FLASHLESS) {
    QORV_THROW("Technology code " + std::to_string(model.technology) +
               " is not NOR, NAND or FLASHLESS and cannot be written to meta.json");
  }
  JsonMember platform = JsonMember::object("platform");
  platform.members.push_back(JsonMember::text("chip_name", model.chip_name));
  platform.members.push_back(JsonMember::text("chip_version", model.chip_version));
  platform.members.push_back(JsonMember::text("technology", kTechnologies[model.technology]));
  return platform;
}

JsonMember memory_map_of(const FlsMetaFile& model) {
  JsonMember map = JsonMember::array("memory_map");
  for (const auto& area : model.memory_map) {
    // An option without a name throws here, while the tree is still being built and nothing has
    // reached the stream.
    require_named_options(area->options, "memory area " + area->tag);
    JsonMember entry = JsonMember::object("");
    entry.members.push_back(JsonMember::text("addr", hex(area->start)));
    entry.members.push_back(JsonMember::text("length", hex(area->length)));
    // The class goes out as its name, not its code.
    entry.members.push_back(JsonMember::text("class", area->memory_class.name));
    entry.members.push_back(JsonMember::text("tag", area->tag));
    entry.members.push_back(JsonMember::list("options", area->options));
    map.members.push_back(entry);
  }
  return map;
}

JsonMember partitions_of(const FlsMetaFile& model) {
  JsonMember partitions = JsonMember::array("partitions");
  for (const auto& partition : model.partitions) {
    JsonMember entry = JsonMember::object("");
    // The id is written with a width of 2, while the other numbers of a partition go through hex
    // with a width of 8.
    entry.members.push_back(JsonMember::text("id", to_hex_text(partition->id, 2, '0')));
    entry.members.push_back(JsonMember::text("addr", hex(partition->load_address)));
    entry.members.push_back(JsonMember::text("start_block", hex(partition->start_block)));
    entry.members.push_back(JsonMember::text("end_block", hex(partition->end_block)));
    entry.members.push_back(JsonMember::text("max_block_in_sub_par", hex(partition->max_blocks_in_sub_partition)));
    entry.members.push_back(JsonMember::text("start_res_block", hex(partition->start_reservoir_block)));
    entry.members.push_back(JsonMember::text("end_res_block", hex(partition->end_reservoir_block)));
    entry.members.push_back(JsonMember::text("image_type", hex(partition->image_type)));
    // Here the options are one plain number, unlike the lists of named options in the memory map
    // and the regions.
    entry.members.push_back(JsonMember::text("options", hex(partition->options)));
    entry.members.push_back(JsonMember::text("reserved", hex(partition->reserved)));
    partitions.members.push_back(entry);
  }
  return partitions;
}

// Serves both the meta and the boot files; write_json asks for the size only for the boot files.
// Files keep the order they have in the model.
JsonMember files_of(const std::string& key, const std::vector<std::unique_ptr<EmbeddedFile>>& files, bool with_size) {
  JsonMember list = JsonMember::array(key);
  for (const auto& file : files) {
    JsonMember entry = JsonMember::object("");
    entry.members.push_back(JsonMember::text("name", file->name()));
    entry.members.push_back(JsonMember::text("type", file->memory_class.name));
    if (with_size) entry.members.push_back(JsonMember::text("size", hex(file->size())));
    add_hashes(entry, "hash", file->hashes, true, file->name());
    list.members.push_back(entry);
  }
  return list;
}

JsonMember download_files_of(const FlsMetaFile& model) {
  JsonMember list = JsonMember::array("download_files");
  for (const auto& download : model.download_files) {
    JsonMember entry = JsonMember::object("");
    entry.members.push_back(JsonMember::text("orig_file_name", download->name));
    entry.members.push_back(JsonMember::text("orig_file_type", download->memory_class.name));
    entry.members.push_back(JsonMember::text("orig_file_timestamp", download->time_stamp));
    // Only the name and hashes of the sec pack are recorded; its bytes are not part of the
    // description.
    entry.members.push_back(JsonMember::text("sec_pack", download->sec_pack.name()));
    add_hashes(entry, "sec_pack_hash", download->sec_pack.hashes, false, download->sec_pack.name());
    // A download file without regions gets no "region" key, in line with the other empty sections.
    if (!download->regions.empty()) {
      JsonMember regions = JsonMember::array("region");
      for (const auto& region : download->regions) {
        require_named_options(region->options, "region " + region->name());
        const MemoryArea* area = region->area();
        JsonMember item = JsonMember::object("");
        item.members.push_back(JsonMember::text("name", region->name()));
        // A region without an area is still written, with 0 for both its address and its total
        // length.
        item.members.push_back(JsonMember::text("addr", hex(area != nullptr ? area->start : 0)));
        // The used length is the size of the region's data and the total length that of its area:
        // 0x200 bytes in an area of 0x1000 give 0x00000200 and 0x00001000.
        item.members.push_back(JsonMember::text("used_length", hex(region->size())));
        item.members.push_back(JsonMember::text("total_length", hex(area != nullptr ? area->length : 0)));
        item.members.push_back(JsonMember::list("flags", region->options));
        add_hashes(item, "hash", region->hashes, false, region->name());
        regions.members.push_back(item);
      }
      entry.members.push_back(regions);
    }
    list.members.push_back(entry);
  }
  return list;
}

}  // namespace

// Builds the whole document as a tree of members and renders it at the end. The order of the
// push_back calls is the order in the output, so moving one changes the bytes other tools compare.
void FlsMetaFile::write_json(std::ostream& out) {
  // Without a chip version the platform is left out, and with it the chip
  // name and technology; those would not come back.
  if (chip_version.empty() && (!chip_name.empty() || technology != FLASH_TECHNOLOGY_NOR)) {
    QORV_THROW("Chip name and technology without a chip version cannot be written to meta.json");
  }
  // The date is stored in the model, so later writes repeat it. The modification time below is
  // taken anew on each call, so two writes of an unchanged model can still differ there.
  if (creation_date.empty()) creation_date = file_io_time_text(0);

  JsonMember fls = JsonMember::object("corvane_fls");
  fls.members.push_back(JsonMember::text("json_version", json_version));
  fls.members.push_back(JsonMember::text("tool_version", tool_version));
  fls.members.push_back(JsonMember::text("created", creation_date));
  fls.members.push_back(JsonMember::text("last_modified", file_io_time_text(0)));
  if (!chip_version.empty()) fls.members.push_back(platform_of(*this));
  if (!memory_map.empty()) fls.members.push_back(memory_map_of(*this));
  // Written even when the model has no partitions, so the marker is always present.
  JsonMember partition_config = JsonMember::object("partition_config");
  partition_config.members.push_back(JsonMember::text("partition_marker", hex(partition_marker)));
  fls.members.push_back(partition_config);
  if (!partitions.empty()) fls.members.push_back(partitions_of(*this));
  if (!meta_files.empty()) fls.members.push_back(files_of("meta_files", meta_files, false));
  if (!boot_files.empty()) fls.members.push_back(files_of("boot_files", boot_files, true));
  if (!download_files.empty()) fls.members.push_back(download_files_of(*this));

  // Rendered only once the whole model passed, so a refusal writes nothing.
  out << "{ \n";
  // The indent is 2 because the outer braces are written by hand around this call, and last is
  // true because the object is their only member.
  render(fls, 2, true, out);
  out << "}\n";
}

}  // namespace fls
}  // namespace qorv
