/*
 * Wraps a binary file stream that exists only while the file is open, and tracks the path, size
 * and last checksum beside it. Seeking, telling, plain reads and writes need an earlier open and
 * throw without one. Whole-content work such as checksums, range reads, storing and extracting
 * opens a closed file for its own duration and closes it again, also on failure. Writes meet in
 * write_bytes, which drops the cached checksum and raises the size, and that size bounds the range
 * reads and the piecewise reads.
 */
#include "GenericFile.h"

#include "Crypto.h"
#include "Error.h"
#include "FileIO.h"
#include "util_text.h"

#include "platform/files.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace qorv {
namespace {

constexpr char kUnit[] = "GenericFile";

[[noreturn]] void fail(int line, const std::string& message) { throw_error(kUnit, line, message); }

// Write alone maps to a plain output mode, which creates or empties the file; read with write
// keeps the contents but needs an existing file. With neither bit set only binary remains, and the
// stream refuses to open.
std::ios::openmode stream_mode(int mode) {
  std::ios::openmode result = std::ios::binary;
  if ((mode & FILE_OPEN_READ) != 0) result |= std::ios::in;
  if ((mode & FILE_OPEN_WRITE) != 0) result |= std::ios::out;
  return result;
}

// Stream counts are signed and, on 32-bit builds, 32 bits wide.
constexpr uint64_t kStreamChunk = static_cast<uint64_t>(INT_MAX) & ~static_cast<uint64_t>(0xFFFF);

std::string short_read_text(uint64_t got, uint64_t wanted, const std::string& path) {
  return "Read only " + file_hex(got) + " of " + file_hex(wanted) + " bytes from file " + path;
}

}  // namespace

std::string file_hex(uint64_t number) { return to_hex_text(number, 8, '0'); }

GenericFile::GenericFile(const std::string& path, uint64_t size) : path_(path), size_(size) {
  // A size other than 0 is taken as given and not compared with the disk. When the file does not
  // exist the size stays 0.
  if (size_ == 0) {
    const platform::PathStatus status = platform::path_status(path_.c_str());
    if (status.exists) size_ = status.size;
  }
}

GenericFile::~GenericFile() { close_quietly(); }

void GenericFile::open(int mode) {
  if (is_open()) fail(145, "File (" + path_ + ") already open");
  auto stream = std::make_unique<std::fstream>(path_, stream_mode(mode));
  if (!stream->is_open()) {
    fail(154, "Failed opening file (" + path_ + ") for reading (Mode: " + std::to_string(mode) +
                  "): " + file_io_last_error_text(false));
  }
  // Taken over only after a successful open, so a failed one leaves the object closed and ready
  // for another try.
  stream_ = std::move(stream);
}

void GenericFile::close() {
  throw_if_closed("qorv::GenericFile::close", 173);
  stream_->close();
  stream_.reset();
}

// Unlike close(), accepts a file that is not open, so the destructor and the catch blocks can call
// it without replacing the error under way.
void GenericFile::close_quietly() noexcept {
  if (stream_ != nullptr) stream_->close();
  stream_.reset();
}

void GenericFile::seek(uint64_t position) {
  throw_if_closed("qorv::GenericFile::seek", 184);
  stream_->clear();
  // A position above LLONG_MAX would turn negative in the signed stream offset, so it is treated
  // as a failed seek. The tracked size is not consulted here.
  const std::streampos target = position <= static_cast<uint64_t>(LLONG_MAX)
                                    ? stream_->rdbuf()->pubseekpos(static_cast<std::streamoff>(position))
                                    : std::streampos(std::streamoff(-1));
  if (target == std::streampos(std::streamoff(-1))) {
    QORV_THROW("Failed seeking to " + file_hex(position) + " in file " + path_);
  }
}

uint64_t GenericFile::tell() {
  throw_if_closed("qorv::GenericFile::tell", 193);
  const std::streampos position = stream_->rdbuf()->pubseekoff(0, std::ios::cur);
  if (position == std::streampos(std::streamoff(-1))) QORV_THROW("Failed reading the position in file " + path_);
  return static_cast<uint64_t>(static_cast<std::streamoff>(position));
}

uint64_t GenericFile::read(void* buffer, uint64_t count) {
  throw_if_closed("qorv::GenericFile::read", 268);
  char* out = static_cast<char*>(buffer);
  uint64_t total = 0;
  while (total < count) {
    const uint64_t chunk = std::min(count - total, kStreamChunk);
    stream_->read(out + total, static_cast<std::streamsize>(chunk));
    const uint64_t got = static_cast<uint64_t>(stream_->gcount());
    total += got;
    if (stream_->bad()) fail(276, "Failed reading from file (" + path_ + ")");
    // Fewer bytes than asked for without a bad stream means the end of the file: with 100 bytes
    // left, a request for 4096 returns 100.
    if (got < chunk) break;
  }
  // The end of the file is not an error: later seeks and reads go on.
  stream_->clear();
  return total;
}

