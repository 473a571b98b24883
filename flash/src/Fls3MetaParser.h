// Fills an image model from the bytes of a meta.json description: walks the
// JSON tree building a dotted path per container ("corvane_fls.memory_map[1]")
// and hands every value to the model field its path and key name.
#pragma once

#include "FlsMetaFile.h"
#include "JsonParser.h"
#include "Logger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

class Fls3MetaParser {
 public:
  // Bytes that do not begin with '{' are ignored. A value the model cannot
  // take is reported on standard error and thrown.
  Fls3MetaParser(FlsMetaFile& model, const std::vector<uint8_t>& bytes, int verbosity);
  Fls3MetaParser(const Fls3MetaParser&) = delete;
  Fls3MetaParser& operator=(const Fls3MetaParser&) = delete;

 private:
  void read(const std::vector<uint8_t>& bytes);
  void walk(const JsonNode& node, const std::string& container_path, const char* array_key, int index);
  void take(const JsonNode& value, const std::string& path, const std::string& key, int index);
  void dispatch(const JsonNode& value, const std::string& path, const std::string& key);
  void take_memory_map(const JsonNode& value, const std::string& path, const std::string& key);
  void take_partition(const JsonNode& value, const std::string& path, const std::string& key);
  void take_file(const JsonNode& value, const std::string& path, const std::string& key);
  void take_download(const JsonNode& value, const std::string& path, const std::string& key);
  void take_region(const JsonNode& value, const std::string& path, const std::string& key);
  void link_region(const std::string& path);

  FlsMetaFile& model_;
  LogChannels channels_;
  uint64_t pending_start_ = 0;
  uint64_t pending_total_length_ = 0;
};

}  // namespace fls
}  // namespace qorv
