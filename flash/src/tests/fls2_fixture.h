// Lays FLS2 bytes out for tests from the record offsets of the format's own
// tables, without the production templates or writer, so that a field the
// reader misplaces cannot pass on both sides. Also walks written streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace k270test {

using Bytes = std::vector<uint8_t>;

// Writes little-endian into space that is already there. Nothing grows, so the caller must have
// sized bytes to at least at + 4.
inline void put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of put32; all four bytes from at must exist.
inline uint32_t get32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Writes no terminator. The fields end in NUL because the bodies start zeroed and the text is
// shorter than its field.
inline void put_text(Bytes& bytes, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<uint8_t>(text[i]);
}

// XOR of little-endian words, the last one zero-padded, folded to 16 bits.
inline uint32_t xor16_of(const uint8_t* data, size_t size) {
  // Byte i goes into lane i % 4, so the absent bytes of a short last word count as zero. For 1 2 3
  // 4 5 the words give 0x04030201 ^ 0x05 = 0x04030204, which folds to 0x0204 ^ 0x0403 = 0x0607.
  uint32_t x = 0;
  for (size_t i = 0; i < size; ++i) x ^= static_cast<uint32_t>(data[i]) << (8 * (i % 4));
  return (x ^ (x >> 16)) & 0xFFFF;
}
inline uint32_t xor16_of(const Bytes& data) { return xor16_of(data.data(), data.size()); }

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A step of 7 shares no factor with 256, so a value returns only after 256 bytes and a read from a
// slightly wrong offset shows up. Seed 0x10 gives 10 17 1E 25 2C.
inline Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A NOR version-1 NVM record table where the code region keeps it, offering
// the tags (head-only records) and ended by tag 6.
inline void put_nor_nvm_tags(Bytes& region, const std::vector<uint32_t>& tags) {
  // The region must already hold 0x414 + 12 + 8 * (tags + 1) bytes, which is 1080 for two tags.
  // The three header words are followed by 8-byte records, each its own length and then its tag.
  constexpr size_t kHeaderAt = 0x414;
  put32(region, kHeaderAt, 0x5D60B742);
  put32(region, kHeaderAt + 4, 1);
  put32(region, kHeaderAt + 8, 0);
  size_t at = kHeaderAt + 12;
  for (uint32_t tag : tags) {
    put32(region, at, 8);
    put32(region, at + 4, tag);
    at += 8;
  }
  put32(region, at, 8);
  put32(region, at + 4, 6);
}

struct MapEntry {
  uint32_t start, length, memory_class, flags;
  std::string tag;
};
// The first nine fields stand in the order of the record's words. load_address is not part of the
// record and goes into a separate table of the same element.
struct PartitionEntry {
  uint32_t id, start_block, end_block, max_blocks, start_reservoir, end_reservoir, image_type, options, reserved;
  uint32_t load_address;
};
struct TocEntry {
  uint32_t uid, memory_class;
  std::string file_name;
};
struct LoadMapEntry {
  uint32_t start, total, used, flags;
};

// Appends elements to bytes, so the order of calls is the order in the stream, and end() has to
// come last for a complete image. Methods that carry data record its position counted from the
// start of bytes, prefix included, and return the same offset.
class Fls2Image {
 public:
  // Starts with the file header element at the current end (after a prefix).
  explicit Fls2Image(Bytes prefix = Bytes(), uint32_t file_type = 2) : bytes(std::move(prefix)) {
    header_at = bytes.size();
    // 28 body bytes and the 12-byte element head make a 40-byte header, so without a prefix the
    // next element starts at 40.
    Bytes body(28, 0);
    put32(body, 0, file_type);
    put32(body, 4, 0x693729F1);
    element(1000, 0, body);
  }

