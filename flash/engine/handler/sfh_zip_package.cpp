/*
 * Serves a ZIP package's entries to a channel in two ways: written to disk, or as pointers into an
 * entry unpacked in memory. Chunk reads go through load_entry and the channel's slot in g_cache,
 * while extraction opens the package anew and leaves that slot alone. The folder name in g_folders
 * is set by the channel's first extraction. sfh_remove_temp_folder resets both slots, so chunk
 * pointers handed out earlier must not be used after it.
 */
#include "sfh_zip_package.h"

#include "FileIO.h"
#include "ZIP.h"
#include "core/params.h"
#include "util_log.h"

#include "platform/files.h"

#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kLogModule = 5;
constexpr uint8_t kChannels = 33;

// One package and one of its entries per channel: reading the next chunk
// of the same entry costs nothing, another entry replaces it in memory.
struct PackageCache {
  std::string package;
  std::string entry;
  std::unique_ptr<qorv::ZIP> zip;
  // Points into the object zip owns, so the two are set and dropped together; non-null marks the
  // slot as loaded.
  const qorv::ZipEntry* data = nullptr;
};
PackageCache g_cache[kChannels];
std::string g_folders[kChannels];

// Guards both arrays: 0 to 32 pass, 33 and up do not. load_entry and channel_folder index without
// a check, so their callers must ask first.
bool valid(uint8_t channel) { return channel < kChannels; }

std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != platform::kPathSeparator) {
    folder += platform::kPathSeparator;
  }
  return folder;
}

// The channel's folder, made once; its name is fresh so that another
// library instance's channel of the same number never shares it.
std::string channel_folder(uint8_t channel) {
  if (!g_folders[channel].empty()) return g_folders[channel];
  const std::string base = sfh_library_temp_folder();
  if (base.empty()) return {};
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  // The bounds are inclusive and sizeof counts the terminating zero: 37 - 2 = 35, the index of
  // '9'.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "k270-ch" + std::to_string(channel) + "-";
    for (int i = 0; i < 6; ++i) name += kAlphabet[pick(source)];
    const std::string folder = base + name;
    if (platform::create_directory(folder.c_str())) {
      // Remembered only once the directory is made; after 100 refusals the slot is still empty and
      // the next call tries again.
      g_folders[channel] = folder + platform::kPathSeparator;
      return g_folders[channel];
    }
  }
  return {};
}

// Loads the package (when it is not the cached one) and the entry; false
// when either cannot be had.
bool load_entry(uint8_t channel, const char* package, const char* entry) {
  PackageCache& cache = g_cache[channel];
  if (cache.data != nullptr && cache.package == package && cache.entry == entry) return true;
  // A new object per entry keeps only the one entry unpacked.
  cache = PackageCache{};
  try {
    auto zip = std::make_unique<qorv::ZIP>(package);
    const qorv::ZipEntry* found = zip->get_file(entry);
    if (found == nullptr) return false;
    cache.package = package;
    cache.entry = entry;
    cache.zip = std::move(zip);
    cache.data = found;
    return true;
  } catch (const std::exception& e) {
    log_message(kLogModule, 1, "%s:%d: %s\n", __func__, __LINE__, e.what());
    return false;
  }
}

}  // namespace

bool sfh_is_zip_package(const char* path) {
  if (path == nullptr) return false;
  const size_t length = std::strlen(path);
  // The length test keeps the pointer from starting before the string. Case counts: "a.zip"
  // passes, "a.ZIP" does not.
  return length >= 4 && std::strcmp(path + length - 4, ".zip") == 0;
}

std::string sfh_library_temp_folder() {
  const DllSettings& settings = dll_settings();
  std::string folder = with_separator(settings.temp_base_folder[0] != '\0' ? std::string(settings.temp_base_folder)
                                                                            : platform::temp_path());
  if (folder.empty()) return {};
  if (settings.temp_subfolder[0] != '\0') {
    folder = with_separator(folder + settings.temp_subfolder);
    if (!file_io_is_dir(folder.c_str()) && !file_io_make_path(folder.c_str())) return {};
  }
  return folder;
}

bool sfh_extract_entry(uint8_t channel, const char* package, const char* entry, std::string* path) {
  if (!valid(channel)) return false;
  const std::string folder = channel_folder(channel);
  if (folder.empty()) return false;
  const std::string out = folder + entry;
  if (sfh_extract_entry_to(package, entry, out.c_str()) != SfhEntryWrite::written) return false;
  *path = out;
  return true;
}

SfhEntryWrite sfh_extract_entry_to(const char* package, const char* entry, const char* path) {
  std::unique_ptr<qorv::ZIP> zip;
  try {
    zip = std::make_unique<qorv::ZIP>(package);
  } catch (const std::exception& e) {
    log_message(kLogModule, 1, "%s:%d: %s\n", __func__, __LINE__, e.what());
    return SfhEntryWrite::missing;
  }
  // A second try tells the outcomes apart: a package that cannot be opened is missing, as is an
  // entry for which extract_to_file answers false, while an exception during extraction means
  // not_written.
  try {
    return zip->extract_to_file(entry, path) ? SfhEntryWrite::written : SfhEntryWrite::missing;
  } catch (const std::exception& e) {
    log_message(kLogModule, 1, "%s:%d: %s\n", __func__, __LINE__, e.what());
    return SfhEntryWrite::not_written;
  }
}

const uint8_t* sfh_read_package_chunk(uint8_t channel, const char* package, const char* entry, uint64_t offset,
                                      uint32_t length, uint64_t* entry_size) {
  *entry_size = 0;
  if (!valid(channel) || !load_entry(channel, package, entry)) return nullptr;
  const std::vector<uint8_t>& data = g_cache[channel].data->data;
  *entry_size = data.size();
  // Comparing length with what is left after offset avoids a sum that could overflow. With 100
  // bytes, offset 90 takes length 10 but not 11. entry_size is set by then, so a refused range
  // still reports the size.
  if (offset > data.size() || length > data.size() - offset) return nullptr;
  return data.data() + offset;
}

void sfh_remove_temp_folder(uint8_t channel) {
  if (!valid(channel)) return;
  g_cache[channel] = PackageCache{};
  std::string& folder = g_folders[channel];
  if (folder.empty()) return;
  std::string path = folder;
  path.pop_back();  // the tree walk takes the folder without its separator
  if (file_io_is_dir(path.c_str()) && !file_io_remove_tree(path.c_str())) {
    log_message(kLogModule, 1, " Failed to remove %s\n", path.c_str());
  }
  // Forgotten even when the removal failed, so the next extraction makes a new folder.
  folder.clear();
}

std::string sfh_temp_folder(uint8_t channel) { return valid(channel) ? g_folders[channel] : std::string(); }