uint64_t GenericFile::read(std::vector<uint8_t>& bytes, uint64_t count) {
  throw_if_closed("qorv::GenericFile::read", 238);
  // On builds with a 32-bit size_t a larger count would be cut down silently by the cast below.
  if (count > SIZE_MAX) QORV_THROW("Cannot read " + file_hex(count) + " bytes into memory from file " + path_);
  bytes.resize(static_cast<size_t>(count));
  const uint64_t got = read(bytes.data(), count);
  bytes.resize(static_cast<size_t>(got));
  return got;
}

uint32_t GenericFile::write(const void* data, uint32_t count, uint32_t position) {
  throw_if_closed("qorv::GenericFile::write", 298);
  if (position != 0) seek(position);
  write_bytes(data, count);
  return count;
}

uint64_t GenericFile::write(std::vector<uint8_t>& bytes, uint64_t count) {
  throw_if_closed("qorv::GenericFile::write", 298);
  if (count == 0) count = bytes.size();
  if (count > SIZE_MAX) QORV_THROW("Cannot write " + file_hex(count) + " bytes to file " + path_);
  // The caller's vector itself grows and stays grown: 10 bytes with a count of 16 gain 6 zeros.
  if (count > bytes.size()) bytes.resize(static_cast<size_t>(count), 0);
  write_bytes(bytes.data(), count);
  return count;
}

void GenericFile::write_bytes(const void* data, uint64_t count) {
  const char* in = static_cast<const char*>(data);
  for (uint64_t done = 0; done < count;) {
    const uint64_t chunk = std::min(count - done, kStreamChunk);
    stream_->write(in + done, static_cast<std::streamsize>(chunk));
    done += chunk;
  }
  // Flushed here so that a full disk fails this write, not a later close.
  stream_->flush();
  // Dropped before the error check, because a failed write may still have changed part of the
  // file.
  checksum_cache_ = 0;
  if (!*stream_) {
    stream_->clear();
    QORV_THROW("Failed writing to file (" + path_ + ")");
  }
  const uint64_t end = tell();
  // Overwriting inside the file must not shrink the size: with a size of 100, ten bytes written at
  // 50 leave 100, while ten written at 95 make it 105.
  if (end > size_) size_ = end;
}

bool GenericFile::is_open() const { return stream_ != nullptr && stream_->is_open(); }

// A file that was already open must allow reading, and it is left where the body stopped; the
// earlier position is not restored as read_range does.
template <typename Body>
void GenericFile::with_contents_from_start(Body body) {
  const bool was_open = is_open();
  if (was_open) {
    seek(0);
  } else {
    open(FILE_OPEN_READ);
  }
  try {
    body();
  } catch (...) {
    if (!was_open) close_quietly();
    throw;
  }
  if (!was_open) close();
}

// The same buffer serves all pieces, so a sink must use the bytes before it returns. A count of
// 2.5 MiB arrives as pieces of 1, 1 and 0.5 MiB.
template <typename Sink>
void GenericFile::read_pieces(uint64_t count, Sink sink) {
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < count;) {
    const uint64_t want = std::min(count - done, kFilePieceSize);
    read(piece, want);
    if (piece.size() != want) QORV_THROW(short_read_text(done + piece.size(), count, path_));
    sink(piece);
    done += want;
  }
}

uint64_t GenericFile::checksum(int hash_type) {
  // A cached 0 means that nothing is cached, so a checksum that really is 0 is computed anew on
  // each call.
  if (checksum_cache_ != 0 && checksum_type_ == hash_type) return checksum_cache_;
  xor_checksum(nullptr, 0, hash_type);  // refuses an unsupported type before any reading
  uint64_t result = 0;
  with_contents_from_start([&] {
    // Whole pieces of 1 MiB keep the word boundaries, so XOR of the pieces
    // is the checksum of the whole.
    read_pieces(size_, [&](const std::vector<uint8_t>& piece) { result ^= xor_checksum(piece, hash_type); });
  });
  checksum_cache_ = result;
  checksum_type_ = hash_type;
  return result;
}

