// Loads a template (the input up to its first NUL) and walks every
// structure it defines over the rest of the input as record bytes: every
// accessor must either work or throw, and a write must read back.
#include "JsonParser.h"
#include "StructParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::string>;
using Structures = std::vector<std::pair<std::string, Fields>>;

// The names the template mentions, read with the JSON parser itself.
Structures names_in(std::string text) {
  // The JSON parser takes a mutable character pointer and no length, so it works on this by-value
  // copy, which gets its own NUL. The caller's text stays as it was for the StructParser.
  Structures structures;
  text.push_back('\0');
  char* position = nullptr;
  const char* description = nullptr;
  int line = 0;
  JsonNode* root = parse_json_text(&text[0], &position, &description, &line);
  // Text that the JSON parser rejects gives an empty list, so the caller's loop over structures
  // runs zero times.
  if (root == nullptr) return structures;
  for (const JsonNode* member = root->first_child; member != nullptr; member = member->next) {
    Fields fields;
    for (const JsonNode* field = member->first_child; field != nullptr; field = field->next) {
      if (field->type != JSON_STRING) continue;
      // Only the first word of a definition string is kept as the field's name: "a b" gives "a",
      // and a blank string gives no field.
      std::istringstream words(field->string_value);
      std::string name;
      if (words >> name) fields.push_back(name);
    }
    structures.emplace_back(member->name != nullptr ? member->name : "", fields);
  }
  free_json_tree(root);
  return structures;
}

// Swallows std::runtime_error alone, the accepted way for an accessor to refuse. A
// std::logic_error such as std::out_of_range, or std::bad_alloc, passes through and ends the run
// as a finding.
template <typename Call>
void tolerate(Call call) {
  try {
    call();
  } catch (const std::runtime_error&) {
  }
}

void exercise(qorv::StructParser& parser, const Fields& fields, int depth) {
  const int indexes[] = {0, 1, -1, 7};
  for (const std::string& name : fields) {
    for (int index : indexes) {
      tolerate([&] { parser.get_uint8(name, index); });
      tolerate([&] { parser.get_uint16(name, index); });
      tolerate([&] { parser.get_uint64(name, index); });
      // The XOR makes the written value differ from the stored one in every case (0 becomes
      // 0xA5A5A5A5), so a write that silently does nothing fails the read-back. std::abort is not
      // an exception, so tolerate cannot hide it.
      tolerate([&] {
        const uint32_t value = parser.get_uint32(name, index) ^ 0xA5A5A5A5u;
        parser.set_uint32(name, value, index);
        if (parser.get_uint32(name, index) != value) std::abort();
      });
      tolerate([&] {
        parser.set_uint8(name, 0x5A, index);
        if (parser.get_uint8(name, index) != 0x5A) std::abort();
      });
      // Each level calls itself up to four times per field, so the depth bound keeps the work
      // finite: two fields give at most 8 + 64 + 512 nested calls. The child is tried with the
      // same field names as its parent.
      if (depth < 3) {
        tolerate([&] {
          qorv::StructParser& view = parser.child(name, index);
          exercise(view, fields, depth + 1);
          if (index == 0) view.buffer();
        });
      }
    }
    tolerate([&] { parser.get_uint32_array(name); });
    tolerate([&] { parser.get_bytes(name); });
    tolerate([&] {
      parser.set_string(name, "abc");
      if (parser.get_string(name) != "abc") std::abort();
    });
    tolerate([&] { parser.set_bytes(name, std::vector<uint8_t>(3, 0x20)); });
    tolerate([&] { parser.set_uint32_array(name, std::vector<uint32_t>(2, 7)); });
    tolerate([&] { parser.size_of(name); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A text not starting with '{' would be taken as a file path.
  if (size == 0 || data[0] != '{') return 0;
  // The first NUL splits the input: for the five bytes "{}", NUL, "AB" the text is 2 bytes and the
  // record 2. Without a NUL everything is text and the record is empty.
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text_size = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  const std::string text(reinterpret_cast<const char*>(data), text_size);
  const uint8_t* record = nul != nullptr ? nul + 1 : data + size;
  const size_t record_size = static_cast<size_t>(data + size - record);

  // A null buffer discards what the dumps print. It also sets the stream's error state, so the
  // buffer is put back and the state cleared after the catch below.
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  try {
    qorv::StructParser parser(text);
    for (const auto& structure : names_in(text)) {
      tolerate([&] { parser.select(structure.first); });
      tolerate([&] { parser.read_buffer(record, record_size); });
      tolerate([&] {
        std::istringstream stream(std::string(reinterpret_cast<const char*>(record), record_size));
        parser.read(stream, structure.first);
      });
      exercise(parser, structure.second, 0);
      // The copy is made after the first round of writes, so it starts from an altered state and
      // must then pass the same checks by itself.
      qorv::StructParser copy(parser);
      exercise(copy, structure.second, 0);
      if (parser.size() <= 4096) {
        tolerate([&] { parser.dump(); });
        tolerate([&] { parser.dump_definitions(); });
      }
      parser.clear();
    }
  } catch (const std::runtime_error&) {
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  return 0;
}
