/*
 * Reads a JSON template into named record layouts and gives typed, bounds-checked access to the
 * bytes of one record. Construction parses the template once; the finished layouts are then shared
 * unchanged by copies and child views. An accessor first resolves name and type in entry(), then
 * checks the range in element_offset() or check_array(), and last asks start() for the address. An
 * object holds its bytes in buffer_, or, as an attached view, reaches its parent's through parent_
 * and offset_. A structure has to be selected before its fields can be reached.
 */
#include "StructParser.h"

#include "Error.h"
#include "FileIO.h"
#include "JsonParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>

namespace qorv {

namespace {

// Codes kept in StructEntry::type. They run without a gap from kChild to kInt64, and
// dump_instance() relies on that for its range check.
enum StructType : int {
  kChild = 0,
  kUint8 = 1,
  kInt8 = 2,
  kUint16 = 3,
  kInt16 = 4,
  kUint32 = 5,
  kInt32 = 6,
  kUint64 = 7,
  kInt64 = 8,
};

struct ScalarType {
  const char* name;
  int code;
  uint32_t size;
};

// The name, code and size lookups below all scan this table, so a new scalar type needs a row here
// as well as a code. kChild has no row on purpose: its size depends on the nested structure.
constexpr ScalarType kScalarTypes[] = {
    {"uint8", kUint8, 1},   {"int8", kInt8, 1},     {"uint16", kUint16, 2}, {"int16", kInt16, 2},
    {"uint32", kUint32, 4}, {"int32", kInt32, 4},   {"uint64", kUint64, 8}, {"int64", kInt64, 8},
};

// Bounds that keep a hostile template from asking for huge buffers or deep
// recursion in the dumps and views.
constexpr int64_t kMaxStructSize = int64_t{1} << 24;
constexpr int kMaxNesting = 64;

// Any word that is not a scalar name comes back as kChild. A misspelt type is therefore noticed in
// add_field(), when no structure of that name is found.
int scalar_code(const std::string& name) {
  for (const ScalarType& type : kScalarTypes) {
    if (name == type.name) return type.code;
  }
  return kChild;
}

const char* type_name(int code) {
  for (const ScalarType& type : kScalarTypes) {
    if (code == type.code) return type.name;
  }
  return "child";
}

uint32_t scalar_size(int code) {
  for (const ScalarType& type : kScalarTypes) {
    if (code == type.code) return type.size;
  }
  return 0;
}

std::vector<std::string> split_words(const char* text) {
  std::vector<std::string> words;
  std::istringstream stream(text != nullptr ? text : "");
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Works from the top byte down, so the host's byte order and the field's alignment do not matter:
// the bytes 34 12 with size 2 give 0x12 first, then 0x1234. The size may be 8 at most.
uint64_t load_le(const uint8_t* bytes, uint32_t size) {
  uint64_t value = 0;
  for (uint32_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

void store_le(uint8_t* bytes, uint64_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

struct StructLayout {
  // Kept in template order, because a field without an offset is placed after the one before it.
  // field_index maps a name to its position in this list.
  std::vector<StructEntry> fields;
  std::map<std::string, size_t> field_index;
  uint32_t size = 0;
  // 1 for a structure of scalars; lay_out() raises it to one more than the deepest nested type.
  int depth = 1;
  bool complete = false;  // a type may be used only once its definition ended
};

struct StructDefinitions {
  std::map<std::string, StructLayout> structures;
};

namespace {

// Gives null for an unknown name and also for a structure still being read, which keeps a
// structure from containing itself. Map nodes do not move, so the pointer stays good while further
// structures are added.
const StructLayout* find_complete(const StructDefinitions& definitions, const std::string& name) {
  const auto found = definitions.structures.find(name);
  if (found == definitions.structures.end() || !found->second.complete) return nullptr;
  return &found->second;
}

uint32_t element_size(const StructDefinitions& definitions, const StructEntry& field) {
  if (field.type != kChild) return scalar_size(field.type);
  const StructLayout* nested = find_complete(definitions, field.type_name);
  return nested != nullptr ? nested->size : 0;
}

// A C integer (decimal, 0x hexadecimal, leading 0 octal); reading stops at
// the first character that does not fit, as strtol does.
int32_t read_number(const std::string& word, const std::string& field) {
  // strtoll reports overflow through errno and does not reset it on success, so a value left over
  // from an earlier call would look like a failure here.
  errno = 0;
  const long long value = std::strtoll(word.c_str(), nullptr, 0);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    QORV_THROW("Number '" + word + "' out of range for entry '" + field + "'");
  }
  return static_cast<int32_t>(value);
}

// Fixes the offsets of a finished structure; its size is the end of its
// furthest field.
void lay_out(StructDefinitions& definitions, const std::string& name) {
  const auto found = definitions.structures.find(name);
  // An array without entries has no layout to finish, so its name stays unusable as a type and
  // cannot be selected.
  if (found == definitions.structures.end() || found->second.fields.empty()) return;
  StructLayout& layout = found->second;
  // Without an explicit offset a field starts where the previous one ended, with no alignment
  // padding. For "A uint8 3", "B uint32 1 8" and "C uint16", A lies at 0, B at 8 and C at 12, and
  // the size is 14.
  int64_t running = 0;
  int64_t furthest = 0;
  for (StructEntry& field : layout.fields) {
    if (field.type == kChild) {
      // The lookup cannot give null here: add_field() accepts a nested type only once it is
      // complete, and a complete structure stays so.
      layout.depth = std::max(layout.depth, find_complete(definitions, field.type_name)->depth + 1);
    }
    if (field.offset < 0) field.offset = static_cast<int32_t>(running);
    // Computed in 64 bits. An element has at most 2^24 bytes and the count is below 2^31, so the
    // product stays far from overflow before it is compared with the bound.
    const int64_t end = field.offset + int64_t{element_size(definitions, field)} * field.count;
    if (end > kMaxStructSize) {
      QORV_THROW("Structure '" + name + "' larger than " + std::to_string(kMaxStructSize) + " bytes at entry '" +
                 field.name + "'");
    }
    running = end;
    // Explicit offsets may step back, so the last field need not end the structure: eight bytes at
    // 0 followed by one byte at offset 2 leave running at 3, while the size is 8.
    furthest = std::max(furthest, end);
  }
  if (layout.depth > kMaxNesting) {
    QORV_THROW("Structure '" + name + "' nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  layout.size = static_cast<uint32_t>(furthest);
  layout.complete = true;
}

// Takes one entry of the form "name type count offset", where count and offset may be left out and
// further words are ignored. "Size uint8 12" gives twelve bytes, placed later by lay_out().
void add_field(StructDefinitions& definitions, const JsonNode& node, const std::string& structure) {
  const std::string node_name = node.name != nullptr ? node.name : "";
  if (structure.empty()) QORV_THROW("Structure definitions are defined as Arrays");
  if (node.type != JSON_STRING) QORV_THROW("Expected STRING from One-liner entry '" + node_name + "'");
  const std::vector<std::string> words = split_words(node.string_value);
  if (words.empty()) QORV_THROW("Name missing from entry!");
  const std::string& name = words[0];
  if (words.size() < 2) QORV_THROW("'type' field missing from '" + name + "'");

  StructEntry field;
  field.name = name;
  field.type = scalar_code(words[1]);
  // The first field of a structure creates its layout here, still incomplete.
  StructLayout& layout = definitions.structures[structure];
  if (layout.field_index.count(name) != 0) QORV_THROW("Name '" + structure + "." + name + "' double defined!");
  if (field.type == kChild) {
    // A nested type must be defined earlier in the template, since its size and depth are needed
    // when the enclosing structure is laid out.
    if (find_complete(definitions, words[1]) == nullptr) {
      QORV_THROW("Unknown type '" + words[1] + "' for entry '" + name + "'");
    }
    field.type_name = words[1];
  }
  if (words.size() > 2) field.count = read_number(words[2], name);
  if (words.size() > 3) field.offset = read_number(words[3], name);
  if (field.count < 0) QORV_THROW("Negative count " + std::to_string(field.count) + " for entry '" + name + "'");
  // An explicit -1 passes and means the same as no offset: follow the previous field.
  if (field.offset < -1) QORV_THROW("Negative offset " + std::to_string(field.offset) + " for entry '" + name + "'");

  // Stored before the push, while the list's length still equals the new field's position.
  layout.field_index[name] = layout.fields.size();
  layout.fields.push_back(field);
}

// An array opens a structure and hands its name down to its elements; anything else but an object
// is taken as a field. Members of the root arrive with an empty name, so a plain string there is
// refused by add_field().
void add_definition(StructDefinitions& definitions, const JsonNode& node, const std::string& structure) {
  if (node.type == JSON_OBJECT) QORV_THROW("Structure definitions are defined as Arrays");
  if (node.type != JSON_ARRAY) {
    add_field(definitions, node, structure);
    return;
  }
  const std::string name = node.name != nullptr ? node.name : "";
  const auto found = definitions.structures.find(name);
  if (found != definitions.structures.end() && !found->second.fields.empty()) {
    QORV_THROW("Name '" + name + "' double defined!");
  }
  for (const JsonNode* element = node.first_child; element != nullptr; element = element->next) {
    add_definition(definitions, *element, name);
  }
  lay_out(definitions, name);
}

}  // namespace

StructParser::StructParser(const std::string& definition, const std::string& structure) {
  std::vector<char> text;
  if (!definition.empty() && definition[0] == '{') {
    text.assign(definition.begin(), definition.end());
  } else {
    std::vector<uint8_t> bytes;
    if (file_io_read_into(definition, bytes, 0, 0) != nullptr) text.assign(bytes.begin(), bytes.end());
  }
  // The parser takes a C string, so the text needs a terminator. If the file could not be read,
  // the terminator is all the parser sees.
  text.push_back('\0');

  char* error_position = nullptr;
  const char* error_description = nullptr;
  int error_line = 0;
  JsonNode* root = parse_json_text(text.data(), &error_position, &error_description, &error_line);
  if (root == nullptr) {
    QORV_THROW("JSON parser error at line " + std::to_string(error_line) + ": " +
               (error_description != nullptr ? error_description : "") + "\n'" +
               json_error_excerpt(error_position) + "'\n\n");
  }
  auto definitions = std::make_shared<StructDefinitions>();
  // The JSON tree is a plain pointer, so it has to be freed on the failing path as well. The
  // layouts hold their own copies of the strings and do not refer to the tree.
  try {
    for (const JsonNode* member = root->first_child; member != nullptr; member = member->next) {
      add_definition(*definitions, *member, "");
    }
  } catch (const std::exception& failure) {
    free_json_tree(root);
    QORV_THROW(std::string(" JSON Structure Parser Error: ") + failure.what());
  }
  free_json_tree(root);
  definitions_ = std::move(definitions);
  if (!structure.empty()) select(structure);
}

// Copying an attached view gives an object that owns its bytes: extent() bytes are taken from the
// parent's buffer and parent_ stays null. Child views are not copied; the new object makes its own
// on demand.
StructParser::StructParser(const StructParser& other)
    : definitions_(other.definitions_), selected_(other.selected_), size_(other.size_) {
  const uint8_t* bytes = other.start();
  if (bytes != nullptr) buffer_.assign(bytes, bytes + other.extent());
}

// Used by child() alone. The view has no bytes of its own, and its parent owns it through views_,
// so the parent outlives it.
StructParser::StructParser(StructParser& parent, const std::string& type, size_t offset)
    : definitions_(parent.definitions_) {
  attach(parent, type, offset);
}

StructParser::~StructParser() = default;

void StructParser::attach(StructParser& parent, const std::string& type, size_t offset) {
  // True on the first attach, when selected_ is still empty. With an unchanged type the view's own
  // child views can stay attached, because their places are relative to this object and looked up
  // on each access.
  if (selected_ != type) {
    detach_views();
    selected_ = type;
    size_ = structure_named(type).size;
  }
  // Bytes that a detached view had kept are dropped here; from now on it shows the parent's again.
  buffer_.clear();
  parent_ = &parent;
  offset_ = offset;
}

// Turns a view into an owner of its bytes; an object without a parent is left alone. The copy must
// be made before parent_ is cleared, because start() finds the bytes through it.
void StructParser::detach() {
  if (parent_ == nullptr) return;
  const uint8_t* bytes = start();
  std::vector<uint8_t> copy(bytes, bytes + size_);
  buffer_.swap(copy);
  parent_ = nullptr;
  offset_ = 0;
}

// The views stay in the map, so references handed out by child() remain valid and go on showing
// the bytes of this moment.
void StructParser::detach_views() {
  for (auto& view : views_) view.second->detach();
}

const StructLayout& StructParser::structure_named(const std::string& name) const {
  const StructLayout* layout = find_complete(*definitions_, name);
  if (layout == nullptr) QORV_THROW("Structure '" + name + "' does not exist");
  return *layout;
}

// Follows the chain of parents on each call instead of keeping an address, so a view still finds
// its bytes after the parent's buffer has been reassigned.
const uint8_t* StructParser::start() const {
  return parent_ != nullptr ? parent_->start() + offset_ : buffer_.data();
}

uint8_t* StructParser::start() { return parent_ != nullptr ? parent_->start() + offset_ : buffer_.data(); }

// An owner may hold more than size_ bytes, as read_buffer() keeps its whole input. A view is
// limited to its own structure, so that it cannot reach its neighbours in the parent.
size_t StructParser::extent() const { return parent_ != nullptr ? size_ : buffer_.size(); }

const StructEntry& StructParser::entry(const std::string& name, int type) const {
  const auto structure = definitions_->structures.find(selected_);
  if (structure == definitions_->structures.end() ||
      structure->second.field_index.find(name) == structure->second.field_index.end()) {
    QORV_THROW("Could not find entry '" + selected_ + "." + name + "'");
  }
  const StructEntry& field = structure->second.fields[structure->second.field_index.at(name)];
  // The type must match exactly: asking for a uint8 in an int8 field throws, though both are one
  // byte wide. The accessors count on this for their fixed element widths.
  if (field.type != type) QORV_THROW("Entry with name " + name + " is not a " + type_name(type));
  return field;
}

size_t StructParser::element_offset(const StructEntry& field, int index) const {
  // The cast makes one comparison cover both ends: index -1 turns into 0xFFFFFFFF, which is above
  // any possible count. A field with count 0 refuses every index.
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(field.count)) {
    QORV_THROW("Index " + std::to_string(index) + " out of bounds for entry '" + field.name + "'");
  }
  const uint64_t size = element_size(*definitions_, field);
  // For a uint32 field at offset 8, index 2 gives 8 + 4 * 2 = 16, and the instance must have at
  // least 20 bytes.
  const uint64_t offset = static_cast<uint64_t>(field.offset) + size * static_cast<uint32_t>(index);
  if (offset + size > extent()) {
    QORV_THROW("Entry '" + field.name + "' element " + std::to_string(index) + " lies outside the " +
               std::to_string(extent()) + " bytes of '" + selected_ + "'");
  }
  return static_cast<size_t>(offset);
}

// Checks access to a field as a whole. Writers pass the number of elements they have, which may be
// below the count; readers pass 0, so just the range is checked. The full field must lie inside
// the instance even when fewer elements are written.
void StructParser::check_array(const StructEntry& field, size_t given) const {
  if (given > static_cast<uint32_t>(field.count)) {
    QORV_THROW("Array size does not match for entry '" + field.name + "': " + std::to_string(field.count) + " < " +
               std::to_string(given));
  }
  const uint64_t end = static_cast<uint64_t>(field.offset) + uint64_t{element_size(*definitions_, field)} * field.count;
  if (end > extent()) {
    QORV_THROW("Entry '" + field.name + "' lies outside the " + std::to_string(extent()) + " bytes of '" +
               selected_ + "'");
  }
}

void StructParser::select(const std::string& structure) {
  // Looked up first, so an unknown name throws before the object has changed.
  const StructLayout& layout = structure_named(structure);
  // Has to come before buffer_ is replaced, since each view copies its bytes from there.
  detach_views();
  selected_ = structure;
  size_ = layout.size;
  buffer_.assign(size_, 0);
  parent_ = nullptr;
  offset_ = 0;
}

void StructParser::read(std::istream& in, const std::string& structure) {
  if (!structure.empty()) select(structure);
  // The old bytes are gone before the read starts. After a short read the object holds what did
  // arrive, followed by zeros, and the call throws.
  buffer_.assign(size_, 0);
  parent_ = nullptr;
  offset_ = 0;
  in.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(size_));
  if (static_cast<size_t>(in.gcount()) == size_) return;
  const std::string what = "Failed reading '" + selected_ + "' (" + std::to_string(size_) + ")";
  if (in.eof()) QORV_THROW(what + " - Reached EOF");
  QORV_THROW(what);
}

void StructParser::read_buffer(const uint8_t* bytes, size_t length) {
  // Null or empty input leaves the present instance as it is and is no error.
  if (bytes == nullptr || length == 0) return;
  if (length < size_) {
    QORV_THROW("Input buffer not large enough for this memory map (" + std::to_string(length) + " < " +
               std::to_string(size_) + ")");
  }
  // Bytes beyond the structure are kept too, which raises extent() and is visible in buffer().
  buffer_.assign(bytes, bytes + length);
  parent_ = nullptr;
  offset_ = 0;
}

void StructParser::clear() {
  // On an attached view the zeros go into the view's own buffer; the link is cut and the parent's
  // bytes stay unchanged.
  buffer_.assign(size_, 0);
  parent_ = nullptr;
  offset_ = 0;
}

uint8_t StructParser::get_uint8(const std::string& name, int index) const {
  return start()[element_offset(entry(name, kUint8), index)];
}

uint16_t StructParser::get_uint16(const std::string& name, int index) const {
  return static_cast<uint16_t>(load_le(start() + element_offset(entry(name, kUint16), index), 2));
}

uint32_t StructParser::get_uint32(const std::string& name, int index) const {
  return static_cast<uint32_t>(load_le(start() + element_offset(entry(name, kUint32), index), 4));
}

uint64_t StructParser::get_uint64(const std::string& name, int index) const {
  return load_le(start() + element_offset(entry(name, kUint64), index), 8);
}

std::vector<uint32_t> StructParser::get_uint32_array(const std::string& name) const {
  const StructEntry& field = entry(name, kUint32);
  check_array(field, 0);
  std::vector<uint32_t> values(static_cast<size_t>(field.count));
  const uint8_t* bytes = start() + field.offset;
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(load_le(bytes + 4 * i, 4));
  return values;
}

std::vector<uint8_t> StructParser::get_bytes(const std::string& name) const {
  const StructEntry& field = entry(name, kUint8);
  check_array(field, 0);
  const uint8_t* bytes = start() + field.offset;
  return std::vector<uint8_t>(bytes, bytes + field.count);
}

// Stops at the first byte outside printable ASCII, so a NUL or a 0xFF fill ends the text, and a
// field filled to its last byte needs no terminator.
std::string StructParser::get_string(const std::string& name) const {
  const StructEntry& field = entry(name, kUint8);
  check_array(field, 0);
  const uint8_t* bytes = start() + field.offset;
  std::string text;
  for (int32_t i = 0; i < field.count && bytes[i] >= 0x20 && bytes[i] <= 0x7E; ++i) {
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

void StructParser::set_uint8(const std::string& name, uint8_t value, int index) {
  start()[element_offset(entry(name, kUint8), index)] = value;
}

void StructParser::set_uint32(const std::string& name, uint32_t value, int index) {
  store_le(start() + element_offset(entry(name, kUint32), index), value, 4);
}

// A shorter list is allowed; the elements after it keep their old values.
void StructParser::set_uint32_array(const std::string& name, const std::vector<uint32_t>& values) {
  const StructEntry& field = entry(name, kUint32);
  check_array(field, values.size());
  uint8_t* bytes = start() + field.offset;
  for (size_t i = 0; i < values.size(); ++i) store_le(bytes + 4 * i, values[i], 4);
}

void StructParser::set_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  const StructEntry& field = entry(name, kUint8);
  check_array(field, bytes.size());
  std::copy(bytes.begin(), bytes.end(), start() + field.offset);
}

void StructParser::set_string(const std::string& name, const std::string& text) {
  const StructEntry& field = entry(name, kUint8);
  // The terminator has to fit as well: an 8-byte field takes at most 7 characters. Bytes behind
  // the terminator are not cleared.
  check_array(field, text.size() + 1);
  uint8_t* bytes = start() + field.offset;
  std::copy(text.begin(), text.end(), bytes);
  bytes[text.size()] = 0;
}

StructParser& StructParser::child(const std::string& name, int index) {
  const StructEntry& field = entry(name, kChild);
  const size_t offset = element_offset(field, index);
  // The key includes the selected structure, so equal field names in two structures get separate
  // views. element_offset() has already thrown for a bad index, so no entry is added for one.
  std::unique_ptr<StructParser>& view = views_[selected_ + "." + name + "/" + std::to_string(index)];
  if (view == nullptr) {
    view.reset(new StructParser(*this, field.type_name, offset));
  } else {
    // Asking again reattaches a view that was detached. It is the same object as before, so
    // references from earlier calls change with it.
    view->attach(*this, field.type_name, offset);
  }
  return *view;
}

uint32_t StructParser::size_of(const std::string& name) const {
  const StructLayout* layout = find_complete(*definitions_, name);
  // A structure's name wins over a field of the same name. For a field the result is a number of
  // elements, which equals its bytes for one-byte types only.
  if (layout != nullptr) return layout->size;
  const auto structure = definitions_->structures.find(selected_);
  if (structure != definitions_->structures.end()) {
    const auto field = structure->second.field_index.find(name);
    if (field != structure->second.field_index.end()) {
      return static_cast<uint32_t>(structure->second.fields[field->second].count);
    }
  }
  QORV_THROW("Could not find entry '" + selected_ + "." + name + "'");
}

// Gives a view its own copy first, so later changes to the parent no longer show in the returned
// bytes, and writes through data() do not reach the parent.
const std::vector<uint8_t>& StructParser::buffer() {
  detach();
  return buffer_;
}

uint8_t* StructParser::data() {
  detach();
  return buffer_.data();
}

void StructParser::dump() {
  if (selected_.empty()) QORV_THROW("No structure have been defined yet...");
  dump_structure(selected_, 0);
}

// Shows the present bytes as any defined structure, without changing the selection.
void StructParser::dump_structure(const std::string& structure, int depth) {
  dump_instance(structure, start(), extent(), depth);
}

void StructParser::dump_instance(const std::string& structure, const uint8_t* bytes, size_t extent, int depth) {
  const StructLayout& layout = structure_named(structure);
  // One check for the whole instance is enough, because lay_out() made the size cover the end of
  // each field, nested ones included.
  if (layout.size > extent) {
    QORV_THROW("Structure '" + structure + "' (" + std::to_string(layout.size) + ") does not fit the " +
               std::to_string(extent) + " bytes of the instance");
  }
  std::ostream& out = std::cout;
  out << " Map '" << structure << "' (" << buffer_.size() << ")\n";
  const std::string indent(static_cast<size_t>(2 * std::max(depth, 0)), ' ');
  for (const StructEntry& field : layout.fields) {
    if (field.type > kInt64 || field.type < kChild) QORV_THROW("Unknown entry type");
    if (field.type == kChild) {
      const uint32_t size = structure_named(field.type_name).size;
      for (int32_t i = 0; i < field.count; ++i) {
        out << indent << field.name << "[" << i << "]\n";
        dump_instance(field.type_name, bytes + field.offset + uint64_t{size} * static_cast<uint32_t>(i), size,
                      depth + 1);
      }
      continue;
    }
    const uint32_t size = scalar_size(field.type);
    const int32_t per_line = size == 1 ? 16 : size == 8 ? 4 : 8;
    out << indent << field.name << " (type: " << type_name(field.type) << ", size: " << field.count
        << ", offset: " << field.offset << ")";
    for (int32_t i = 0; i < field.count; ++i) {
      if (i % per_line == 0) out << "\n" << indent << "  ";
      char digits[24];
      // Two digits per byte. The widest element gives 16 digits, a space and the NUL, 18
      // characters in all, which fits the array. Signed values appear as their raw bits.
      std::snprintf(digits, sizeof digits, "%0*" PRIX64 " ", static_cast<int>(2 * size),
                    load_le(bytes + field.offset + uint64_t{size} * static_cast<uint32_t>(i), size));
      out << digits;
    }
    out << "\n";
  }
}

void StructParser::dump_definitions() {
  std::ostream& out = std::cout;
  for (const auto& structure : definitions_->structures) {
    if (!structure.second.complete) continue;
    out << "\n Structure: '" << structure.first << "':\n";
    for (const StructEntry& field : structure.second.fields) {
      out << "     " << field.name << " (type: " << (field.type == kChild ? field.type_name : type_name(field.type))
          << ", length: " << field.count << ", offset: " << field.offset << ")\n";
    }
  }
  out << "\n";
}

}  // namespace qorv
