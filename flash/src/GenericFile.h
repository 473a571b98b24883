// A named file on disk with a size, opened on demand, read and written at
// 64-bit positions, checksummed, extracted or streamed out. Errors throw
// "GenericFile:<line> - <message>".
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorv {

// Open modes by their numeric codes; binary is always added.
enum FileOpenMode : int {
  FILE_OPEN_READ = 1,
  FILE_OPEN_WRITE = 2,       // creates or empties the file
  FILE_OPEN_READ_WRITE = 3,  // the file must exist
};

// Piece size of checksums, streaming and copies.
constexpr uint64_t kFilePieceSize = 1024 * 1024;

class GenericFile {
 public:
  // A size of 0 takes the size of the file when it exists.
  explicit GenericFile(const std::string& path, uint64_t size = 0);
  virtual ~GenericFile();
  GenericFile(const GenericFile&) = delete;
  GenericFile& operator=(const GenericFile&) = delete;

  virtual void open(int mode);
  virtual void close();
  virtual void seek(uint64_t position);
  virtual uint64_t tell();
  // A short read gives the smaller count.
  virtual uint64_t read(void* buffer, uint64_t count);
  // The vector holds exactly the bytes read.
  virtual uint64_t read(std::vector<uint8_t>& bytes, uint64_t count);
  // Position 0 writes at the current position.
  virtual uint32_t write(const void* data, uint32_t count, uint32_t position);
  // Count 0 writes the whole vector; a larger count first grows it with zeros.
  virtual uint64_t write(std::vector<uint8_t>& bytes, uint64_t count);
  virtual bool is_open() const;
  // Cached until the next write.
  virtual uint64_t checksum(int hash_type);
  // Length 0 reads from the offset to the end.
  virtual uint64_t read_range(std::vector<uint8_t>& bytes, uint64_t length, uint64_t offset);
  // Writes the first count bytes (0 = all) of the vector into the file.
  virtual void store(const std::vector<uint8_t>& bytes, uint64_t count);
  // Copies another file's contents in.
  virtual void load(const std::string& path);
  virtual void extract(const std::string& target);
  virtual void write_to_stream(std::ostream& out);
  virtual std::string name() const;
  virtual void set_name(const std::string& name);
  virtual uint64_t size() const;
  virtual void set_size(uint64_t size);
  virtual void set_username(const std::string& user);
  virtual std::string username() const;
  virtual void set_groupname(const std::string& group);
  virtual void modified(uint64_t time);
  virtual uint64_t modified() const;

  const std::string& path() const { return path_; }

 protected:
  // Closes without throwing; for clean-up paths.
  void close_quietly() noexcept;

  std::unique_ptr<std::fstream> stream_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t checksum_cache_ = 0;
  int checksum_type_ = -1;  // the hash type the cache holds

 private:
  void throw_if_closed(const char* operation, int line) const;
  void write_bytes(const void* data, uint64_t count);
  // Opens for reading when closed, or seeks to 0 when open; runs body; then
  // closes again when it was closed, also when body throws.
  template <typename Body>
  void with_contents_from_start(Body body);
  // Reads count bytes from the current position in pieces, handing each to
  // sink; a file that ends early throws.
  template <typename Sink>
  void read_pieces(uint64_t count, Sink sink);
};

// "0x" and eight or more upper-case hex digits, as the file messages write numbers.
std::string file_hex(uint64_t number);

}  // namespace qorv
