#include "ZIP.h"
#include "byte_order.h"

#include "Error.h"
#include "FileIO.h"
#include "StructParser.h"
#include "ZipCrc32.h"
#include "ZipInflate.h"
#include "ZipRecords.h"
#include "util_text.h"

#include "platform/files.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <new>

namespace qorv {
namespace {

constexpr char kUnit[] = "ZIP";

[[noreturn]] void fail(int line, const std::string& message) { throw_error(kUnit, line, message); }

// Deflate cannot expand one byte into more than this many.
constexpr uint64_t kMaxDeflateRatio = 1032;

std::string hex(uint64_t number) { return to_hex_text(number, 8, '0'); }

void read_exactly(std::istream& in, uint64_t position, void* target, size_t count, const std::string& what) {
  if (count == 0) return;
  in.clear();
  in.seekg(static_cast<std::streamoff>(position));
  in.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
  if (!in || static_cast<size_t>(in.gcount()) != count) {
    QORV_THROW("Could not read " + hex(count) + " bytes of " + what + " at offset " + hex(position));
  }
}

std::vector<uint8_t> allocate(uint32_t count, const std::string& name) {
  try {
    return std::vector<uint8_t>(count);
  } catch (const std::bad_alloc&) {
    QORV_THROW("Not enough memory for " + hex(count) + " bytes of " + name);
  }
}

// Inflates the entry's raw deflate data into data; returns its CRC-32.
uint32_t inflate_entry(std::istream& in, uint64_t file_position, const ZipEntry& entry, std::vector<uint8_t>& data) {
  // Some writers give an empty member no deflate stream at all.
  if (entry.compressed_size == 0 && entry.uncompressed_size == 0) return zip_crc32(nullptr, 0);
  if (entry.uncompressed_size > uint64_t{entry.compressed_size} * kMaxDeflateRatio) {
    QORV_THROW("Entry " + entry.name + " cannot unpack " + hex(entry.compressed_size) + " bytes to " +
               hex(entry.uncompressed_size));
  }
  data = allocate(entry.uncompressed_size, entry.name);
  in.clear();
  in.seekg(static_cast<std::streamoff>(file_position));
  const auto read = [&in](uint8_t* buffer, size_t count) {
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return in ? count : static_cast<size_t>(in.gcount());
  };
  const ZipInflateOutcome outcome = zip_inflate_raw(read, entry.compressed_size, data.data(), data.size());
  if (outcome.init_code != 0) fail(385, "inflateInit: " + zlib_code_text(outcome.init_code));
  if (outcome.read_failed) {
    QORV_THROW("Could not read " + hex(entry.compressed_size) + " bytes of " + entry.name + " at offset " +
               hex(file_position));
  }
  if (outcome.overflow) {
    QORV_THROW("ZIP Inflate Error: " + entry.name + " unpacks to more than " + hex(entry.uncompressed_size) + " bytes");
  }
  if (!outcome.stream_ended) {
    if (!outcome.message.empty()) fail(395, "ZIP Inflate Error: " + outcome.message);
    fail(398, "ZIP Inflate Error: Code = " + std::to_string(outcome.code));
  }
  if (outcome.produced != data.size()) {
    QORV_THROW("ZIP Inflate Error: " + entry.name + " unpacks to " + hex(outcome.produced) + " bytes, not " +
               hex(entry.uncompressed_size));
  }
  return outcome.crc32;
}

}  // namespace

ZIP::ZIP(const std::string& path, int verbosity) {
  log_.set_verbosity(verbosity);
  if (!path.empty()) load(path, 0, 0);
}

ZIP::~ZIP() = default;

void ZIP::load(const std::string& path, uint32_t offset, uint32_t size) {
  if (!file_io_exists(path.c_str())) fail(203, "File " + path + " does not exist!");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in.is_open()) fail(207, "Could not open " + path);

  const uint64_t length = platform::path_status(path.c_str()).size;
  const uint64_t span = size != 0 ? size : (offset <= length ? length - offset : 0);
  if (offset > length || span > length - offset || span > UINT32_MAX) {
    QORV_THROW("An archive of " + hex(span) + " bytes at offset " + hex(offset) + " does not fit in " + path +
               " (" + hex(length) + " bytes)");
  }
  path_ = path;
  offset_ = offset;
  size_ = static_cast<uint32_t>(span);
  log_.detail << " ZIP::load(" << path_ << ", Size: " << hex(size_) << ", Offset: " << hex(offset_) << ")"
              << std::endl;

