// Archives built byte by byte for the hostile cases no ZIP tool writes:
// directory records that share data, sizes that lie. Deflate data comes from
// zlib, CRC-32 values from zlib's crc32.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace k270test {

using ZipBytes = std::vector<uint8_t>;

inline void put_le(ZipBytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline ZipBytes raw_deflate(const ZipBytes& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  ZipBytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline uint32_t crc_of(const ZipBytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// One directory record as the archive states it, whatever the truth.
struct ZipRecord {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
  uint32_t offset = 0;  // of the local header
};

class ZipBuilder {
 public:
  // A local header followed by data; returns its offset.
  uint32_t local(const std::string& name, uint16_t method, const ZipBytes& data, uint16_t extra_length = 0) {
    const uint32_t at = static_cast<uint32_t>(bytes_.size());
    put_le(bytes_, 0x04034B50, 4);
    put_le(bytes_, 20, 2);
    put_le(bytes_, 0, 2);
    put_le(bytes_, method, 2);
    put_le(bytes_, 0, 4);  // time and date
    put_le(bytes_, 0, 4);  // the directory's CRC and sizes count
    put_le(bytes_, 0, 4);
    put_le(bytes_, 0, 4);
    put_le(bytes_, name.size(), 2);
    put_le(bytes_, extra_length, 2);
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.insert(bytes_.end(), extra_length, 0);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  void record(const ZipRecord& record) { records_.push_back(record); }

  ZipBytes finish() const {
    ZipBytes out = bytes_;
    const uint32_t directory = static_cast<uint32_t>(out.size());
    for (const ZipRecord& r : records_) {
      put_le(out, 0x02014B50, 4);
      put_le(out, 20, 2);
      put_le(out, 20, 2);
      put_le(out, 0, 2);
      put_le(out, r.method, 2);
      put_le(out, 0, 4);
      put_le(out, r.crc, 4);
      put_le(out, r.compressed, 4);
      put_le(out, r.uncompressed, 4);
      put_le(out, r.name.size(), 2);
      put_le(out, 0, 2);
      put_le(out, 0, 2);
      put_le(out, 0, 2);
      put_le(out, 0, 2);
      put_le(out, 0, 4);
      put_le(out, r.offset, 4);
      out.insert(out.end(), r.name.begin(), r.name.end());
    }
    const uint32_t size = static_cast<uint32_t>(out.size()) - directory;
    put_le(out, 0x06054B50, 4);
    put_le(out, 0, 4);
    put_le(out, records_.size(), 2);
    put_le(out, records_.size(), 2);
    put_le(out, size, 4);
    put_le(out, directory, 4);
    put_le(out, 0, 2);
    return out;
  }

 private:
  ZipBytes bytes_;
  std::vector<ZipRecord> records_;
};

// A member stored or deflated with true sizes and CRC.
inline ZipRecord add_member(ZipBuilder& zip, const std::string& name, const ZipBytes& data, bool deflated) {
  const ZipBytes stored = deflated ? raw_deflate(data) : data;
  ZipRecord record{name, static_cast<uint16_t>(deflated ? 8 : 0), crc_of(data), static_cast<uint32_t>(stored.size()),
                   static_cast<uint32_t>(data.size()), 0};
  record.offset = zip.local(name, record.method, stored);
  zip.record(record);
  return record;
}

// The case of the issue: many records, all pointing at one deflate stream
// of zeros that unpacks about a thousand times its size.
inline ZipBytes overlapping_records_archive(size_t records, size_t unpacked_size) {
  const ZipBytes zeros(unpacked_size, 0);
  const ZipBytes stream = raw_deflate(zeros);
  ZipBuilder zip;
  const uint32_t at = zip.local("f0", 8, stream);
  for (size_t i = 0; i < records; ++i) {
    zip.record({"f" + std::to_string(i), 8, crc_of(zeros), static_cast<uint32_t>(stream.size()),
                static_cast<uint32_t>(zeros.size()), at});
  }
  return zip.finish();
}

}  // namespace k270test