  // Header Type, Size (12 + body unless given), UID, then the body.
  size_t element(uint32_t type, uint32_t uid, const Bytes& body, int64_t size = -1) {
    // A given size changes only the Size field; the body is still written whole. Tests use this to
    // make the two disagree.
    const size_t at = bytes.size();
    bytes.resize(at + 12);
    put32(bytes, at, type);
    put32(bytes, at + 4, size < 0 ? static_cast<uint32_t>(12 + body.size()) : static_cast<uint32_t>(size));
    put32(bytes, at + 8, uid);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return at;
  }

  void tool_version(uint32_t type, uint32_t required, uint32_t used) {
    Bytes body(8, 0);
    put32(body, 0, required);
    put32(body, 4, used);
    element(type, 0, body);
  }

  void hardware(uint32_t platform, uint32_t system_size, uint32_t boot_speed, uint32_t technology) {
    // The offsets not written here stay zero.
    Bytes body(172, 0);
    put32(body, 0, platform);
    put32(body, 4, system_size);
    put32(body, 8, boot_speed);
    put32(body, 12, 0x11);  // HandshakeMode, not kept
    put32(body, 20, technology);
    put_text(body, 88, "project");
    element(13, 0, body);
  }

  void memory_map(const std::vector<MapEntry>& entries, uint32_t flash_start, uint32_t sw_version_location) {
    // 50 slots of 32 bytes fill the first 1600 bytes, and single words follow. Unused slots stay
    // zero, so they have neither length nor tag.
    Bytes body(1628, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t at = 32 * i;
      put32(body, at, entries[i].start);
      put32(body, at + 4, entries[i].length);
      put32(body, at + 8, entries[i].memory_class);
      put32(body, at + 12, entries[i].flags);
      // 16 bytes of the slot are left for the tag; a longer one would run into the next entry.
      put_text(body, at + 16, entries[i].tag);
    }
    put32(body, 1600, 0xEE01);  // EEP words, logged only
    put32(body, 1620, sw_version_location);
    put32(body, 1624, flash_start);
    element(11, 0, body);
  }

  void nand_partitions(uint32_t marker, const std::vector<std::pair<size_t, PartitionEntry>>& entries) {
    // Each pair names its slot, so tests can leave gaps. 28 records of 36 bytes fit before the
    // load addresses at 1024, and 28 addresses fill the rest. Slot 2 has its record at 76 and its
    // address at 1032.
    Bytes body(1136, 0);
    put32(body, 0, marker);
    for (const auto& slot : entries) {
      const size_t at = 4 + 36 * slot.first;
      const PartitionEntry& p = slot.second;
      const uint32_t words[] = {p.id,          p.start_block,      p.end_block,   p.max_blocks, p.start_reservoir,
                                p.end_reservoir, p.image_type, p.options, p.reserved};
      for (size_t w = 0; w < 9; ++w) put32(body, at + 4 * w, words[w]);
      put32(body, 1024 + 4 * slot.first, p.load_address);
    }
    element(14, 0, body);
  }

