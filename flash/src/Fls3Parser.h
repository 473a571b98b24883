// FLS3 images: a ustar archive of the image's files with a meta.json member
// that describes them, the same files unpacked in a folder, or a lone
// meta.json. Loads fill an image model and attach its files to the members'
// bytes; save writes a model's files back as an archive.
#pragma once

#include "FlsEmbedFile.h"
#include "FlsMetaFile.h"
#include "Logger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

class Fls3Parser {
 public:
  static void load_file(FlsMetaFile& model, const std::string& path, int verbosity);
  static void load_folder(FlsMetaFile& model, const std::string& path, int verbosity);
  static void load_meta(FlsMetaFile& model, const std::string& path, int verbosity);
  // Writes a temporary file beside the target and renames it over the
  // target only once complete, so a failed save keeps the previous file.
  static void save(FlsMetaFile& model, const std::string& path, int verbosity);

 private:
  Fls3Parser(FlsMetaFile& model, int verbosity);

  void walk_archive(const std::string& path);
  void take_folder(const std::string& path);
  void apply_description();
  void write_archive(const std::string& temporary, const std::string& path);

  FlsMetaFile& model_;
  int verbosity_;
  LogChannels channels_;
  std::vector<uint8_t> meta_json_;
  std::vector<std::unique_ptr<FlsEmbedFile>> members_;
};

}  // namespace fls
}  // namespace qorv
