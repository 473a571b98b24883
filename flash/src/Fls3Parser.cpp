/*
 * Reads and writes images kept as tar archives in which meta.json describes the other members.
 * Loading an archive, a folder or a lone description first fills members_ and meta_json_, then
 * calls apply_description, which has the description parsed into the model and pairs its files
 * with the members by name. Saving goes the other way: write_archive puts out each file of the
 * model as header, data and padding into a temporary file, which save then renames to the target.
 */
#include "Fls3Parser.h"

#include "Error.h"
#include "FileIO.h"
#include "Fls3MetaParser.h"
#include "TarHeader.h"
#include "util_text.h"

#include "platform/files.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <stdexcept>

namespace qorv {
namespace fls {
namespace {

constexpr char kMetaJson[] = "meta.json";
// A tar archive ends with two blocks of zeros.
constexpr uint32_t kEndOfArchiveSize = 2 * kTarBlockSize;

uint64_t padding_after(uint64_t size) {
  // With 512-byte blocks, size 700 leaves a rest of 188 and needs 324 bytes of padding. A full
  // multiple must give 0, or an extra block would shift the next header.
  const uint64_t rest = size % kTarBlockSize;
  return rest == 0 ? 0 : kTarBlockSize - rest;
}

std::string modification_date_of(const std::string& path) {
  const int64_t time = platform::path_status(path.c_str()).modification_time;
  // A time of zero or below is shown as time 0.
  return file_io_time_text(time > 0 ? time : 0);
}

std::vector<uint8_t> read_stream(std::istream& in, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Moves the caller's stream; walk_archive seeks to an absolute position before each header and
  // so does not depend on where this leaves it.
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short read sets the fail state, so a partly filled buffer is not returned.
  if (!in) QORV_THROW("Failed reading " + std::to_string(size) + " bytes at " + file_hex(offset));
  return bytes;
}

std::vector<uint8_t> read_whole_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A null result is an error only if the file has a size; an empty file yields an empty vector.
  if (file_io_read_into(path, bytes, 0, 0) == nullptr && platform::path_status(path.c_str()).size != 0) {
    QORV_THROW("Could not open " + path);
  }
  return bytes;
}

}  // namespace

Fls3Parser::Fls3Parser(FlsMetaFile& model, int verbosity) : model_(model), verbosity_(verbosity) {
  channels_.set_verbosity(verbosity);
  // Set on construction, so saving marks the model as FLS3 just as loading does.
  model_.file_type = FLS_FILE_TYPE_FLS3;
}

void Fls3Parser::load_file(FlsMetaFile& model, const std::string& path, int verbosity) {
  Fls3Parser parser(model, verbosity);
  if (!platform::path_status(path.c_str()).exists) QORV_THROW("Fls File " + path + " does not exist!");
  // Must be set before the description is applied, because the meta parser creates files over
  // model.path.
  model.path = path;
  model.creation_date = modification_date_of(path);
  try {
    parser.walk_archive(path);
    parser.apply_description();
  } catch (const std::exception& failure) {
    throw_error(__FILE__, __LINE__, failure.what());
  }
}

void Fls3Parser::walk_archive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) QORV_THROW("Could not open " + path);
  const uint64_t archive_size = platform::path_status(path.c_str()).size;
  StructParser header = make_tar_header();
  channels_.info << "  -- FLS Parser (" << path << ") -- " << std::endl;
  uint64_t position = 0;
  for (;;) {
    channels_.detail << "   Loading next header at " << to_hex_text(position, 8, '0') << std::endl;
    in.seekg(static_cast<std::streamoff>(position));
    header.read(in);
    channels_.detail << "   Reading header..." << std::endl;
    const std::string name = header.get_string("Name");
    const std::string user = header.get_string("UserName");
    const std::string magic = header.get_string("Magic");
    const uint64_t modified = get_tar_octal(header, "ModTime");
    const uint64_t size = get_tar_octal(header, "Size");
    const uint64_t stored_checksum = get_tar_octal(header, "Checksum");
    // A block of zeros has neither name nor size, so the first of the closing blocks ends the
    // walk.
    if (name.empty() && size == 0) {
      channels_.detail << "   No name or size - assuming EOF" << std::endl;
      break;
    }
    channels_.info << " Parsing " << name << " (by " << user << ", " << size << ")" << std::endl;
    if (magic != "ustar" && magic != "fls 3") QORV_THROW("Corrupt Fls3 file[" + magic + "]");
    if (tar_checksum(header.buffer()) != stored_checksum) QORV_THROW("Checksum error in file " + path);

    // The data begins one block after its header. In the range test that follows, size is compared
    // first so that the unsigned archive_size - size cannot wrap.
    const uint64_t offset = position + kTarBlockSize;
    // The size decides where the next header lies and what the model reads.
    if (size > archive_size || offset > archive_size - size) {
      QORV_THROW("Member " + name + " of " + std::to_string(size) + " bytes at " + file_hex(offset) +
                 " runs past the end of " + path);
    }
    // The member is kept under its base name, the name apply_description matches by, so two
    // members whose base names agree are refused there as duplicates.
    const std::string base = base_name_of(name);
    if (!is_plain_file_name(base)) QORV_THROW("Member name '" + name + "' is not a plain file name");
    auto member = std::make_unique<FlsEmbedFile>(path, base, offset, size);
    // Size 0 would take the whole archive's size.
    member->set_size(size);
    member->set_username(user);
    member->modified(modified);
    members_.push_back(std::move(member));
    // The description is read while the archive is open; other members only note their place in
    // it.
    if (name == kMetaJson) meta_json_ = read_stream(in, offset, size);

    if (in.eof()) break;
    // A header at 0 with 700 bytes of data puts the next one at 512 + 700 + 324 = 1536, a block
    // boundary again.
    position = offset + size + padding_after(size);
  }
  channels_.info << "  -- FLS Parser END -- " << std::endl;
  // A meta.json of size 0 counts as missing too.
  if (meta_json_.empty()) QORV_THROW("Meta data missing from " + path);
}

