// Flashless NVM injection: the image's NVM regions are bound to NVM files in
// a folder, each file made to fit its memory area, and every sec pack is
// regenerated so that the load maps carry the new used lengths.
#include "FlsFile.h"

#include "Error.h"
#include "FileIO.h"
#include "SecPackGenerator.h"
#include "util_text.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace qorv {
namespace fls {
namespace {

constexpr char kSecDataTag[] = "SEC_DATA";

[[noreturn]] void fail(int line, const std::string& message) { throw_error("FlsFile", line, message); }

std::string hex8(uint64_t number) { return to_hex_text(number, 8, '0'); }

bool ends_in_separator(const std::string& path) {
  return !path.empty() && (path.back() == platform::kPathSeparator || path.back() == '/');
}

bool is_nvm_area(const MemoryArea& area) { return area.tag.find("_NVM") != std::string::npos; }

// "STATIC_NVM" gives "static.nvm". The tag becomes a file name in the
// folder, so only letters, digits and '_' may come from it.
std::string nvm_file_name(const std::string& tag) {
  std::string name;
  for (const char c : tag) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '_') {
      name += '.';
    } else if (std::isalnum(u) != 0 && u < 0x80) {
      name += static_cast<char>(std::tolower(u));
    } else {
      fail(__LINE__, "NVM area tag '" + tag + "' does not make a plain file name");
    }
  }
  return name;
}

// True when every byte of the file from the offset to its end is 0xFF.
bool only_erased_bytes_from(const std::string& path, uint64_t offset) {
  std::vector<uint8_t> tail;
  if (file_io_read_into(path, tail, 0, offset) == nullptr) fail(__LINE__, "Could not read NVM file " + path);
  return std::all_of(tail.begin(), tail.end(), [](uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

std::string ensure_folder(const std::string& path, const std::string& label) {
  if (path.empty()) fail(__LINE__, "Please specify a " + label + " path");
  if (!file_io_is_dir(path.c_str()) && !file_io_make_path(path.c_str())) {
    fail(__LINE__, "Can not create the " + label + " path: " + path);
  }
  return ends_in_separator(path) ? path : path + platform::kPathSeparator;
}

namespace {

// Makes the NVM file fit an area of length bytes; a file that would lose
// data other than erased bytes is refused rather than wiped.
void fit_nvm_file(const FlsMetaFile& model, const std::string& file, uint64_t length) {
  if (!file_io_is_file(file)) {
    model.detail() << " [Inject] Generating empty NVM file " << file << " (Size: " << hex8(length) << ")"
                   << std::endl;
    file_io_create_fill(file, 0xFF, length);
    return;
  }
  const uint64_t size = platform::path_status(file.c_str()).size;
  if (length < size) {
    if (!only_erased_bytes_from(file, length)) {
      fail(__LINE__, "NVM file " + file + " holds data beyond the area's size " + hex8(length) +
                         "; it is left as it is");
    }
    file_io_truncate_pattern(file.c_str(), 0xFFFFFFFF, length);
    // A tail that is not whole words of 0xFF is still erased bytes only.
    if (platform::path_status(file.c_str()).size != length) {
      std::FILE* stream = file_io_open(file.c_str(), FILE_IO_UPDATE);
      const bool cut = stream != nullptr && platform::truncate_stream(stream, length);
      if (stream != nullptr) file_io_close(stream);
      if (!cut) fail(__LINE__, "Could not truncate NVM file " + file);
    }
    model.info() << " [Inject] NVM size has decreased! Truncating NVM file " << file << " (Size: " << hex8(length)
                 << ")" << std::endl;
  } else if (length > size) {
    model.info() << " [Inject] NVM size has increases! Appending 0xFF to NVM file " << file
                 << " (Size: " << hex8(length - size) << ")" << std::endl;
    file_io_append_fill(file, 0xFF, length - size);
  }
}

}  // namespace

void FlsFile::inject_flashless_nvm(const std::string& folder) {
  const std::string nvm_folder = ensure_folder(folder, "NVM");
  info() << " [Inject] Loading NVM from " << nvm_folder << "..." << std::endl;
  if (technology != FLASH_TECHNOLOGY_FLASHLESS) fail(__LINE__, "File '" + path + "' is not Flashless");

  std::vector<const MemoryArea*> nvm_areas;
  for (const auto& area : memory_map) {
    if (is_nvm_area(*area)) nvm_areas.push_back(area.get());
  }
  if (nvm_areas.empty()) fail(__LINE__, "NVM Area missing in LoadMap");

  for (const auto& download_file : download_files) {
    for (const auto& region_owner : download_file->regions) {
      MemoryRegion& region = *region_owner;
      if (index_of_option(region.options, kOptionFlashless) < 0) continue;

      std::string old_tag;
      if (region.area() != nullptr && region.area()->memory_class.code != MEMORY_CLASS_BINARY) {
        old_tag = region.area()->tag;
        region.set_area(find_area(region.area()->start, MEMORY_CLASS_BINARY, true));
        detail() << "   Re-Linking region " << region.name() << " Area (" << old_tag << " => "
                 << region.area()->tag << ")" << std::endl;
      }
      if (region.area() == nullptr) fail(__LINE__, "Could not find Binary MemoryArea of NVM Region " + old_tag);

      const MemoryArea& area = *region.area();
      if (area.tag == kSecDataTag) {
        detail() << " [Inject] Ignoring SEC_DATA" << std::endl;
        continue;
      }
      for (const MemoryArea* nvm_area : nvm_areas) {
        if (nvm_area->start != area.start || nvm_area->length != area.length) continue;
        const uint64_t length = nvm_area->length;
        const std::string file = nvm_folder + nvm_file_name(nvm_area->tag);
        fit_nvm_file(*this, file, length);
        info() << " [Inject] " << area.tag << " <- " << file << " (Size: " << hex8(length) << ")" << std::endl;
        region.load(file);
      }
      if (region.size() == 0) fail(__LINE__, path + " NVM Region " + area.tag + " not found in MemoryMap!");
    }
    generate_sec_pack(*this, *download_file);
  }
}

}  // namespace fls
}  // namespace qorv
