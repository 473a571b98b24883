// The channel table and the file cache: binding files to channels, the
// private model a channel gets before its first change, and the helpers the
// other parts of the layer share.
#include "fls_access.h"
#include "fls_access_state.h"

#include "Error.h"
#include "util_log.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

namespace fls_access_detail {
namespace {

// What a cached file was built from; a different stamp means the file on
// disk was replaced and its offsets no longer hold.
struct DiskStamp {
  bool known = false;
  uintmax_t size = 0;
  std::filesystem::file_time_type time;

  bool operator==(const DiskStamp& other) const {
    return known && other.known && size == other.size && time == other.time;
  }
};

DiskStamp stamp_of(const std::string& path) {
  DiskStamp stamp;
  std::error_code error;
  const std::filesystem::path where(path);
  const auto status = std::filesystem::status(where, error);
  if (error || !std::filesystem::exists(status)) return stamp;
  stamp.time = std::filesystem::last_write_time(where, error);
  if (error) return stamp;
  if (std::filesystem::is_regular_file(status)) {
    stamp.size = std::filesystem::file_size(where, error);
    if (error) return stamp;
  }
  stamp.known = true;
  return stamp;
}

struct CacheEntry {
  FlsFilePtr file;
  DiskStamp stamp;
};

// Both live from library load to unload; the engine calls one function at a
// time, so neither needs a lock.
std::array<ChannelSlot, kFlsAccessChannelCount> g_slots;
std::map<std::string, CacheEntry> g_cache;

}  // namespace

ChannelSlot* slot_of(uint8_t channel) { return channel < g_slots.size() ? &g_slots[channel] : nullptr; }

qorv::fls::FlsFile* bound_file(uint8_t channel) {
  const ChannelSlot* slot = slot_of(channel);
  if (slot == nullptr) return nullptr;
  return slot->own != nullptr ? slot->own.get() : slot->shared.get();
}

qorv::fls::FlsFile* own_file(uint8_t channel) {
  ChannelSlot* slot = slot_of(channel);
  if (slot == nullptr || slot->shared == nullptr) return nullptr;
  // Other channels may be reading the shared model: changes go to a copy.
  if (slot->own == nullptr) slot->own = std::make_shared<qorv::fls::FlsFile>(slot->path, 0);
  return slot->own.get();
}

FlsFilePtr cached_file(const std::string& path) {
  const DiskStamp stamp = stamp_of(path);
  auto found = g_cache.find(path);
  if (found != g_cache.end()) {
    if (found->second.stamp == stamp) return found->second.file;
    // Channels still bound to the old model keep it alive until they let go.
    g_cache.erase(found);
  }
  CacheEntry entry {std::make_shared<qorv::fls::FlsFile>(path, 0), stamp};
  g_cache[path] = entry;
  return entry.file;
}

qorv::fls::DownloadFile* download_file_of(qorv::fls::FlsFile& file, uint32_t i) {
  return i < file.download_files.size() ? file.download_files[i].get() : nullptr;
}

qorv::fls::MemoryRegion* region_of(qorv::fls::FlsFile& file, uint32_t i, uint32_t j) {
  qorv::fls::DownloadFile* download = download_file_of(file, i);
  if (download == nullptr || j >= download->regions.size()) return nullptr;
  return download->regions[j].get();
}

void log_no_file(const char* operation, int line) {
  const std::string text =
      qorv::error_text("fls_access", line, std::string(operation) + ":" + std::to_string(line) + " - No Fls file open!\n");
  log_message(kLogModule, 0, "%s", text.c_str());
}

void log_failure(const char* operation, const char* text) {
  log_message(kLogModule, 0, "%s: %s\n", operation, text);
}

}  // namespace fls_access_detail

using namespace fls_access_detail;

bool fls_access_open(const char* spec, uint8_t channel) {
  ChannelSlot* slot = slot_of(channel);
  std::string error;
  try {
    if (slot == nullptr) throw std::out_of_range("Channel " + std::to_string(channel) + " does not exist");
    if (spec == nullptr) throw std::invalid_argument("No file given");
    const std::string path = strip_spec_prefix(spec);
    FlsFilePtr file = cached_file(path);
    // Re-opening the same file keeps the channel's own changes.
    if (slot->shared != file) *slot = ChannelSlot {path, file, nullptr};
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  log_message(kLogModule, 0, "%s:%d: FLSA Open: Could not open '%s': %s\n", "fls_access_open", 383,
              spec != nullptr ? spec : "", error.c_str());
  // An earlier binding must not answer for the file that failed.
  if (slot != nullptr) *slot = ChannelSlot();
  return false;
}

bool fls_access_check_file(const char* spec) {
  if (spec == nullptr) return false;
  try {
    cached_file(strip_spec_prefix(spec));
    return true;
  } catch (...) {
    return false;
  }
}

void fls_access_close(uint8_t channel) {
  if (ChannelSlot* slot = slot_of(channel)) *slot = ChannelSlot();
}

bool fls_access_close_all() {
  for (size_t channel = 1; channel < g_slots.size(); ++channel) {
    if (g_slots[channel].shared != nullptr) return false;
  }
  g_cache.clear();
  g_slots[0] = ChannelSlot();
  return true;
}

bool fls_access_compare_memory_maps(const char* path_a, const char* path_b) {
  if (path_a == nullptr || path_b == nullptr) {
    log_failure("fls_access_compare_memory_maps", "No file given");
    return false;
  }
  if (std::strcmp(path_a, path_b) == 0) return true;
  return guarded("fls_access_compare_memory_maps", false, [&] {
    const FlsFilePtr a = cached_file(path_a);
    const FlsFilePtr b = cached_file(path_b);
    return a->compare_memory_map(*b);
  });
}
