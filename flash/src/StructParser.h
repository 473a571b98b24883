// Named, typed access to packed little-endian binary records whose layout is
// described by a JSON template: one object holds the definitions, one
// selected structure and the bytes of one instance; nested structures are
// reached through child views over the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorv {

struct StructDefinitions;
struct StructLayout;

struct StructEntry {
  std::string name;
  int type = 0;  // StructType
  int32_t count = 1;
  int32_t offset = -1;
  std::string type_name;  // the structure, for type code 0 only
};

class StructParser {
 public:
  // definition: the template text when it begins with '{', else the path of
  // a file holding it. Throws on any template error.
  explicit StructParser(const std::string& definition, const std::string& structure = "");
  // An independent object over the same definitions, with its own copy of
  // the instance bytes.
  StructParser(const StructParser& other);
  StructParser& operator=(const StructParser&) = delete;
  virtual ~StructParser();

  virtual void dump();
  virtual void dump_definitions();
  void dump_structure(const std::string& structure, int depth);

  void select(const std::string& structure);
  void read(std::istream& in, const std::string& structure = "");
  void read_buffer(const uint8_t* bytes, size_t length);
  void clear();

  uint8_t get_uint8(const std::string& name, int index = 0) const;
  uint16_t get_uint16(const std::string& name, int index = 0) const;
  uint32_t get_uint32(const std::string& name, int index = 0) const;
  uint64_t get_uint64(const std::string& name, int index = 0) const;
  std::vector<uint32_t> get_uint32_array(const std::string& name) const;
  std::vector<uint8_t> get_bytes(const std::string& name) const;
  std::string get_string(const std::string& name) const;

  void set_uint8(const std::string& name, uint8_t value, int index = 0);
  void set_uint32(const std::string& name, uint32_t value, int index = 0);
  void set_uint32_array(const std::string& name, const std::vector<uint32_t>& values);
  void set_bytes(const std::string& name, const std::vector<uint8_t>& bytes);
  void set_string(const std::string& name, const std::string& text);

  // A view of element index of a structure-typed field, owned by this object.
  // Reads and writes reach this object's bytes until buffer() or data()
  // detaches the view, and so does select() on this object (the view keeps
  // the bytes it saw). Each field and index has its own view.
  StructParser& child(const std::string& name, int index = 0);

  uint32_t size() const { return size_; }
  // A structure's size, else the count of a field of the selected structure.
  uint32_t size_of(const std::string& name) const;
  const std::string& selected() const { return selected_; }

  const std::vector<uint8_t>& buffer();
  uint8_t* data();

 private:
  StructParser(StructParser& parent, const std::string& type, size_t offset);
  void attach(StructParser& parent, const std::string& type, size_t offset);

  const StructLayout& structure_named(const std::string& name) const;
  const StructEntry& entry(const std::string& name, int type) const;
  // The instance's bytes and how many of them may be reached.
  const uint8_t* start() const;
  uint8_t* start();
  size_t extent() const;
  // Bounds-checked place of element index of a field.
  size_t element_offset(const StructEntry& field, int index) const;
  void check_array(const StructEntry& field, size_t given) const;
  void detach();
  void detach_views();
  void dump_instance(const std::string& structure, const uint8_t* bytes, size_t extent, int depth);

  std::shared_ptr<const StructDefinitions> definitions_;
  std::string selected_;
  uint32_t size_ = 0;
  std::vector<uint8_t> buffer_;
  // Set while this object is an attached view: its bytes start offset_ bytes
  // after the parent's.
  StructParser* parent_ = nullptr;
  size_t offset_ = 0;
  std::map<std::string, std::unique_ptr<StructParser>> views_;
};

}  // namespace qorv