  entries_.clear();
  read_directory(in);
}

uint32_t ZIP::find_end_record(std::istream& in) const {
  // The comment after the record may be up to 65,535 bytes long and may
  // itself hold the signature, so a match must account for every byte after
  // it. Only when none does (bytes follow the archive) is the last plausible
  // one taken.
  const uint32_t tail = std::min<uint32_t>(size_, kZipEndRecordSize + kZipMaxCommentLength);
  if (tail < kZipEndRecordSize) fail(276, path_ + " is not a ZIP file!");
  std::vector<uint8_t> bytes(tail);
  const uint32_t tail_start = size_ - tail;
  read_exactly(in, uint64_t{offset_} + tail_start, bytes.data(), bytes.size(), "the archive's end");

  StructParser record = zip_record("zip_eof");
  bool found = false;
  uint32_t plausible = 0;
  for (uint32_t i = tail - kZipEndRecordSize + 1; i-- > 0;) {
    if (bytes[i] != 0x50 || read_le32(&bytes[i]) != kZipEndSignature) continue;
    record.read_buffer(&bytes[i], kZipEndRecordSize);
    const uint32_t position = tail_start + i;
    const uint32_t directory = record.get_uint32("Offset");
    if (directory > position || record.get_uint32("Size") > position - directory) continue;
    if (uint64_t{i} + kZipEndRecordSize + record.get_uint16("CommentLen") == tail) return position;
    if (!found) plausible = position;
    found = true;
  }
  if (!found) fail(276, path_ + " is not a ZIP file!");
  return plausible;
}

void ZIP::read_directory(std::istream& in) {
  log_.info << "  -- ZIP Parser (" << path_ << ") -- " << std::endl;

  const uint32_t end_position = find_end_record(in);
  StructParser end = zip_record("zip_eof");
  in.clear();
  in.seekg(static_cast<std::streamoff>(uint64_t{offset_} + end_position));
  end.read(in);
  const uint32_t directory = end.get_uint32("Offset");
  const uint16_t total = end.get_uint16("TotalRecords");
  if (log_.verbosity() >= 2) {
    log_.detail << "Content Directory content:" << std::endl
                << " Signature:    " << hex(end.get_uint32("Signature")) << std::endl
                << " DiskNr:       " << end.get_uint16("DiskNr") << std::endl
                << " DiskStart:    " << end.get_uint16("DiskStart") << std::endl
                << " Records:      " << end.get_uint16("Records") << std::endl
                << " TotalRecords: " << total << std::endl
                << " Size:         " << hex(end.get_uint32("Size")) << std::endl
                << " Offset:       " << hex(directory) << std::endl
                << " Comment:      " << hex(end.get_uint16("CommentLen")) << std::endl;
  }

  // Records may run up to the end record, not beyond it.
  const uint64_t limit = end_position;
  uint64_t position = directory;
  in.clear();
  in.seekg(static_cast<std::streamoff>(uint64_t{offset_} + position));
  StructParser record = zip_record("zip_central_dir");
  entries_.reserve(std::min<uint64_t>(total, (limit - position) / kZipDirectoryRecordSize));
  for (uint32_t index = 0; index < total; ++index) {
    if (limit - position < kZipDirectoryRecordSize) {
      QORV_THROW("Central directory " + std::to_string(index) + " at offset " + hex(position) +
                 " runs past the directory's end at " + hex(limit));
    }
    record.read(in);
    if (record.get_uint32("Signature") != kZipDirectorySignature) {
      fail(320, "Central directory " + std::to_string(index) + " corrupt!");
    }
    const uint16_t name_length = record.get_uint16("NameLength");
    const uint16_t extra_length = record.get_uint16("ExtraLength");
    const uint16_t comment_length = record.get_uint16("CommentLength");
    const uint64_t record_size = uint64_t{kZipDirectoryRecordSize} + name_length + extra_length + comment_length;
    if (limit - position < record_size) {
      QORV_THROW("Central directory " + std::to_string(index) + " at offset " + hex(position) + " (" +
                 hex(record_size) + " bytes) runs past the directory's end at " + hex(limit));
    }

    ZipEntry entry;
    entry.name.resize(name_length);
    entry.extra.resize(extra_length);
    in.read(&entry.name[0], name_length);
    in.read(&entry.extra[0], extra_length);
    in.ignore(comment_length);
    if (!in) QORV_THROW("Could not read central directory " + std::to_string(index) + " at offset " + hex(position));
    entry.crc32 = record.get_uint32("CRC32");
    entry.uncompressed_size = record.get_uint32("UnCompressedSize");
    entry.compressed_size = record.get_uint32("CompressedSize");
    entry.offset = record.get_uint32("Offset");
    entry.method = record.get_uint16("Compression");
    position += record_size;

    if (log_.verbosity() >= 2) {
      log_.detail << entry.name << " loaded: " << std::endl
                  << " Signature:        " << hex(record.get_uint32("Signature")) << std::endl
                  << " Flag:             " << hex(record.get_uint16("Flag")) << std::endl
                  << " Compression:      " << entry.method << std::endl
                  << " ModifiedTime:     " << hex(record.get_uint16("ModifiedTime")) << std::endl
                  << " ModifiedDate:     " << hex(record.get_uint16("ModifiedDate")) << std::endl
                  << " CRC32:            " << hex(entry.crc32) << std::endl
                  << " CompressedSize:   " << hex(entry.compressed_size) << std::endl
                  << " UnCompressedSize: " << hex(entry.uncompressed_size) << std::endl
                  << " NameLength:       " << name_length << std::endl
                  << " ExtraLength:      " << extra_length << std::endl
                  << " CommentLength:    " << comment_length << std::endl
                  << " Disk:             " << record.get_uint16("Disk") << std::endl
                  << " AttrInternal:     " << hex(record.get_uint16("AttrInternal")) << std::endl
                  << " AttrExternal:     " << hex(record.get_uint32("AttrExternal")) << std::endl
                  << " Offset:           " << hex(entry.offset) << std::endl;
    }
    entries_.push_back(std::move(entry));
  }
  log_.info << "  -- FLS Parser END -- " << std::endl;
}