void Fls3Parser::load_folder(FlsMetaFile& model, const std::string& path, int verbosity) {
  Fls3Parser parser(model, verbosity);
  if (!platform::path_status(path.c_str()).exists) QORV_THROW("Fls File " + path + " does not exist!");
  model.path = path;
  model.creation_date = modification_date_of(path);
  parser.take_folder(path);
  parser.apply_description();
}

void Fls3Parser::take_folder(const std::string& path) {
  // The list ends with a null pointer and must be given back with file_io_free_list, both after
  // the loop and when something in it throws.
  char** names = file_io_list_dir(path.c_str(), false);
  if (names == nullptr) QORV_THROW(std::string("File list is empty ,") + file_io_last_error_text(false));
  std::string folder = path;
  if (folder.back() != '\\' && folder.back() != '/') folder += platform::kPathSeparator;
  try {
    for (size_t i = 0; names[i] != nullptr; ++i) {
      const std::string name = names[i];
      std::cout << "File [" << i << "] " << name << std::endl;
      const std::string file = file_io_absolute_path(folder + name);
      // Each file of the folder is a member of its own that starts at offset 0.
      members_.push_back(std::make_unique<FlsEmbedFile>(file, name, 0, platform::path_status(file.c_str()).size));
      members_.back()->set_size(platform::path_status(file.c_str()).size);
      if (name == kMetaJson) meta_json_ = read_whole_file(file);
    }
  } catch (...) {
    file_io_free_list(names);
    throw;
  }
  file_io_free_list(names);
}

void Fls3Parser::load_meta(FlsMetaFile& model, const std::string& path, int verbosity) {
  Fls3Parser parser(model, verbosity);
  model.path = path;
  try {
    if (!file_io_is_file(path)) QORV_THROW("Fls File " + path + " does not exist!");
    auto member = std::make_unique<FlsEmbedFile>(path, kMetaJson, 0, 0);
    member->set_size(platform::path_status(path.c_str()).size);
    // The description is the only member here, which apply_description counts as zero files, so it
    // accepts only a model with no files besides meta.json.
    parser.members_.push_back(std::move(member));
    parser.meta_json_ = read_whole_file(path);
    parser.apply_description();
  } catch (const std::exception& failure) {
    throw_error(__FILE__, __LINE__, failure.what());
  }
}

void Fls3Parser::apply_description() {
  // The constructor does all the parsing, so the temporary object can go at once. Its verbosity is
  // two lower, so its log needs a higher setting to show.
  Fls3MetaParser(model_, meta_json_, verbosity_ - 2);
  std::vector<GenericFile*> files;
  for (GenericFile* file : model_.all_files()) {
    if (file != model_.meta_json_file.get()) files.push_back(file);
  }
  std::map<std::string, size_t> member_count;
  for (const auto& member : members_) {
    const std::string& name = member->name();
    // Duplicates are refused for meta.json too, so its count is 0 or 1 and the subtraction below
    // cannot wrap. With meta.json, a.bin and b.bin, 3 - 1 leaves 2 files.
    if (++member_count[name] == 2) QORV_THROW("Member '" + name + "' appears more than once in " + model_.path);
  }
  // Both sides count the image's files, meta.json left out.
  const size_t member_files = members_.size() - member_count[kMetaJson];
  if (member_files != files.size()) {
    QORV_THROW("JSON says " + std::to_string(files.size()) + " files. Actual files in FLS is " +
               std::to_string(member_files));
  }
  // A file must get its own member's bytes and no other: a duplicate name on
  // either side, or a member nobody names, would bind a file to the wrong data.
  std::map<std::string, size_t> described;
  std::string unmatched;
  for (const GenericFile* file : files) {
    const std::string& name = file->name();
    if (name == kMetaJson) QORV_THROW("File '" + name + "' of the description would take the description's member");
    if (++described[name] == 2) QORV_THROW("File '" + name + "' is named more than once in the description");
    // count looks the name up without adding an entry, as operator[] would. The first file without
    // a member is kept for the message below.
    if (member_count.count(name) == 0 && unmatched.empty()) unmatched = name;
  }
  // With both counts equal and no name twice, a member nobody names is the
  // only way a described file can lack its member.
  for (const auto& member : members_) {
    const std::string& name = member->name();
    if (name != kMetaJson && described.count(name) == 0) {
      QORV_THROW("Member '" + name + "' of " + model_.path + " is not named by the description (its file '" +
                 unmatched + "' has no member)");
    }
  }
  for (const auto& member : members_) {
    if (member->name() == kMetaJson) continue;
    // Names are unique on both sides by now, so the lookup cannot pick the wrong file.
    auto* file = dynamic_cast<FlsEmbedFile*>(model_.find(member->name()));
    if (file == nullptr) QORV_THROW("File '" + member->name() + "' of the description is not an embedded file");
    // If both sides are empty there is no data to tie, and setup is skipped.
    if (member->size() != 0 || file->size() != 0) file->setup(member.get());
  }
}

