// Renders a parsed JSON tree as compact text for comparisons in tests:
// {key=value,...}, [value,...], "string", i<int>, f<float>, true, false, null.
#pragma once

#include "JsonParser.h"

#include <sstream>
#include <string>

namespace k270test {

// The key is written from the parent's type, so rendering a single object member on its own also
// begins with "key=". The parsed form of {"a":[1,true]} gives {a=[i1,true]}: array elements get no
// key, as their parent is not an object.
inline void render_json(const JsonNode* node, std::ostringstream& out) {
  if (node->parent != nullptr && node->parent->type == JSON_OBJECT) {
    out << (node->name != nullptr ? node->name : "") << "=";
  }
  switch (node->type) {
    case JSON_OBJECT:
    case JSON_ARRAY: {
      out << (node->type == JSON_OBJECT ? '{' : '[');
      for (const JsonNode* child = node->first_child; child != nullptr; child = child->next) {
        if (child != node->first_child) out << ',';
        render_json(child, out);
      }
      out << (node->type == JSON_OBJECT ? '}' : ']');
      break;
    }
    // The value is written without escaping, so a quote inside it looks the same as the closing
    // one.
    case JSON_STRING: out << '"' << node->string_value << '"'; break;
    case JSON_INT: out << 'i' << node->int_value; break;
    case JSON_FLOAT: out << 'f' << node->float_value; break;
    case JSON_BOOL: out << (node->int_value != 0 ? "true" : "false"); break;
    // A node of a type not listed above also shows as null.
    default: out << "null"; break;
  }
}

inline std::string render_json(const JsonNode* node) {
  std::ostringstream out;
  render_json(node, out);
  return out.str();
}

}  // namespace k270test