uint64_t GenericFile::read_range(std::vector<uint8_t>& bytes, uint64_t length, uint64_t offset) {
  if (length == 0 && offset <= size_) length = size_ - offset;
  // Compared by subtraction because offset + length could wrap around. With a size of 100 and an
  // offset of 90, length 0 has become 10 and passes, while 20 is refused.
  if (offset > size_ || length > size_ - offset) {
    const uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
    fail(334, "File size " + file_hex(size_) + " bytes, but " + file_hex(end) + " was requested for file " + path_);
  }
  const bool was_open = is_open();
  uint64_t position = 0;
  if (was_open) {
    position = tell();
  } else {
    open(FILE_OPEN_READ);
  }
  uint64_t got = 0;
  try {
    seek(offset);
    got = read(bytes, length);
    if (got != length) QORV_THROW(short_read_text(got, length, path_));
  } catch (...) {
    if (was_open) {
      try {
        seek(position);
      } catch (...) {
        // the first failure is the one to report
      }
    } else {
      close_quietly();
    }
    throw;
  }
  if (was_open) {
    // tell() of an embedded file is relative to its stretch, so is seek().
    seek(position);
  } else {
    close();
  }
  return got;
}

void GenericFile::store(const std::vector<uint8_t>& bytes, uint64_t count) {
  if (count == 0) count = bytes.size();
  // Checked before opening, since opening for writing would already have emptied the file.
  if (count > bytes.size()) {
    QORV_THROW("Cannot store " + file_hex(count) + " bytes from " + file_hex(bytes.size()) + " bytes");
  }
  const bool was_open = is_open();
  if (!was_open) open(FILE_OPEN_WRITE);
  try {
    write_bytes(bytes.data(), count);
  } catch (...) {
    if (!was_open) close_quietly();
    throw;
  }
  if (!was_open) {
    close();
    // Must be set by hand because write_bytes only raises the size: storing 40 bytes over a file
    // of 100 would otherwise still report 100.
    size_ = count;  // the file was emptied when it was opened
  }
}

void GenericFile::load(const std::string& path) {
  // The source is opened first, so a missing one throws before the target is emptied.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) fail(367, "Could not open " + path);
  const bool was_open = is_open();
  if (!was_open) {
    open(FILE_OPEN_WRITE);
    size_ = 0;
  }
  try {
    std::vector<char> piece(static_cast<size_t>(kFilePieceSize));
    // A short read ends the loop but its bytes are still written: 1.5 MiB goes out as 1 MiB and
    // then 0.5 MiB.
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const uint64_t got = static_cast<uint64_t>(in.gcount());
      if (in.bad()) QORV_THROW("Failed reading from file (" + path + ")");
      if (got > 0) write_bytes(piece.data(), got);
    }
  } catch (...) {
    if (!was_open) close_quietly();
    throw;
  }
  if (!was_open) close();
}

void GenericFile::extract(const std::string& target) {
  const std::string folder = file_io_dirname(target);
  if (folder != target && !file_io_is_dir(folder.c_str())) file_io_make_path(folder.c_str());
  // A link planted under a member's name would take the bytes elsewhere.
  if (platform::path_status(target.c_str()).is_link) fail(409, "Could not open " + target + ": it is a link");
  // An existing target loses its contents here, and a later failure removes it altogether.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) fail(409, "Could not open " + target);
  try {
    write_to_stream(out);
    // Closed explicitly because the last buffered bytes may be written only now; the destructor
    // would hide a failure.
    out.close();
    if (out.fail()) QORV_THROW("Could not write " + target);
  } catch (...) {
    // A half-written target is worth nothing; do not leave it behind.
    out.close();
    if (file_io_is_file(target)) file_io_remove(target);
    throw;
  }
}

void GenericFile::write_to_stream(std::ostream& out) {
  with_contents_from_start([&] {
    read_pieces(size_, [&](const std::vector<uint8_t>& piece) {
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
      if (!out) QORV_THROW("Failed writing the contents of file " + path_ + " to a stream");
    });
  });
}

std::string GenericFile::name() const { return path_; }
// Nothing is renamed on disk, and an open stream stays on its old file; the next open uses the new
// path.
void GenericFile::set_name(const std::string& name) { path_ = name; }
uint64_t GenericFile::size() const { return size_; }
// Changes only the tracked number, not the file. A value beyond the real end makes checksum and
// write_to_stream throw on a short read.
void GenericFile::set_size(uint64_t size) { size_ = size; }

void GenericFile::set_username(const std::string&) {
  throw_error("FileIO", 215, "GenericFile::fset_username() not yet implemented");
}

std::string GenericFile::username() const { return file_io_owner_name(path_.c_str()); }

void GenericFile::set_groupname(const std::string&) {
  throw_error("FileIO", 246, "GenericFile::fset_groupname() not yet implemented");
}

void GenericFile::modified(uint64_t) { fail(225, "GenericFile::modified() not yet implemented"); }

uint64_t GenericFile::modified() const {
  const int64_t time = file_io_mtime(path_.c_str());
  // A negative time would become a huge number when made unsigned.
  return time > 0 ? static_cast<uint64_t>(time) : 0;
}

void GenericFile::throw_if_closed(const char* operation, int line) const {
  if (!is_open()) fail(line, std::string(operation) + " failed: File '" + path_ + "' is not open");
}

}  // namespace qorv
