// Byte strings written as hex pairs ("02 00 0A"), for wire tables.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace k270test {

inline std::string hex_bytes(const std::string& text) {
  std::istringstream in(text);
  std::string bytes;
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<char>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

}  // namespace k270test