  void toc(const std::vector<TocEntry>& entries) {
    Bytes body(12 + 144 * entries.size(), 0);
    put32(body, 0, static_cast<uint32_t>(entries.size()));
    // Must be computed before element() appends: bytes still ends where the element will begin,
    // and the entries follow 12 head bytes and 12 fixed body bytes.
    put32(body, 8, static_cast<uint32_t>(bytes.size() + 24));
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t at = 12 + 144 * i;
      put32(body, at, entries[i].uid);
      put32(body, at + 4, entries[i].memory_class);
      put_text(body, at + 16, entries[i].file_name);
    }
    element(16, 0, body);
  }

  // Returns the file offset of the data.
  size_t download_data(uint32_t uid, uint32_t index, const Bytes& data, uint32_t type = 12) {
    return download_data_with_crc(uid, index, data, xor16_of(data), type);
  }
  size_t download_data_with_crc(uint32_t uid, uint32_t index, const Bytes& data, uint32_t crc, uint32_t type = 12) {
    Bytes body(28, 0);
    put32(body, 0, index);
    put32(body, 12, crc);
    put32(body, 16, static_cast<uint32_t>(data.size()));
    // 12 head bytes and 28 record bytes come before the data. For the first element behind a
    // header without prefix this is 40 + 40 = 80, the same value the return statement finds by
    // counting back from the end.
    put32(body, 24, static_cast<uint32_t>(bytes.size() + 40));
    body.insert(body.end(), data.begin(), data.end());
    element(type, uid, body);
    return bytes.size() - data.size();
  }

  Bytes sec_pack_body(uint32_t memory_class, const std::vector<LoadMapEntry>& load_map, uint8_t use_alternate = 0,
                      uint32_t partition_id = 0) const {
    // The first 512 bytes hold a pattern seeded by the memory class, so packs of different classes
    // differ there, and the rest is zeroed before the fields go in. The method is const and
    // returns the body, so a test can build the expected pack without changing the image.
    Bytes body = pattern(2048, static_cast<uint8_t>(memory_class));
    for (size_t at = 512; at < 2048; ++at) body[at] = 0;
    put32(body, 512, memory_class);
    body[651] = use_alternate;
    put32(body, 652, partition_id);
    put32(body, 724, 0xB007);  // BootCoreVersion, carried in the pack
    for (size_t j = 0; j < load_map.size(); ++j) {
      // Eight 16-byte entries fit between 1920 and the end at 2048, so load_map may hold at most
      // eight.
      const size_t at = 1920 + 16 * j;
      put32(body, at, load_map[j].start);
      put32(body, at + 4, load_map[j].total);
      put32(body, at + 8, load_map[j].used);
      put32(body, at + 12, load_map[j].flags);
    }
    return body;
  }
  void sec_pack(uint32_t uid, uint32_t memory_class, const std::vector<LoadMapEntry>& load_map,
                uint8_t use_alternate = 0, uint32_t partition_id = 0) {
    element(15, uid, sec_pack_body(memory_class, load_map, use_alternate, partition_id));
  }

  size_t injected(uint32_t type, const Bytes& data) {
    Bytes body(20, 0);
    put32(body, 0, xor16_of(data));
    put32(body, 8, static_cast<uint32_t>(data.size()));
    // The record in front of the data is 20 bytes here, so the data starts 32 behind the element.
    // The checksum comes first and the element's UID is 0.
    put32(body, 16, static_cast<uint32_t>(bytes.size() + 32));
    body.insert(body.end(), data.begin(), data.end());
    element(type, 0, body);
    return bytes.size() - data.size();
  }

  // Version texts (20 to 22) and disk images (23 to 25) share a record.
  size_t version_data(uint32_t type, uint32_t uid, const Bytes& data) {
    Bytes body(12, 0);
    put32(body, 0, static_cast<uint32_t>(data.size()));
    // This record has 12 bytes and no checksum, which puts the data 24 behind the element.
    put32(body, 8, static_cast<uint32_t>(bytes.size() + 24));
    body.insert(body.end(), data.begin(), data.end());
    element(type, uid, body);
    return bytes.size() - data.size();
  }

  void code_word() { element(17, 0, Bytes(16, 0)); }
  // The end marker is a bare 12-byte head without a body.
  void end() { element(2, 0, Bytes()); }

  Bytes bytes;
  // Offset of the header element, equal to the length of the prefix.
  size_t header_at = 0;
};

struct WalkedElement {
  size_t offset;
  uint32_t type, size, uid;
};

// The elements of a plain stream written from offset 0, up to the end marker.
inline std::vector<WalkedElement> walk(const Bytes& bytes) {
  std::vector<WalkedElement> elements;
  size_t at = 0;
  // Stops when fewer than 12 bytes remain, since a head could not be read whole.
  while (at + 12 <= bytes.size()) {
    const WalkedElement element {at, get32(bytes, at), get32(bytes, at + 4), get32(bytes, at + 8)};
    elements.push_back(element);
    // The end marker is in the result before the loop stops. A size below 12 stops it too, because
    // a size of 0 would keep at on the same element for ever.
    if (element.type == 2 || element.size < 12) break;
    at += element.size;
  }
  return elements;
}

}  // namespace k270test
