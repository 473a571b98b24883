// Parses arbitrary text and checks the shape of every tree it accepts.
#include "JsonParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The range includes the terminator added by the caller, so a pointer to an empty string at the
// very end still counts as inside.
bool inside(const std::vector<char>& text, const char* p) {
  return p >= text.data() && p < text.data() + text.size();
}

// The depth counts the root as 1. For [1,2] the walk goes down to 1 (depth 2), across to 2, then
// up to the root, where it stops.
void check_tree(const std::vector<char>& text, const JsonNode* root) {
  if (root->type != JSON_OBJECT && root->type != JSON_ARRAY) std::abort();
  if (root->parent != nullptr || root->name != nullptr) std::abort();
  int depth = 1;
  const JsonNode* node = root;
  // Pre-order walk without recursion, following the links the parser set.
  while (node != nullptr) {
    if (node->type < JSON_NULL || node->type > JSON_BOOL) std::abort();
    if (node->name != nullptr && !inside(text, node->name)) std::abort();
    if (node->type == JSON_STRING && !inside(text, node->string_value)) std::abort();
    if (node->type == JSON_BOOL && node->int_value != 0 && node->int_value != 1) std::abort();
    if (node->first_child != nullptr) {
      if (node->type != JSON_OBJECT && node->type != JSON_ARRAY) std::abort();
      if (node->first_child->parent != node || node->last_child == nullptr) std::abort();
      if (++depth > kJsonMaxDepth) std::abort();
      node = node->first_child;
      continue;
    }
    // Climbs until a node has a next sibling; a node without one must be its parent's last child.
    while (node != root && node->next == nullptr) {
      if (node->parent->last_child != node) std::abort();
      node = node->parent;
      --depth;
    }
    if (node == root) break;
    // Siblings must share a parent, or the climb would leave by another branch.
    if (node->next->parent != node->parent) std::abort();
    node = node->next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser gets a writable, terminated copy; names and strings point into it, so it must
  // outlive the tree.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  char* position = nullptr;
  const char* description = nullptr;
  int line = -1;
  JsonNode* root = parse_json_text(text.data(), &position, &description, &line);
  if (root == nullptr) {
    // Text that is empty or starts with a zero byte may yield null without error details.
    if (text[0] != '\0') {
      if (description == nullptr || !inside(text, position) || line < 1) std::abort();
    }
    return 0;
  }
  check_tree(text, root);
  free_json_tree(root);
  return 0;
}
