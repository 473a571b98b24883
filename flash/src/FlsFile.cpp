/*
 * Loads an image into the model through the reader that fits its detected type, and saves or
 * extracts it again. Loading records the base name and full path, which later supply default
 * output names. Saving first rebuilds the meta.json member from the model, then hands over to the
 * FLS2 or FLS3 writer according to file_type.
 */
#include "FlsFile.h"

#include "AreaTag.h"
#include "Error.h"
#include "FileIO.h"
#include "Fls2Parser.h"
#include "Fls3Parser.h"
#include "SecPackGenerator.h"

#include "platform/files.h"

#include <iomanip>
#include <memory>
#include <sstream>

namespace qorv {
namespace fls {
namespace {

constexpr char kMetaJson[] = "meta.json";

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string meta_json_inside(const std::string& folder) {
  return folder + platform::kPathSeparator + kMetaJson;
}

// Right-aligns sizes in ten columns so log lines match up; longer numbers are not cut.
std::string size_column(uint64_t size) {
  std::ostringstream text;
  text << std::setw(10) << size;
  return text.str();
}

// Cuts at the last dot, so "a.b.fls" gives "a.b". Expects a bare file name, since a dot in a
// folder name would match too.
std::string cut_extension(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

FlsFile::FlsFile(const std::string& path, int verbosity) : FlsMetaFile(verbosity) {
  if (!path.empty()) load(path);
}

std::string FlsFile::parse_area_tag(const std::string& tag, uint32_t* tag_id, uint32_t* partition_id) {
  // The fls:: prefix is needed: without it the name finds this member, which would call itself
  // forever.
  return fls::parse_area_tag(tag, tag_id, partition_id);
}

void FlsFile::load(const std::string& path) {
  const int kind = file_io_kind(path.c_str());
  if (kind == FILE_IO_MISSING) QORV_THROW("File " + path + " does not exist!");
  const bool has_meta_json = file_io_is_file(meta_json_inside(path));
  // A folder passes only with a meta.json inside. Given as "img/" it is loaded as a folder below;
  // given as "img" it goes on to detect_type, which refuses folders.
  if (kind != FILE_IO_REGULAR && !has_meta_json) QORV_THROW("Path " + path + " is not a file!");

  base_name_ = file_io_basename(path);
  full_path_ = file_io_absolute_path(path);
  if (full_path_.empty()) QORV_THROW("Filename " + base_name_ + " not found");

  const int reader_verbosity = verbosity() - 2;
  // Only a path ending in a separator is taken as an unpacked image.
  if (base_name_.empty() && has_meta_json) {
    info() << " [Loading] " << path << " (Fls3-Folder)" << std::endl;
    Fls3Parser::load_folder(*this, path, reader_verbosity);
    return;
  }

  const std::string type = detect_type(path);
  info() << " [Loading] " << path << " (" << type << ")" << std::endl;
  if (type == "Fls3") {
    Fls3Parser::load_file(*this, path, reader_verbosity);
    for (const auto& file : download_files) file->check_load_map();
  } else if (type == "JSON") {
    Fls3Parser::load_meta(*this, path, reader_verbosity);
  } else if (type == "Fls2" || type == "FFC" || type == "Fls2NandBin") {
    // Constructing the reader does the loading, and the loop needs the download files it adds.
    // Only files with an empty sec pack get a generated one.
    Fls2Parser reader(*this, path, reader_verbosity);
    for (const auto& file : download_files) {
      if (file->sec_pack.size() == 0) generate_sec_pack(*this, *file);
    }
  } else {
    QORV_THROW("Input file is not FLS type [" + path + ", Type: " + type + "]");
  }
}

// Without replace, an existing target throws before the model is touched. Missing folders are made
// only for a new target whose path contains a separator.
void FlsFile::save(const std::string& path, bool replace) {
  std::string target = path;
  if (!target.empty()) {
    // An existing target is left in place: the writers rename the finished
    // file over it, so a failed save keeps it.
    if (file_io_kind(target.c_str()) != FILE_IO_MISSING) {
      if (!replace) QORV_THROW("Output file '" + target + "' exists!\n\t Use --replace to overwrite");
    } else if (target.find(platform::kPathSeparator) != std::string::npos) {
      const std::string folder = file_io_dirname(target);
      if (!file_io_make_path(folder.c_str())) QORV_THROW("Could not create directory: " + folder);
    }
  } else {
    target = unique_output_name(full_path_, file_type == FLS_FILE_TYPE_FLS3 ? ".fls3" : ".fls", replace);
  }

  if (meta_json_file == nullptr) {
    detail() << "   Creating meta.json" << std::endl;
    // The parameter path hides the member of that name, hence this->path.
    meta_json_file = std::make_unique<FlsEmbedFile>(this->path, kMetaJson, 0, 0);
  }
  // Set before to_json_bytes runs, so the description is built from the new date; the store then
  // has to precede the writers.
  modification_date = file_io_time_text(0);
  meta_json_file->store(to_json_bytes(), 0);

  if (file_type == FLS_FILE_TYPE_FLS2) {
    Fls2Parser::save(*this, target, verbosity() - 1);
    info() << " [Saved] " << target << " (Fls2)" << std::endl;
  } else if (file_type == FLS_FILE_TYPE_FLS3) {
    Fls3Parser::save(*this, target, verbosity() - 1);
    info() << " [Saved] " << target << " (Fls3)" << std::endl;
  } else {
    QORV_THROW("Version not defied!");
  }
}

// Drops the folder, so the result lies in the current one. "/a/img.fls" with ".fls3" gives
// "img.fls3", then "img_0.fls3", "img_1.fls3" while names are taken. An empty suffix keeps the
// extension and puts the number after it: "img.fls_0". The name is not reserved.
std::string FlsFile::unique_output_name(const std::string& name, const std::string& suffix, bool replace) {
  std::string base = file_io_basename(name);
  if (!suffix.empty()) base = cut_extension(base);
  const std::string plain = base + suffix;
  if (replace || file_io_kind(plain.c_str()) == FILE_IO_MISSING) return plain;
  for (uint64_t n = 0;; ++n) {
    const std::string numbered = base + "_" + std::to_string(n) + suffix;
    if (file_io_kind(numbered.c_str()) == FILE_IO_MISSING) return numbered;
  }
}

void FlsFile::extract(const std::string& folder) {
  std::string target = folder.empty() ? cut_extension(base_name_) : folder;
  if (target.empty() || !is_separator(target.back())) target += platform::kPathSeparator;
  if (!file_io_make_path(target.c_str())) QORV_THROW("Could not create path: " + target);

  const std::vector<GenericFile*> files = all_files();
  detail() << "Extracting Files (" << files.size() + 1 << "):" << std::endl;
  const std::string description = target + kMetaJson;
  // Written before the log line, which reads the size back from disk.
  save_json(description, false);
  info() << " [Extract] " << size_column(platform::path_status(description.c_str()).size) << " " << description
         << std::endl;
  for (GenericFile* file : files) {
    // A stored meta.json, such as one made by save, would overwrite the description just written
    // from the model.
    if (file->name() == kMetaJson) continue;
    info() << " [Extract] " << size_column(file->size()) << " " << target << file->name() << std::endl;
    // Takes the folder, as the file adds its own name. A throw here leaves the files already
    // extracted in place.
    file->extract(target);
  }
}

}  // namespace fls
}  // namespace qorv