void Fls3Parser::save(FlsMetaFile& model, const std::string& path, int verbosity) {
  Fls3Parser parser(model, verbosity);
  if (verbosity != 0) std::cout << " Saving " << model.all_files().size() << " files in " << path << std::endl;
  // Files of the model may still refer to ranges of the archive at path, so opening that for
  // writing would cut off data yet to be copied. It also leaves an existing target untouched until
  // the new archive is complete.
  const std::string temporary = path + ".partial";
  try {
    parser.write_archive(temporary, path);
    std::error_code error;
    // write_archive has closed the temporary file by now. The overload with an error code lets the
    // failure be reported together with the path.
    std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(path), error);
    if (error) QORV_THROW("Could not open " + path + ": " + error.message());
  } catch (...) {
    // Runs for a failed write and a failed rename alike, so no partial file is meant to stay
    // behind.
    file_io_remove(temporary);
    throw;
  }
}

void Fls3Parser::write_archive(const std::string& temporary, const std::string& path) {
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) QORV_THROW("Could not open " + path + ": " + file_io_last_error_text(false));
  StructParser header = make_tar_header();
  const std::vector<GenericFile*> files = model_.all_files();
  for (size_t index = 0; index < files.size(); ++index) {
    auto* file = dynamic_cast<FlsEmbedFile*>(files[index]);
    if (file == nullptr) QORV_THROW("Embedded file list corrupt at " + std::to_string(index));
    const std::string name = file->name();
    const uint64_t size = file->size();
    if (!is_plain_file_name(name)) QORV_THROW("Member name '" + name + "' is not a plain file name");
    // Only 32 bits of a size reach the header; a larger file would come back cut.
    if (size > kTarMaxMemberSize) {
      QORV_THROW("File " + name + " of " + std::to_string(size) + " bytes is too large for an Fls3 member");
    }
    // One header object serves all files, so it is cleared to keep fields of the previous file
    // out.
    header.clear();
    header.set_string("Name", name);
    header.set_bytes("Mode", {'0', '0', '0', '6', '6', '6', ' ', 0});
    header.set_bytes("UID", {'0', '0', '0', '0', '0', '0', ' ', 0});
    header.set_bytes("GID", {'0', '0', '0', '0', '0', '0', ' ', 0});
    set_tar_octal(header, "Size", size);
    set_tar_octal(header, "ModTime", file->modified());
    // The tar format sums a header as if its checksum field held eight spaces.
    header.set_bytes("Checksum", std::vector<uint8_t>(8, ' '));
    header.set_bytes("LinkFlag", {'0', 0});
    header.set_string("Magic", "ustar");
    header.set_bytes("MagicVer", {'0', '0'});
    header.set_string("UserName", file->username());
    header.set_string("GroupName", file->username());
    // Comes after all other fields: a change made later would no longer fit the sum, and
    // walk_archive would refuse the member.
    set_tar_checksum(header, tar_checksum(header.buffer()));
    if (verbosity_ > 1) {
      std::cout << " [" << std::setw(8) << size << "]  " << std::left << std::setw(42) << name << std::right
                << " by " << file->username() << " (" << file->modified_text() << ")" << std::endl;
    }
    const std::vector<uint8_t>& bytes = header.buffer();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::streamoff start = out.tellp();
    file->write_to_stream(out);
    const std::streamoff written = out.tellp() - start;
    // The header with the size is already written, and a reader finds the next header by that
    // size, so the data must have exactly this length.
    if (!out || static_cast<uint64_t>(written) != size) {
      QORV_THROW("File " + name + " gave " + std::to_string(written) + " bytes instead of its size " +
                 std::to_string(size));
    }
    // Empty when the size is a multiple of the block size; the write then adds nothing.
    const std::vector<char> padding(static_cast<size_t>(padding_after(size)), 0);
    out.write(padding.data(), static_cast<std::streamsize>(padding.size()));
  }
  const std::vector<char> end(kEndOfArchiveSize, 0);
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  // Closing flushes what is still buffered, so the stream is tested afterwards; a disk that fills
  // up at the end shows only here.
  out.close();
  if (!out) QORV_THROW("Could not write " + path + ": " + file_io_last_error_text(false));
}

}  // namespace fls
}  // namespace qorv
