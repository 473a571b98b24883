/*
 * Keeps the model's file lists: lookups by class or name walk vectors of owned files and, when
 * asked to, append an empty file built over the image at path. Download files are reached by
 * position instead, and the list grows to fit. all_files gathers the groups into one ordered list
 * of borrowed pointers, which find then searches by name. Both ways of getting the description
 * out, as bytes or as a saved file, go through write_json.
 */
#include "FlsMetaFile.h"

#include "Error.h"
#include "FileIO.h"

#include "platform/files.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace qorv {
namespace fls {
namespace {

constexpr char kUnit[] = "FlsMetaFile";

// A new file over the image with no bytes of its own yet.
std::unique_ptr<EmbeddedFile> empty_file_over(const std::string& holding_path) {
  auto file = std::make_unique<EmbeddedFile>(holding_path, 0, 0);
  // Size 0 would otherwise take the whole image's size.
  file->set_size(0);
  return file;
}

}  // namespace

FlsMetaFile::FlsMetaFile(int verbosity) { set_verbosity(verbosity); }

// Spells out the order of release. Left to the language, members would go in reverse order of
// declaration, with unmapped_areas ahead of the download files.
FlsMetaFile::~FlsMetaFile() {
  meta_json_file.reset();
  memory_map.clear();
  partitions.clear();
  boot_files.clear();
  meta_files.clear();
  download_files.clear();
  unmapped_areas.clear();
}

void FlsMetaFile::set_verbosity(int verbosity) { channels_.set_verbosity(verbosity); }

void FlsMetaFile::extract(const std::string& folder) {
  std::cout << "FlsMetaFile::extract(" << folder << ")" << std::endl;
}

// Shared by the meta and boot lookups, which differ only in the list they pass. The returned
// pointer survives later growth of the vector, since the vector moves the owning pointers and not
// the files.
EmbeddedFile* FlsMetaFile::file_by_class(std::vector<std::unique_ptr<EmbeddedFile>>& files, uint32_t class_code,
                                         bool create) {
  for (const auto& file : files) {
    if (file->memory_class.code == class_code) return file.get();
  }
  if (!create) return nullptr;
  auto file = empty_file_over(path);
  file->memory_class = class_by_code(class_code);
  files.push_back(std::move(file));
  // The move above left the local pointer null, so the result is read back from the list.
  return files.back().get();
}

EmbeddedFile* FlsMetaFile::meta_file_by_class(uint32_t class_code, bool create) {
  return file_by_class(meta_files, class_code, create);
}

EmbeddedFile* FlsMetaFile::boot_file_by_class(uint32_t class_code, bool create) {
  return file_by_class(boot_files, class_code, create);
}

EmbeddedFile* FlsMetaFile::meta_file_by_name(const std::string& name, bool create) {
  for (const auto& file : meta_files) {
    if (file->name() == name) return file.get();
  }
  if (!create) return nullptr;
  // Only the name is set here; unlike file_by_class, no memory class is assigned.
  auto file = std::make_unique<EmbeddedFile>(path, name, 0, 0);
  file->set_size(0);
  meta_files.push_back(std::move(file));
  return meta_files.back().get();
}

std::vector<GenericFile*> FlsMetaFile::all_files() const {
  std::vector<GenericFile*> files;
  if (meta_json_file != nullptr) files.push_back(meta_json_file.get());
  for (const auto& file : meta_files) files.push_back(file.get());
  for (const auto& file : boot_files) files.push_back(file.get());
  for (const auto& download : download_files) {
    // The sec pack is a member of the download file and is listed even when it is empty, whereas
    // regions of size 0 are skipped and so cannot be found by name.
    files.push_back(&download->sec_pack);
    for (const auto& region : download->regions) {
      if (region->size() != 0) files.push_back(region.get());
    }
  }
  return files;
}

GenericFile* FlsMetaFile::find(const std::string& name) const {
  for (GenericFile* file : all_files()) {
    if (file->name() == name) return file;
  }
  info() << "FlsMetaFile::find(" << name << ") lookup failed!" << std::endl;
  return nullptr;
}

DownloadFile& FlsMetaFile::download_file_at(uint32_t index) {
  // Checked before the list grows, so a refused index adds nothing. The highest accepted index is
  // 255; index 3 on an empty list creates four entries.
  if (index >= kMaxDownloadFiles) {
    throw_error(kUnit, __LINE__,
                "Download file index " + std::to_string(index) + " is beyond the maximum of " +
                    std::to_string(kMaxDownloadFiles) + " download files");
  }
  while (download_files.size() <= index) download_files.push_back(std::make_unique<DownloadFile>(path, 0, 0));
  return *download_files[index];
}

// Not const, because write_json may fill in the creation date.
std::vector<uint8_t> FlsMetaFile::to_json_bytes() {
  std::ostringstream out;
  write_json(out);
  const std::string text = out.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}

void FlsMetaFile::save_json(const std::string& target, bool replace) {
  // Without replace, an existing file is not deleted but emptied when the stream opens it.
  if (replace && platform::path_status(target.c_str()).exists && !file_io_remove(target)) {
    throw_error(kUnit, __LINE__, "Error deleting " + target);
  }
  // A link planted under the description's name would take the text elsewhere.
  if (platform::path_status(target.c_str()).is_link) {
    throw_error(kUnit, __LINE__, "Could not open file " + target + ": it is a link");
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw_error(kUnit, __LINE__, "Could not open file " + target);
  detail() << " [FlsMetaFile] Saving JSON to " << target << std::endl;
  write_json(out);
  // Closing flushes what is still buffered and marks the stream as failed if that goes wrong, so
  // the check has to follow it.
  out.close();
  // A full disk must not pass for a saved description.
  if (!out) throw_error(kUnit, __LINE__, "Could not write file " + target);
}

}  // namespace fls
}  // namespace qorv
