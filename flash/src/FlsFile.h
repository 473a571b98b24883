// An image model bound to a file on disk: loads an FLS2, FFC, NAND-bin or
// FLS3 file, an unpacked FLS3 folder or a lone meta.json by what its bytes
// say it is; saves the model as FLS2 or FLS3, extracts its files into a
// folder, and finds the image's system version labels. Errors throw
// "FlsFile:<line> - <message>".
#pragma once

#include "FlsMetaFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

// The caller's record of the labels: every text is a NUL-terminated copy
// from MEM_malloc that the caller owns (free_system_version_labels).
struct SystemVersionLabelType {
  char* file_name;
  char* main;
  char* customer[3];
  char* subsystem[10];
};

// Frees the texts and nulls them; null texts are skipped.
void free_system_version_labels(SystemVersionLabelType* labels);

// The path with a separator at its end, made a folder when it is none; an
// empty path or one that cannot be made throws, naming the label.
std::string ensure_folder(const std::string& path, const std::string& label);

class FlsFile : public FlsMetaFile {
 public:
  // An empty path gives the empty model; any failure of the load throws.
  FlsFile(const std::string& path, int verbosity);

  // "Fls3", "Fls2", "FFC", "XML", "HEX", "ZIP", "ELF", "Fls2NandBin",
  // "Binary", "JSON" or "Text".
  static std::string detect_type(const std::string& path);

  // As FLS2 or FLS3 by the model's file type; an empty path picks a fresh
  // name beside the current folder. The target is replaced only once the
  // new file is complete.
  void save(const std::string& path, bool replace);
  // meta.json, then every file of the model; an empty folder is named after
  // the loaded file.
  void extract(const std::string& folder) override;
  // The version text, searched in the code once found empty; fills the
  // labels when given.
  std::string system_version(SystemVersionLabelType* labels);
  // A name in the current folder that does not exist yet; with replace the
  // plain name itself, since the save replaces it whole.
  static std::string unique_output_name(const std::string& name, const std::string& suffix, bool replace);
  // The NVM tags a download may offer, from the record table in the code of a
  // CODE download file, in the order found; empty when there is no table.
  std::vector<uint32_t> get_nvm_tags(DownloadFile* file);
  // Binds the flashless regions to the NVM files of the folder (created or
  // resized to fit their areas) and regenerates every sec pack.
  void inject_flashless_nvm(const std::string& folder);
  static std::string parse_area_tag(const std::string& tag, uint32_t* tag_id, uint32_t* partition_id);

  const std::string& base_name() const { return base_name_; }
  const std::string& full_path() const { return full_path_; }
  const std::array<std::string, 3>& customer_texts() const { return customer_texts_; }
  const std::array<std::string, 10>& subsystem_texts() const { return subsystem_texts_; }

 private:
  void load(const std::string& path);
  void search_system_version();
  // True when the structure's texts could be read at the target address.
  bool read_version_texts(MemoryRegion& region, uint64_t target_address);

  std::string base_name_;
  std::string full_path_;
  std::string system_version_text_;
  std::array<std::string, 3> customer_texts_;
  std::array<std::string, 10> subsystem_texts_;
};

}  // namespace fls
}  // namespace qorv
