// A file that lives inside another one: a stretch of a holding file (a flash
// image, a tar container), a buffer held in memory, or a local copy in the
// library temp folder. Writes never reach the holding file: they go to a
// local copy made on first need.
#pragma once

#include "GenericFile.h"
#include "LocalCopy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorv {
namespace fls {

// Not empty, not "." or "..", no separator and no drive colon: a name that
// stays inside the folder it is written to.
bool is_plain_file_name(const std::string& name);

class FlsEmbedFile : public GenericFile {
 public:
  // A name that is the absolute path of an existing file attaches the object
  // to that file; otherwise times and owner come from the holding file.
  FlsEmbedFile(const std::string& holding_path, const std::string& name, uint64_t offset, uint64_t size);
  FlsEmbedFile(const std::string& holding_path, uint64_t offset, uint64_t size);
  ~FlsEmbedFile() override;

  using GenericFile::read;
  using GenericFile::write;
  using GenericFile::modified;

  // Opening for writing first makes a local copy.
  void open(int mode) override;
  void seek(uint64_t position) override;
  uint64_t tell() override;
  uint32_t write(const void* data, uint32_t count, uint32_t position) override;
  uint64_t checksum(int hash_type) override;
  uint64_t read_range(std::vector<uint8_t>& bytes, uint64_t length, uint64_t offset) override;
  // Takes the first count bytes (0 = all) as the contents, held in memory.
  void store(const std::vector<uint8_t>& bytes, uint64_t count) override;
  // Attaches the object to a whole local file.
  void load(const std::string& path) override;
  // The target is a folder; the file is written under the embedded name.
  void extract(const std::string& folder) override;
  void write_to_stream(std::ostream& out) override;
  std::string name() const override { return name_; }
  void set_name(const std::string& name) override { name_ = name; }
  void set_username(const std::string& user) override { user_name_ = user; }
  std::string username() const override { return user_name_; }
  void modified(uint64_t time) override { modified_time_ = time; }
  uint64_t modified() const override { return modified_time_; }

  // Takes over the description of another embedded file; a local copy is
  // then shared and removed with the last of them.
  void setup(const FlsEmbedFile* source);
  void make_local_copy();
  // Local time "%Y-%m-%d %H:%M:%S"; empty when it cannot be converted.
  std::string modified_text() const;

  const std::vector<uint8_t>& data() const { return data_; }
  uint64_t offset() const { return offset_; }
  // Empty when there is no local copy.
  std::string local_path() const { return local_copy_ != nullptr ? local_copy_->file() : std::string(); }

 private:
  bool held_in_memory() const { return !data_.empty() && local_copy_ == nullptr; }
  // Names become file names below a folder: only a plain name may.
  void require_plain_name() const;

  std::vector<uint8_t> data_;
  std::string name_;
  std::shared_ptr<LocalCopy> local_copy_;
  uint64_t offset_ = 0;
  uint64_t modified_time_ = 0;
  std::string user_name_;
};

}  // namespace fls
}  // namespace qorv
