/*
 * Presents a stretch of a holding file, a memory buffer or a local copy as one file whose
 * positions start at 0. Offsets are added on the way into GenericFile and taken off on the way
 * out. A local copy takes precedence over the buffer, and the buffer over the holding file. The
 * first write extracts the current contents into a private folder and moves the object onto that
 * copy.
 */
#include "FlsEmbedFile.h"

#include "Crypto.h"
#include "Error.h"
#include "FileIO.h"

#include "platform/files.h"

#include <ctime>
#include <stdexcept>

namespace qorv {
namespace fls {
namespace {

constexpr char kUnit[] = "GenericFile";

[[noreturn]] void fail(int line, const std::string& message) { throw_error(kUnit, line, message); }

bool is_absolute(const std::string& name) {
  return (!name.empty() && name[0] == '/') || (name.size() > 1 && name[1] == ':');
}

// Times of zero or below become 0, so a negative result cannot turn into a huge unsigned time.
uint64_t file_mtime(const std::string& path) {
  const int64_t time = file_io_mtime(path.c_str());
  return time > 0 ? static_cast<uint64_t>(time) : 0;
}

// Decides ownership in load: a file under the temp folder is taken as a local copy and is removed
// with its last user.
bool lies_in_temp_folder(const std::string& path) {
  std::string folder;
  try {
    folder = make_temp_dir("");
  } catch (const std::exception&) {
    return false;  // no temp folder, so nothing can lie in it
  }
  return path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// For an absolute name, load replaces the given offset and size with 0 and the size of that file.
// The name stays the full path, so set_name must give a plain one before extract or a first write.
// If neither file exists, the time stays 0 and the owner empty.
FlsEmbedFile::FlsEmbedFile(const std::string& holding_path, const std::string& name, uint64_t offset,
                           uint64_t size)
    : GenericFile(holding_path, size), name_(name), offset_(offset) {
  if (is_absolute(name) && file_io_is_file(name)) {
    load(name);
    modified_time_ = file_mtime(name);
    user_name_ = file_io_owner_name(name.c_str());
  } else if (file_io_is_file(holding_path)) {
    modified_time_ = file_mtime(holding_path);
    user_name_ = file_io_owner_name(holding_path.c_str());
  }
}

FlsEmbedFile::FlsEmbedFile(const std::string& holding_path, uint64_t offset, uint64_t size)
    : GenericFile(holding_path, size), offset_(offset), modified_time_(file_mtime(holding_path)) {}

// Members are destroyed before the base class destructor runs, so closing cannot be left to
// GenericFile.
FlsEmbedFile::~FlsEmbedFile() {
  // Closed first: an open file cannot be removed on Windows.
  close_quietly();
  local_copy_.reset();
}

void FlsEmbedFile::open(int mode) {
  // The copy comes before the open because it changes path_ and resets offset_ to 0.
  if ((mode & FILE_OPEN_WRITE) != 0 && !is_open()) make_local_copy();
  GenericFile::open(mode);
  // A fresh open stands at the start of the holding file, so move to where the embedded bytes
  // begin. If that fails, the file is closed again and the caller sees a failed open.
  if (offset_ != 0) {
    try {
      GenericFile::seek(offset_);
    } catch (...) {
      close_quietly();
      throw;
    }
  }
}

void FlsEmbedFile::seek(uint64_t position) {
  // Written as a subtraction because position + offset_ could wrap. With offset_ 0x200, position
  // 0x10 becomes 0x210 in the holding file, and tell turns it back into 0x10.
  if (position > UINT64_MAX - offset_) QORV_THROW("Position " + file_hex(position) + " is out of range in " + name_);
  GenericFile::seek(position + offset_);
}

uint64_t FlsEmbedFile::tell() { return GenericFile::tell() - offset_; }

uint32_t FlsEmbedFile::write(const void* data, uint32_t count, uint32_t position) {
  const bool was_open = is_open();
  // Kept relative to the embedded file, because make_local_copy closes the file and changes
  // offset_. Position 0x10 at offset 0x200 is still 0x10 in the copy, whose offset is 0.
  const uint64_t at = was_open ? tell() : 0;
  const bool had_copy = local_copy_ != nullptr;
  make_local_copy();
  if (!is_open()) {
    open(FILE_OPEN_READ_WRITE);
    // Only a file that was open on the old contents has a position to restore.
    if (was_open && !had_copy) seek(at);
  }
  try {
    GenericFile::write(data, count, position);
  } catch (...) {
    if (!was_open) close_quietly();
    throw;
  }
  if (!was_open) close();
  return count;
}

uint64_t FlsEmbedFile::checksum(int hash_type) {
  if (held_in_memory()) return xor_checksum(data_, hash_type);
  return GenericFile::checksum(hash_type);
}

// For buffered contents, length 0 means the rest: with 16 bytes held and offset 4 it becomes 12.
// Requests past the end throw and are not shortened.
uint64_t FlsEmbedFile::read_range(std::vector<uint8_t>& bytes, uint64_t length, uint64_t offset) {
  if (held_in_memory()) {
    if (length == 0) {
      if (offset == 0) {
        length = data_.size();
      } else if (offset <= size_) {
        length = size_ - offset;
      }
    }
    // Comparing with the space left after offset avoids a sum that could wrap; the sum for the
    // message is capped at UINT64_MAX.
    if (offset > data_.size() || length > data_.size() - offset) {
      const uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
      fail(1114, "Only buffered " + file_hex(data_.size()) + " bytes, but " + file_hex(end) +
                     " was requested for file " + name_);
    }
    const auto first = data_.begin() + static_cast<std::ptrdiff_t>(offset);
    bytes.assign(first, first + static_cast<std::ptrdiff_t>(length));
    return length;
  }
  if (offset > size_ || length > size_ - offset) {
    const uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
    fail(1093, name_ + " is only " + file_hex(size_) + " bytes, but " + file_hex(end) + " was requested");
  }
  return GenericFile::read_range(bytes, length, offset);
}

void FlsEmbedFile::store(const std::vector<uint8_t>& bytes, uint64_t count) {
  if (count == 0) count = bytes.size();
  if (count > bytes.size()) {
    QORV_THROW("Cannot store " + file_hex(count) + " bytes from " + file_hex(bytes.size()) + " bytes");
  }
  if (is_open()) close();
  data_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  size_ = count;
  checksum_cache_ = 0;
  // The stored bytes are the contents now; a local copy would hide them.
  local_copy_.reset();
}

// The new file counts as whole, so the offset and any buffer are dropped.
void FlsEmbedFile::load(const std::string& path) {
  if (is_open()) close();
  offset_ = 0;
  data_.clear();
  checksum_cache_ = 0;
  path_ = path;
  size_ = platform::path_status(path.c_str()).size;
  // A second LocalCopy for the same path would replace the first, whose release could delete the
  // file just loaded.
  if (local_copy_ != nullptr && local_copy_->file() == path) return;  // already stands for it
  local_copy_ = lies_in_temp_folder(path) ? std::make_shared<LocalCopy>(path) : nullptr;
}

void FlsEmbedFile::extract(const std::string& folder) {
  require_plain_name();
  std::string target = folder;
  if (target.empty() || (target.back() != '\\' && target.back() != '/')) target += platform::kPathSeparator;
  GenericFile::extract(target + name_);
}

void FlsEmbedFile::write_to_stream(std::ostream& out) {
  if (!held_in_memory()) {
    GenericFile::write_to_stream(out);
    return;
  }
  out.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
  if (!out) QORV_THROW("Failed writing the contents of " + name_ + " to a stream");
}

// The buffer is copied, but a local copy is shared: a later write through either object changes
// the file both of them read.
void FlsEmbedFile::setup(const FlsEmbedFile* source) {
  if (source == nullptr) fail(910, "FlsEmbedFile::setup(NULL)!");
  if (source == this) return;
  if (is_open()) close();
  path_ = source->path_;
  size_ = source->size_;
  data_ = source->data_;
  name_ = source->name_;
  local_copy_ = source->local_copy_;
  offset_ = source->offset_;
  modified_time_ = source->modified_time_;
  user_name_ = source->user_name_;
  checksum_cache_ = 0;
}

// Does nothing when a copy exists. The fields change only after extract succeeds, since extract
// still reads through the old path, offset or buffer; if it throws, the object keeps describing
// its old contents.
void FlsEmbedFile::make_local_copy() {
  if (local_copy_ != nullptr) return;
  require_plain_name();
  if (is_open()) close();
  const std::string folder = LocalCopy::make_private_folder();
  // Owns the folder from here on, so a failed extraction leaves nothing behind.
  auto copy = std::make_shared<LocalCopy>(folder + platform::kPathSeparator + name_, folder);
  extract(folder);
  local_copy_ = copy;
  path_ = copy->file();
  offset_ = 0;
  size_ = platform::path_status(path_.c_str()).size;
  data_.clear();
}

std::string FlsEmbedFile::modified_text() const {
  std::tm local {};
  if (!platform::local_time(static_cast<int64_t>(modified_time_), local)) return std::string();
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::string();
  return text;
}

// Checked when a file is about to be created and not when the name is set, so an object with an
// unusable name can still be read.
void FlsEmbedFile::require_plain_name() const {
  if (name_.empty()) fail(1134, "Embedded file does not have a name!");
  if (!is_plain_file_name(name_)) {
    QORV_THROW("Embedded file name (" + name_ + ") is not a plain file name");
  }
}

}  // namespace fls
}  // namespace qorv
