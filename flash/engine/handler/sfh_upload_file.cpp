/*
 * Completes a NAND upload on disk after its data has been received. The boot file is read into
 * memory and both sizes are worked out before anything is written, so a missing or oversized input
 * leaves the upload file as it was. The parts then go out in one append, and the header's own file
 * follows last.
 */
#include "sfh_upload_file.h"
#include "sfh_texts.h"

#include "FileIO.h"
#include "byte_order.h"
#include "sfh_upload_record.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

namespace {

std::string text(const char* format, const std::string& argument) {
  char out[600];
  std::snprintf(out, sizeof out, format, argument.c_str());
  return out;
}

bool write_all(const std::string& path, int mode, const std::vector<const std::vector<uint8_t>*>& parts) {
  std::FILE* file = file_io_open(path.c_str(), mode);
  if (file == nullptr) return false;
  bool ok = true;
  for (const std::vector<uint8_t>* part : parts) {
    // After a failed write the remaining parts are skipped; empty parts, such as an absent header,
    // are passed over.
    if (ok && !part->empty()) ok = file_io_write(file, part->data(), part->size()) == FILE_IO_OK;
  }
  // The close stands first so that it runs even after a failed write, and its own failure counts
  // too.
  return file_io_close(file) == 0 && ok;
}

uint64_t size_of(const std::string& path) {
  std::FILE* file = file_io_open(path.c_str(), FILE_IO_READ);
  if (file == nullptr) return 0;
  const uint64_t size = file_io_size(file);
  file_io_close(file);
  return size;
}

}  // namespace

std::string sfh_header_file_name(const std::string& upload_file) {
  // "dump.bin" becomes "dump.mbn"; a name without an extension gains one.
  return std::filesystem::path(upload_file).replace_extension(".mbn").string();
}

std::string sfh_append_nand_trailer(const std::string& upload_file, const std::string& boot_file,
                                    const uint8_t* header) {
  if (!file_io_is_file(upload_file)) return text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, upload_file.c_str());
  // Must be taken before the append, since the trailer records the length of the uploaded data
  // alone.
  const uint64_t before = size_of(upload_file);

  if (!file_io_is_file(boot_file)) return text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, boot_file.c_str());
  std::vector<uint8_t> boot;
  bool buffered = false;
  try {
    buffered = size_of(boot_file) == 0 || file_io_read_into(boot_file, boot, 0, 0) != nullptr;
  } catch (const std::bad_alloc&) {
    buffered = false;
  }
  if (!buffered) return text_format(TEXT_TABLE_LAYER, sfh_text::kCannotAllocate);
  // Both sizes are 32-bit words: a file beyond them would get a trailer
  // that points elsewhere.
  const uint64_t after = before + boot.size();
  if (after > UINT32_MAX) return text("Upload file %s is too large for its size trailer", upload_file);

  std::vector<uint8_t> head;
  if (header != nullptr) head.assign(header, header + kSfhUploadHeaderSize);
  std::vector<uint8_t> sizes(8);
  // An upload of 1000 bytes and a boot file of 300 give 1000 and 1300; the 256 header bytes are in
  // neither size.
  write_le32(sizes.data(), static_cast<uint32_t>(before));
  write_le32(sizes.data() + 4, static_cast<uint32_t>(after));
  if (!write_all(upload_file, FILE_IO_APPEND, {&boot, &head, &sizes})) {
    return text("Could not write to file %s.", upload_file);
  }
  if (header != nullptr && !write_all(sfh_header_file_name(upload_file), FILE_IO_REPLACE, {&head})) {
    return text("Could not write to file %s.", sfh_header_file_name(upload_file));
  }
  return "";
}
