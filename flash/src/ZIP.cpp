/*
 * Opens a ZIP archive that may lie inside a larger file, lists its entries and unpacks them on
 * demand. load() finds the end record, reads the central directory into entries_ and then works
 * out in data_ends_ how far each entry's data may reach. Unpacking goes through unpack(), which
 * locates the data, copies or inflates it into a ZipOutput and compares the CRC-32. get_file()
 * keeps the result in memory under a shared bound, while extract_to_file() streams it to disk.
 * Positions are relative to the archive's start until offset_ is added for a seek.
 */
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
  // A stream that has failed before ignores seeks and reads until its state is cleared.
  in.clear();
  in.seekg(static_cast<std::streamoff>(position));
  in.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
  if (!in || static_cast<size_t>(in.gcount()) != count) {
    QORV_THROW("Could not read " + hex(count) + " bytes of " + what + " at offset " + hex(position));
  }
}

// Holds an entry's data, grown with what really comes out rather than sized
// by the record up front: a forged size costs no more than the content.
class MemoryOutput : public ZipOutput {
 public:
  // The first piece is eight times the packed size, but at least 1 MiB and at most the recorded
  // size: an entry with 256 KiB packed and 10 MiB recorded starts with 2 MiB.
  MemoryOutput(std::vector<uint8_t>& data, const ZipEntry& entry) : data_(data), entry_(entry) {
    data_.clear();
    // Deflate gives at most its ratio per byte; the first piece covers a
    // typical ratio so that a real member seldom grows more than once.
    first_ = std::min<uint64_t>(entry.uncompressed_size,
                                std::max<uint64_t>(kFirstPiece, uint64_t{entry.compressed_size} * 8));
  }
  uint8_t* room(size_t& count) override {
    if (produced_ == data_.size()) {
      // Null tells the producer that the recorded size is used up.
      if (data_.size() >= entry_.uncompressed_size) return nullptr;
      // Doubling keeps the number of moves low: 2 MiB grow to 4, 8 and then 10 MiB for a recorded
      // size of 10 MiB.
      const uint64_t grown = data_.empty() ? first_ : std::max<uint64_t>(data_.size() * uint64_t{2}, first_);
      const uint64_t size = std::min<uint64_t>(grown, entry_.uncompressed_size);
      try {
        data_.resize(static_cast<size_t>(size));
      } catch (const std::bad_alloc&) {
        QORV_THROW("Not enough memory for " + hex(size) + " bytes of " + entry_.name);
      }
    }
    // count comes in as the wish and goes out as the room there is. The pointer holds until the
    // next call, which may move the data.
    count = std::min(count, data_.size() - produced_);
    return data_.data() + produced_;
  }
  void made(size_t count) override { produced_ += count; }
  size_t produced() const { return produced_; }

 private:
  static constexpr uint64_t kFirstPiece = 1024 * 1024;
  std::vector<uint8_t>& data_;
  const ZipEntry& entry_;
  uint64_t first_ = 0;
  size_t produced_ = 0;
};

// Passes an entry's data on to a file through one piece of memory, up to the
// entry's size.
class FileOutput : public ZipOutput {
 public:
  // Keeps references to the stream and the path, so both must outlive this object.
  FileOutput(std::ostream& out, const std::string& path, uint64_t size)
      : out_(out), path_(path), size_(size), piece_(256 * 1024) {}
  uint8_t* room(size_t& count) override {
    if (written_ >= size_) return nullptr;
    count = static_cast<size_t>(std::min<uint64_t>({count, piece_.size(), size_ - written_}));
    // The same piece is handed out each time, so made() has to write it out before room() is
    // called again.
    return piece_.data();
  }
  void made(size_t count) override {
    out_.write(reinterpret_cast<const char*>(piece_.data()), static_cast<std::streamsize>(count));
    if (!out_) QORV_THROW("Could not write " + path_);
    written_ += count;
  }

 private:
  std::ostream& out_;
  const std::string& path_;
  uint64_t size_;
  uint64_t written_ = 0;
  std::vector<uint8_t> piece_;
};

