// The module's reply bytes and the installer's pattern through the line
// scanner. Input: the pattern, "\n", then the bytes of one read.
#include "ReplyScan.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string pattern_text = split == std::string::npos ? input : input.substr(0, split);
  const std::string received = split == std::string::npos ? std::string() : input.substr(split + 1);
  boost::regex pattern;
  const bool valid = portkeep::compile_pattern(pattern_text, pattern);
  const portkeep::ReplyScan result = portkeep::scan_reply(received, valid ? &pattern : nullptr);
  // "ERROR" can only come from the bytes, a match only from a valid pattern.
  if (result == portkeep::ReplyScan::error && received.find("ERROR") == std::string::npos) std::abort();
  if (result == portkeep::ReplyScan::matched && !valid) std::abort();
  return 0;
}
