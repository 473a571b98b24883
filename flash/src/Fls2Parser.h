// Reads an FLS2 element stream (plain, FFC-wrapped or appended to a NAND
// binary) into the image model, and writes a model back as a plain FLS2
// stream. Region and file data stay in the image file: the model gets ranges
// of it, never copies (the sec packs excepted). Errors throw
// "Fls2Parser:<line> - <message>".
#pragma once

#include "DownloadFile.h"
#include "FlsMetaFile.h"
#include "Logger.h"
#include "StructParser.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace qorv {
namespace fls {

class Fls2Parser {
 public:
  // Marks the model as FLS2 and, with a path, loads it at once.
  Fls2Parser(FlsMetaFile& model, const std::string& path, int verbosity);
  Fls2Parser(const Fls2Parser&) = delete;
  Fls2Parser& operator=(const Fls2Parser&) = delete;

  void load(const std::string& path);
  // The stream is the file load opened; its size is the one load recorded.
  void parse(std::istream& in);
  void set_verbosity(int verbosity);

  // Writes the model as an FLS2 stream. The target is replaced only once the
  // whole stream is written, so a failure keeps the old file (which may be
  // the very file the model reads from).
  static void save(FlsMetaFile& model, const std::string& path, int verbosity);

  static uint32_t structure_size(const std::string& structure);
  // "<prefix>_" "ID<n>_" or "inj_" "<CLASS_NAME>" "_<suffix>".
  static std::string element_file_name(const std::string& prefix, int64_t number, const std::string& class_name,
                                       const std::string& suffix);
  // The model's download file at the UID, made on demand; UIDs beyond the
  // engine's maximum throw.
  DownloadFile& download_file_by_uid(uint32_t uid);
  // Sets the header's Size to cover both and writes them.
  static void write_element(std::ostream& out, StructParser& header, StructParser& body);

 private:
  uint64_t find_file_header(std::istream& in);
  void attach_nand_prefix(uint64_t fls2_offset);
  // One element at position; false once the stream has ended.
  bool parse_element(std::istream& in, uint64_t& position);

  void read_tool_version(std::istream& in);
  void read_memory_map(std::istream& in);
  void read_download_data(std::istream& in);
  void read_hardware(std::istream& in);
  void read_nand_partitions(std::istream& in);
  void read_security_pack(std::istream& in);
  void read_toc(std::istream& in);
  void read_code_word(std::istream& in);
  void read_injected_file(std::istream& in);
  void read_version_text(std::istream& in);
  void read_disk_image(std::istream& in);
  void name_regions();

  // Throws the element-length error when the body is not the expected size.
  void require_body_size(uint64_t expected, int line) const;
  // Throws when count bytes from the stream position would pass the file's end.
  void require_in_file(std::istream& in, uint64_t count, const char* what) const;
  uint64_t position_of(std::istream& in) const;

  FlsMetaFile& model_;
  std::string path_;
  uint64_t file_size_ = 0;
  LogChannels log_;
  StructParser header_;
  StructParser body_;
  // The element in hand.
  uint32_t type_ = 0;
  uint32_t uid_ = 0;
  uint64_t body_size_ = 0;
};

}  // namespace fls
}  // namespace qorv