// Copies a stored entry's data into output piece by piece; returns its CRC-32.
uint32_t copy_stored(std::istream& in, uint64_t file_position, const ZipEntry& entry, ZipOutput& output) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(file_position));
  uint32_t crc = 0;
  uint64_t done = 0;
  // An empty entry skips the loop and gives 0, the CRC-32 of no data.
  while (done < entry.uncompressed_size) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(entry.uncompressed_size - done, 1024 * 1024));
    uint8_t* target = output.room(count);
    // A count of 0 would never move the loop forward, so it is treated like no room.
    if (target == nullptr || count == 0) QORV_THROW("No room for the data of " + entry.name);
    in.read(reinterpret_cast<char*>(target), static_cast<std::streamsize>(count));
    if (!in || static_cast<size_t>(in.gcount()) != count) {
      QORV_THROW("Could not read " + hex(count) + " bytes of " + entry.name + " at offset " +
                 hex(file_position + done));
    }
    // Must happen before the next room() call, which may hand out the same memory again.
    crc = zip_crc32_update(crc, target, count);
    output.made(count);
    done += count;
  }
  return crc;
}

// Inflates the entry's raw deflate data into output; returns its CRC-32.
uint32_t inflate_entry(std::istream& in, uint64_t file_position, const ZipEntry& entry, ZipOutput& output) {
  // Some writers give an empty member no deflate stream at all.
  if (entry.compressed_size == 0 && entry.uncompressed_size == 0) return zip_crc32(nullptr, 0);
  // Refuses an impossible size before any work is done: 100 packed bytes can give at most 103,200.
  // A nonzero size with no packed bytes is refused here too.
  if (entry.uncompressed_size > uint64_t{entry.compressed_size} * kMaxDeflateRatio) {
    QORV_THROW("Entry " + entry.name + " cannot unpack " + hex(entry.compressed_size) + " bytes to " +
               hex(entry.uncompressed_size));
  }
  in.clear();
  in.seekg(static_cast<std::streamoff>(file_position));
  // Reports the bytes that really came, so a file that ends early shows up as a short count.
  const auto read = [&in](uint8_t* buffer, size_t count) {
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return in ? count : static_cast<size_t>(in.gcount());
  };
  const ZipInflateOutcome outcome = zip_inflate_raw(read, entry.compressed_size, output);
  if (outcome.init_code != 0) fail(385, "inflateInit: " + zlib_code_text(outcome.init_code));
  // Failed reads and overflow are tested ahead of the stream's end, so they get their own messages
  // instead of a bare inflate code.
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
  // A stream may also end early. Equality here means that a MemoryOutput's vector, which never
  // grows past the recorded size, has no unused bytes at its end.
  if (outcome.produced != entry.uncompressed_size) {
    QORV_THROW("ZIP Inflate Error: " + entry.name + " unpacks to " + hex(outcome.produced) + " bytes, not " +
               hex(entry.uncompressed_size));
  }
  return outcome.crc32;
}

}  // namespace