ZipEntry* ZIP::get_file(const std::string& name) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& e) { return e.name == name; });
  if (found == entries_.end()) return nullptr;
  if (!found->extracted) extract(*found);
  return &*found;
}

uint8_t* ZIP::copy_data(const ZipEntry& entry, std::vector<uint8_t>& bytes) const {
  bytes.assign(entry.data.begin(), entry.data.end());
  return bytes.data();
}

void ZIP::extract(ZipEntry& entry) const {
  std::ifstream in(path_, std::ios::binary);
  if (!in.is_open()) fail(207, "Could not open " + path_);

  if (size_ < kZipLocalHeaderSize || entry.offset > size_ - kZipLocalHeaderSize) {
    QORV_THROW("Local header of " + entry.name + " at offset " + hex(entry.offset) + " lies beyond the archive's end " +
               hex(size_));
  }
  StructParser header = zip_record("zip_file");
  in.seekg(static_cast<std::streamoff>(uint64_t{offset_} + entry.offset));
  header.read(in);
  const uint64_t data_start =
      uint64_t{entry.offset} + kZipLocalHeaderSize + header.get_uint16("NameLength") + header.get_uint16("ExtraLength");
  if (data_start > size_ || entry.compressed_size > size_ - data_start) {
    QORV_THROW("Data of " + entry.name + " (" + hex(entry.compressed_size) + " bytes at offset " + hex(data_start) +
               ") lies beyond the archive's end " + hex(size_));
  }
  const uint64_t file_position = offset_ + data_start;

  std::vector<uint8_t> data;
  uint32_t crc = 0;
  if (entry.method == kZipMethodStored) {
    if (entry.compressed_size != entry.uncompressed_size) {
      QORV_THROW("Stored entry " + entry.name + " has " + hex(entry.compressed_size) + " bytes but unpacks to " +
                 hex(entry.uncompressed_size));
    }
    data = allocate(entry.uncompressed_size, entry.name);
    read_exactly(in, file_position, data.data(), data.size(), entry.name);
    crc = zip_crc32(data.data(), data.size());
    std::cout << " No compression!" << std::endl;
  } else if (entry.method == kZipMethodDeflated) {
    crc = inflate_entry(in, file_position, entry, data);
  } else {
    fail(395, "ZIP Inflate Error: compression method " + std::to_string(entry.method) + " of " + entry.name +
                  " is not supported");
  }
  if (crc != entry.crc32) {
    QORV_THROW("CRC-32 of " + entry.name + " is " + hex(crc) + ", the directory says " + hex(entry.crc32));
  }
  entry.data = std::move(data);
  entry.extracted = true;
}

}  // namespace qorv
