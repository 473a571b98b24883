// Oracle files committed beside the tests (made by the Python scripts in
// oracles/), read from the source tree.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace k270test {

inline std::string oracle_path(const std::string& name) {
  return std::string(K270_SOURCE_DIR) + "/flash/src/tests/oracles/" + name;
}

inline std::string read_oracle(const std::string& name) {
  std::ifstream in(oracle_path(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace k270test