// An empty path gives an object without entries, to be filled by load() later.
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
  // Size 0 means everything from the offset to the file's end: offset 0x200 in a file of 0x1000
  // bytes gives 0xE00. An offset past the end gives 0 here and is refused by the next test.
  const uint64_t span = size != 0 ? size : (offset <= length ? length - offset : 0);
  // The first condition keeps the subtraction in the second from wrapping. The 32-bit bound is
  // there because size_ has that width.
  if (offset > length || span > length - offset || span > UINT32_MAX) {
    QORV_THROW("An archive of " + hex(span) + " bytes at offset " + hex(offset) + " does not fit in " + path +
               " (" + hex(length) + " bytes)");
  }
  path_ = path;
  offset_ = offset;
  size_ = static_cast<uint32_t>(span);
  log_.detail << " ZIP::load(" << path_ << ", Size: " << hex(size_) << ", Offset: " << hex(offset_) << ")"
              << std::endl;

  // Entries of a previously loaded archive go away here, and with them the pointers get_file()
  // returned.
  entries_.clear();
  data_ends_.clear();
  memory_held_ = 0;
  read_directory(in);
  // Needs the complete directory, and must run before anything is unpacked, because
  // data_position() reads data_ends_.
  check_overlaps();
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
  // Runs backwards from the last place where a whole record fits down to 0. The decrement inside
  // the condition lets index 0 be tested without the unsigned counter wrapping.
  for (uint32_t i = tail - kZipEndRecordSize + 1; i-- > 0;) {
    if (bytes[i] != 0x50 || read_le32(&bytes[i]) != kZipEndSignature) continue;
    record.read_buffer(&bytes[i], kZipEndRecordSize);
    const uint32_t position = tail_start + i;
    const uint32_t directory = record.get_uint32("Offset");
    // The directory has to lie wholly before its end record. The first half also keeps the
    // subtraction in the second from wrapping.
    if (directory > position || record.get_uint32("Size") > position - directory) continue;
    // An exact match ends at the archive's last byte: with a 22-byte record at 78 and a 10-byte
    // comment, 78 + 22 + 10 equals a tail of 110.
    if (uint64_t{i} + kZipEndRecordSize + record.get_uint16("CommentLen") == tail) return position;
    // As the search runs backwards, the first hit is the last one in the archive, and later hits
    // do not replace it. An exact match found further on still wins.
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
  // Follows the stream's place by hand and moves on by each record's full size. find_end_record()
  // accepted just a directory that starts at or before the end record, so limit - position starts
  // out without wrapping.
  uint64_t position = directory;
  in.clear();
  in.seekg(static_cast<std::streamoff>(uint64_t{offset_} + position));
  StructParser record = zip_record("zip_central_dir");
  // The record count comes from the file, so the reservation is cut to the number of records that
  // could fit before the limit.
  entries_.reserve(std::min<uint64_t>(total, (limit - position) / kZipDirectoryRecordSize));
  for (uint32_t index = 0; index < total; ++index) {
    // The fixed part is checked before it is read; its three lengths then give the full size,
    // checked again below. With both checks position cannot pass limit.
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
    // One test is enough for the three calls above, because a failed stream stays failed.
    if (!in) QORV_THROW("Could not read central directory " + std::to_string(index) + " at offset " + hex(position));
    entry.crc32 = record.get_uint32("CRC32");
    entry.uncompressed_size = record.get_uint32("UnCompressedSize");
    entry.compressed_size = record.get_uint32("CompressedSize");
    entry.offset = record.get_uint32("Offset");
    // Not checked here, so an archive with an unsupported method still loads and just that entry
    // fails when unpacked.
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

void ZIP::check_overlaps() {
  // Records sharing data would unpack the same bytes again and again (an
  // archive many times the size it looks). Here the local header's own name
  // and extra lengths are not known yet, so each range is taken as short as
  // it can be; extraction checks the exact end.
  std::vector<size_t> order(entries_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Directory order need not be the order of the data, so neighbours are found by local header
  // offset. The stable sort keeps records with equal offsets in directory order for the message.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries_[a].offset < entries_[b].offset; });
  // The archive's end is the bound for the entry that lies last; the loop lowers it for the
  // others.
  data_ends_.assign(entries_.size(), size_);
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const ZipEntry& first = entries_[order[k]];
    const ZipEntry& next = entries_[order[k + 1]];
    const uint64_t shortest_end = uint64_t{first.offset} + kZipLocalHeaderSize + first.compressed_size;
    // With a 30-byte local header, an entry at 0 with 100 packed bytes reaches at least 130, so a
    // next one at 120 is refused and one at 130 accepted. Two records with the same offset collide
    // even when both are empty.
    if (next.offset < shortest_end) {
      QORV_THROW("Central directory records " + std::to_string(order[k]) + " (" + first.name + ") and " +
                 std::to_string(order[k + 1]) + " (" + next.name + ") overlap: " + first.name + " takes offsets " +
                 hex(first.offset) + " to at least " + hex(shortest_end) + ", " + next.name + " begins at " +
                 hex(next.offset));
    }
    data_ends_[order[k]] = next.offset;
  }
}

// Unpacks on the first request and returns the kept data afterwards. With duplicate names the
// first directory record wins. The pointer is null for an unknown name and otherwise stays valid
// until the next load().
ZipEntry* ZIP::get_file(const std::string& name) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& e) { return e.name == name; });
  if (found == entries_.end()) return nullptr;
  if (!found->extracted) extract(*found);
  return &*found;
}

// Copies what the entry holds at present and unpacks nothing, so an entry that was not extracted
// gives no bytes.
uint8_t* ZIP::copy_data(const ZipEntry& entry, std::vector<uint8_t>& bytes) const {
  bytes.assign(entry.data.begin(), entry.data.end());
  return bytes.data();
}

