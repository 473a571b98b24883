// The system version labels of an image: a marked record in the first
// mebibyte of a code region points at the version, customer and subsystem
// texts, which lie in the same region.
#include "Error.h"
#include "FlsFile.h"
#include "SystemVersionSearch.h"
#include "util_mem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qorv {
namespace fls {
namespace {

// Errors name the class, whichever of its files throws them.
constexpr char kUnit[] = "FlsFile";

constexpr uint64_t kSearchWindow = 0x100000;
// The texts are short; a record pointing at data without NULs stops here.
constexpr uint64_t kTextsWindow = 0x10000;
constexpr size_t kSubsystemTextsRead = 3;

char* copy_text(const std::string& text) {
  char* copy = static_cast<char*>(MEM_malloc(text.size() + 1));
  if (copy == nullptr) throw_error(kUnit, __LINE__, "Out of memory copying the system version labels");
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// NUL-terminated texts from a position; the last may end with the buffer.
class TextCursor {
 public:
  explicit TextCursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  std::string next() {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
    const auto end = std::find(begin, bytes_.end(), 0);
    at_ = std::min(bytes_.size(), static_cast<size_t>(end - bytes_.begin()) + 1);
    return std::string(begin, end);
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

}  // namespace

void free_system_version_labels(SystemVersionLabelType* labels) {
  if (labels == nullptr) return;
  auto release = [](char*& text) {
    if (text != nullptr) MEM_free(text);
    text = nullptr;
  };
  release(labels->file_name);
  release(labels->main);
  for (char*& text : labels->customer) release(text);
  for (char*& text : labels->subsystem) release(text);
}

std::string FlsFile::system_version(SystemVersionLabelType* labels) {
  if (system_version_text_.empty()) search_system_version();
  if (labels != nullptr) {
    labels->file_name = copy_text(base_name_);
    labels->main = copy_text(system_version_text_);
    for (size_t i = 0; i < customer_texts_.size(); ++i) labels->customer[i] = copy_text(customer_texts_[i]);
    for (size_t i = 0; i < subsystem_texts_.size(); ++i) labels->subsystem[i] = copy_text(subsystem_texts_[i]);
  }
  return system_version_text_;
}

void FlsFile::search_system_version() {
  std::vector<uint8_t> window;
  for (const auto& file : download_files) {
    for (const auto& region : file->regions) {
      if (region->area() == nullptr || region->size() < kSearchWindow) continue;
      region->read_range(window, kSearchWindow, 0);
      for (size_t j = find_system_version_record(window.data(), window.size(), 0); j < window.size();
           j = find_system_version_record(window.data(), window.size(), j + kSystemVersionAddressOffset)) {
        if (read_version_texts(*region, system_version_address(window.data(), j))) return;
      }
    }
  }
}

bool FlsFile::read_version_texts(MemoryRegion& region, uint64_t target_address) {
  // Only texts inside the region are the image's own; an address outside it
  // would read whatever follows in the container.
  const uint64_t start = region.area()->start;
  if (target_address < start || target_address - start >= region.size()) return false;
  const uint64_t position = target_address - start;
  std::vector<uint8_t> bytes;
  region.read_range(bytes, std::min(kTextsWindow, region.size() - position), position);

  TextCursor cursor(bytes);
  system_version_text_ = cursor.next();
  for (std::string& text : customer_texts_) text = cursor.next();
  for (size_t i = 0; i < kSubsystemTextsRead; ++i) subsystem_texts_[i] = cursor.next();
  return true;
}

}  // namespace fls
}  // namespace qorv
