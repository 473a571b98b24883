// The NVM tags a download may offer: the record table that the code image of
// a CODE download file carries, walked record by record.
#include "FlsFile.h"
#include "byte_order.h"

#include "Error.h"
#include "StructParser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qorv {
namespace fls {
namespace {

constexpr uint32_t kNvmMagic = 0x5D60B742;
constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kNorHeaderAt = 0x414;
constexpr uint64_t kHeaderAt = 0x40C14;
constexpr uint64_t kFallbackHeaderAt = 0x40414;
// A region must be larger than this for the fallback header to be read.
constexpr uint64_t kFallbackMinimumSize = 0x4041F;

constexpr uint32_t kEndTagVersion1 = 6;
constexpr uint32_t kEndTagVersion2 = 13;

const std::string& nvm_template() {
  static const std::string text = R"({
  "nvm_head": ["Length uint32", "Tag uint32"],
  "nvm_body_v1": ["Address uint32", "ByteCount uint32", "EraseMode uint32"],
  "nvm_body_v2": ["Address uint32", "ByteCount uint32", "DATA uint32 10", "EraseMode uint32"]
})";
  return text;
}

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at) { return read_le32(bytes.data() + at); }

enum class TagKind { kErasable, kListed, kStartsCollecting, kPassedOver, kUnknown };

TagKind kind_of(uint32_t tag) {
  switch (tag) {
    case 1: case 2: case 3: case 7: case 8: case 9: case 10:
      return TagKind::kErasable;
    case 4: case 5: case 11: case 12: case 18: case 19:
      return TagKind::kListed;
    case kEndTagVersion1: case kEndTagVersion2:
      return TagKind::kStartsCollecting;
    case 14: case 15: case 16: case 17: case 0x0FFFFFFF:
      return TagKind::kPassedOver;
    default:
      return TagKind::kUnknown;
  }
}

struct NvmHeader {
  uint64_t at = kNorHeaderAt;
  std::vector<uint8_t> bytes;  // empty until one was read
  bool found() const { return bytes.size() == kHeaderSize && word_at(bytes, 0) == kNvmMagic; }
  uint32_t version() const { return word_at(bytes, 4); }
};

// Every region is looked at in turn and the last one examined decides; the
// fallback place, once taken, holds for the regions after it.
NvmHeader find_header(const DownloadFile& file, uint32_t technology) {
  NvmHeader header;
  header.at = technology == FLASH_TECHNOLOGY_NOR ? kNorHeaderAt : kHeaderAt;
  for (const auto& region : file.regions) {
    const uint64_t size = region->size();
    if (size < header.at + kHeaderSize) continue;
    region->read_range(header.bytes, kHeaderSize, header.at);
    if (word_at(header.bytes, 0) != kNvmMagic && size > kFallbackMinimumSize) {
      region->read_range(header.bytes, kHeaderSize, kFallbackHeaderAt);
      header.at = kFallbackHeaderAt;
    }
  }
  return header;
}

// Reads count bytes at a position of the region; false where the region ends first.
bool read_record_bytes(MemoryRegion& region, uint64_t at, uint64_t count, std::vector<uint8_t>& bytes) {
  const uint64_t size = region.size();
  if (at > size || count > size - at) return false;
  region.read_range(bytes, count, at);
  return true;
}

}  // namespace

std::vector<uint32_t> FlsFile::get_nvm_tags(DownloadFile* file) {
  if (file == nullptr) throw_error("FlsFile", __LINE__, " No file provided");
  if (file->memory_class.code != MEMORY_CLASS_CODE) {
    throw_error("FlsFile", __LINE__, file->name + " is not a CODE class");
  }

  std::vector<uint32_t> tags;
  const NvmHeader header = find_header(*file, technology);
  if (header.found() && !file->regions.empty()) {
    uint32_t end_tag = kEndTagVersion1;
    std::string body_name = "nvm_body_v1";
    bool collecting = true;
    if (technology != FLASH_TECHNOLOGY_NOR && header.version() == 2) {
      end_tag = kEndTagVersion2;
      body_name = "nvm_body_v2";
      collecting = false;
    }

    MemoryRegion& region = *file->regions.back();
    StructParser head(nvm_template(), "nvm_head");
    StructParser body(nvm_template(), body_name);
    std::vector<uint8_t> bytes;
    uint64_t position = header.at + kHeaderSize;
    while (read_record_bytes(region, position, head.size(), bytes)) {
      head.read_buffer(bytes.data(), bytes.size());
      const uint32_t length = head.get_uint32("Length");
      const uint32_t tag = head.get_uint32("Tag");
      // A record of length 0 leads nowhere: the walk would read it forever.
      if (length == 0) break;
      const uint64_t body_at = position + head.size();
      position += length;
      if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;

      bool region_ended = false;
      switch (kind_of(tag)) {
        case TagKind::kErasable:
          if (!collecting) break;
          region_ended = !read_record_bytes(region, body_at, body.size(), bytes);
          if (region_ended) break;
          body.read_buffer(bytes.data(), bytes.size());
          if (body.get_uint32("EraseMode") == 3) tags.push_back(tag);
          break;
        case TagKind::kListed:
          if (collecting) tags.push_back(tag);
          break;
        case TagKind::kStartsCollecting:
          collecting = true;
          break;
        case TagKind::kPassedOver:
          break;
        case TagKind::kUnknown:
          info() << "Unknown NVM tag: " << tag << std::endl;
          break;
      }
      if (region_ended || tag == end_tag) break;
    }
  }

  detail() << std::endl
           << "qorv::fls::FlsFile::get_nvm_tags" << " Found " << tags.size() << " NVM tags in " << file->name
           << std::endl;
  return tags;
}

}  // namespace fls
}  // namespace qorv