// Returns the place of the entry's packed data in the file, after checking that it ends inside the
// archive and before the next record.
uint64_t ZIP::data_position(std::istream& in, size_t index) const {
  const ZipEntry& entry = entries_[index];
  // The size test comes first so that the subtraction cannot wrap in a very small archive.
  if (size_ < kZipLocalHeaderSize || entry.offset > size_ - kZipLocalHeaderSize) {
    QORV_THROW("Local header of " + entry.name + " at offset " + hex(entry.offset) + " lies beyond the archive's end " +
               hex(size_));
  }
  StructParser header = zip_record("zip_file");
  in.clear();
  in.seekg(static_cast<std::streamoff>(uint64_t{offset_} + entry.offset));
  header.read(in);
  // The local header has its own name and extra lengths, which may differ from the directory's, so
  // the data's start is known only after reading it.
  const uint64_t data_start =
      uint64_t{entry.offset} + kZipLocalHeaderSize + header.get_uint16("NameLength") + header.get_uint16("ExtraLength");
  if (data_start > size_ || entry.compressed_size > size_ - data_start) {
    QORV_THROW("Data of " + entry.name + " (" + hex(entry.compressed_size) + " bytes at offset " + hex(data_start) +
               ") lies beyond the archive's end " + hex(size_));
  }
  // The local header's own lengths may reach further than the directory's
  // check at load could see.
  if (data_start + entry.compressed_size > data_ends_[index]) {
    QORV_THROW("Data of " + entry.name + " (" + hex(entry.compressed_size) + " bytes at offset " + hex(data_start) +
               ") runs into the next record at offset " + hex(data_ends_[index]));
  }
  return offset_ + data_start;
}

// The CRC-32 is known only after the output has received all bytes. On failure the caller has to
// discard them: extract() drops its vector, extract_to_file() removes the file.
void ZIP::unpack(std::istream& in, size_t index, ZipOutput& output) const {
  const ZipEntry& entry = entries_[index];
  const uint64_t file_position = data_position(in, index);
  uint32_t crc = 0;
  if (entry.method == kZipMethodStored) {
    // Stored data is copied as it is, so both sizes must agree; data_position() has checked just
    // the packed one against the archive.
    if (entry.compressed_size != entry.uncompressed_size) {
      QORV_THROW("Stored entry " + entry.name + " has " + hex(entry.compressed_size) + " bytes but unpacks to " +
                 hex(entry.uncompressed_size));
    }
    crc = copy_stored(in, file_position, entry, output);
    std::cout << " No compression!" << std::endl;
  } else if (entry.method == kZipMethodDeflated) {
    crc = inflate_entry(in, file_position, entry, output);
  } else {
    fail(395, "ZIP Inflate Error: compression method " + std::to_string(entry.method) + " of " + entry.name +
                  " is not supported");
  }
  if (crc != entry.crc32) {
    QORV_THROW("CRC-32 of " + entry.name + " is " + hex(crc) + ", the directory says " + hex(entry.crc32));
  }
}

void ZIP::extract(ZipEntry& entry) {
  // The first test keeps the subtraction from wrapping. With a bound of 100 and 60 held, an entry
  // of 50 is refused because 40 are left.
  if (memory_held_ > memory_limit_ || entry.uncompressed_size > memory_limit_ - memory_held_) {
    QORV_THROW("Entry " + entry.name + " unpacks to " + hex(entry.uncompressed_size) + " bytes; with " +
               hex(memory_held_) + " bytes held, that passes the bound of " + hex(memory_limit_) +
               " bytes the archive may hold in memory");
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in.is_open()) fail(207, "Could not open " + path_);
  // Filled apart from the entry, so a failure leaves the entry unextracted and a later call can
  // try again.
  std::vector<uint8_t> data;
  MemoryOutput output(data, entry);
  // The index comes from the address, so the entry must be an element of entries_ and not a copy.
  unpack(in, static_cast<size_t>(&entry - entries_.data()), output);
  entry.data = std::move(data);
  entry.extracted = true;
  memory_held_ += entry.data.size();
}

// Returns false for an unknown name; other failures throw. Unpacking straight to disk neither
// marks the entry as extracted nor counts towards the memory bound.
bool ZIP::extract_to_file(const std::string& name, const std::string& path) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& e) { return e.name == name; });
  if (found == entries_.end()) return false;
  // A link planted under the target's name would take the bytes elsewhere.
  if (platform::path_status(path.c_str()).is_link) QORV_THROW("Could not open " + path + ": it is a link");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) QORV_THROW("Could not open " + path);
  try {
    // Data already in memory passed its CRC-32 check when it was extracted, so the archive is not
    // opened again.
    if (found->extracted) {
      out.write(reinterpret_cast<const char*>(found->data.data()), static_cast<std::streamsize>(found->data.size()));
    } else {
      std::ifstream in(path_, std::ios::binary);
      if (!in.is_open()) fail(207, "Could not open " + path_);
      FileOutput output(out, path, found->uncompressed_size);
      unpack(in, static_cast<size_t>(found - entries_.begin()), output);
    }
    // Closed inside the try block because buffered bytes may fail to reach the disk only now; the
    // partial file is then removed as after any other failure.
    out.close();
    if (!out) QORV_THROW("Could not write " + path);
  } catch (...) {
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    out.close();
    file_io_remove(path);
    throw;
  }
  return true;
}

}  // namespace qorv
