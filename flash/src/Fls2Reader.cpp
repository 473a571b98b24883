// Reading an FLS2 element stream into the image model.
#include "Fls2Parser.h"
#include "byte_order.h"

#include "Crypto.h"
#include "Error.h"
#include "Fls2ElementLog.h"
#include "Fls2Format.h"
#include "FlsElementType.h"
#include "FlsOptions.h"
#include "FlsPlatformTable.h"
#include "util_text.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace qorv {
namespace fls {
namespace {

constexpr char kUnit[] = "Fls2Parser";

// Some callers pass a fixed number instead of __LINE__, so the line in an error need not be a line
// of this file. Being noreturn, it lets callers go on without a return after it.
[[noreturn]] void fail(int line, const std::string& message) { throw_error(kUnit, line, message); }

// "%Y-%m-%d %H:%M:%S %z" of a file time, with the offset worked out here:
// not every C run time prints %z as a number.
std::string creation_text(int64_t seconds) {
  std::tm local {};
  // A time that cannot be converted gives an empty string, so it costs the model its date text but
  // does not stop the load.
  if (!platform::local_time(seconds, local)) return std::string();
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::string();
  const std::time_t as_time = static_cast<std::time_t>(seconds);
  const std::tm* utc_now = std::gmtime(&as_time);
  if (utc_now == nullptr) return text;
  // gmtime hands out a pointer to storage that a later call may overwrite, so the result is copied
  // at once. If it fails, the text goes back without an offset.
  const std::tm utc = *utc_now;
  // Days apart are at most one; year ends show as a large yday difference.
  int day_shift = local.tm_yday - utc.tm_yday;
  // Local January 1 against UTC December 31 gives 0 - 364 = -364, which becomes +1 because local
  // time is a day ahead. The opposite case, 364 - 0, becomes -1.
  if (day_shift > 1) day_shift = -1;
  if (day_shift < -1) day_shift = 1;
  // For local 01:30 on the day after UTC 20:00 this is 1440 + (1 - 20) * 60 + 30 = 330, printed as
  // +0530.
  const int minutes = day_shift * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  // The sign is printed on its own, so the division and the remainder must work on a positive
  // number: -210 gives 3 and 30, printed as -0330.
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::string(text) + zone;
}

// Reads count bytes at an offset of the stream; a short read throws.
std::vector<uint8_t> read_at(std::istream& in, uint64_t offset, size_t count, const char* what) {
  std::vector<uint8_t> bytes(count);
  // An earlier read that hit the end leaves failure bits set, and seekg does nothing on a failed
  // stream, so they are cleared first.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  if (!in || static_cast<size_t>(in.gcount()) != count) {
    in.clear();
    fail(__LINE__, std::string("Could not read the ") + what + " (" + std::to_string(count) + " bytes at offset " +
                       fls2_hex(offset) + ")");
  }
  return bytes;
}

// Needs at least four bytes. The callers pass four-byte results of read_at, which throws rather
// than return fewer.
uint32_t little_endian(const std::vector<uint8_t>& bytes) { return read_le32(bytes.data()); }

uint32_t big_endian(const std::vector<uint8_t>& bytes) { return read_be32(bytes.data()); }

}  // namespace

// With an empty path nothing is loaded. The verbosity is set before load so that it already
// applies to the parse, and an error in load leaves through this constructor. header_ stays on one
// structure, while body_ is switched by name for each element.
Fls2Parser::Fls2Parser(FlsMetaFile& model, const std::string& path, int verbosity)
    : model_(model), header_(fls2_header_template(), "header"), body_(fls2_template()) {
  model_.file_type = FLS_FILE_TYPE_FLS2;
  set_verbosity(verbosity);
  if (!path.empty()) load(path);
}

void Fls2Parser::set_verbosity(int verbosity) { log_.set_verbosity(verbosity); }

uint32_t Fls2Parser::structure_size(const std::string& structure) { return fls2_structure_size(structure); }

// The number -1 stands for no ID. Prefix "code", number 3, class "ab cd" and suffix "LoadMap0.bin"
// give "code_ID3_AB_CD_LoadMap0.bin"; an empty prefix and a negative number give
// "inj_AB_CD_LoadMap0.bin".
std::string Fls2Parser::element_file_name(const std::string& prefix, int64_t number, const std::string& class_name,
                                          const std::string& suffix) {
  std::string name = prefix.empty() ? std::string() : prefix + "_";
  name += number >= 0 ? "ID" + std::to_string(number) + "_" : std::string("inj_");
  std::string upper = to_upper(class_name);
  std::replace(upper.begin(), upper.end(), ' ', '_');
  return name + upper + "_" + suffix;
}

// Handlers that need a download file come through here, so data, security pack, version text and
// table of contents may arrive in different orders and still meet in one object. The size is noted
// before the lookup, and whatever the lookup appended beyond it has its name cleared.
DownloadFile& Fls2Parser::download_file_by_uid(uint32_t uid) {
  const size_t known = model_.download_files.size();
  DownloadFile& file = model_.download_file_at(uid);
  // Files made on demand stay unnamed until the table of contents names them.
  for (size_t n = known; n < model_.download_files.size(); ++n) model_.download_files[n]->name.clear();
  return file;
}

// Sets path_ and file_size_, which the later range checks rely on, before parsing starts. Errors
// from the parse are thrown again from here with only their message text kept, so a caller sees
// one kind of error whatever the parse threw.
void Fls2Parser::load(const std::string& path) {
  const platform::PathStatus status = platform::path_status(path.c_str());
  if (!status.exists) fail(350, "File " + path + " does not exist!");
  model_.path = path;
  model_.creation_date = creation_text(status.modification_time);
  // Opening at the end makes tellg return the file's size; the seek to 0 before parsing undoes
  // that position.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in.is_open()) fail(357, "Could not open " + path);
  path_ = path;
  file_size_ = static_cast<uint64_t>(static_cast<std::streamoff>(in.tellg()));
  try {
    in.seekg(0);
    parse(in);
    auto meta_json = std::make_unique<FlsEmbedFile>(path, "meta.json", 0, 0);
    // The JSON is made from the model, so this has to wait until parse has filled it and named its
    // regions. The model receives the file only once it is stored.
    meta_json->store(model_.to_json_bytes(), 0);
    model_.meta_json_file = std::move(meta_json);
  } catch (const std::exception& e) {
    fail(378, e.what());
  }
}

// Walks the stream from the first element behind the file header until parse_element reports the
// end. Regions are named last, because their names use the file name and class, which a table of
// contents may supply after the data.
void Fls2Parser::parse(std::istream& in) {
  log_.info << "  -- FLS Parser (" << path_ << ") -- " << std::endl;
  uint64_t position = find_file_header(in) + kFls2FileHeaderSize;
  while (parse_element(in, position)) {
  }
  name_regions();
  log_.detail << "Fls2Parser(" << path_ << ") Done." << std::endl;
}

// Returns the offset of the FLS2 file header and leaves that header in header_. It tries the
// offset given by an FFC header, or 0 when there is none, and if no header element is found there,
// the offset stored in a trailer near the end of the file.
uint64_t Fls2Parser::find_file_header(std::istream& in) {
  uint64_t base = 0;
  // The size test comes first because read_at throws on a short read. The magic is compared as
  // little-endian, but the offset that goes with it is big-endian.
  if (file_size_ >= 4 && little_endian(read_at(in, 0, 4, "file start")) == kFfcMagic) {
    base = big_endian(read_at(in, kFfcHeaderOffsetAt, 4, "FFC header offset"));
    log_.detail << " -> FFC Header Offset: " << base << std::endl;
  }
  in.clear();
  in.seekg(static_cast<std::streamoff>(base));
  header_.read(in);
  if (header_.get_uint32("Type") != HEADER_ELEM_TYPE) {
    // A file shorter than the trailer is read from 0 instead. The value is then not used, because
    // the limit test below turns down such a small file.
    const uint64_t trailer_at = file_size_ >= kNandBinTrailerSize ? file_size_ - kNandBinTrailerSize : 0;
    const uint32_t trailer = little_endian(read_at(in, trailer_at, 4, "NAND binary trailer"));
    // An offset this close to the end cannot hold a header and the trailer.
    const uint64_t limit = kFls2HeaderSize + kNandBinTrailerSize;
    // The size is compared with the limit first, so the unsigned subtraction cannot wrap around to
    // a huge number and let a bad offset through.
    if (file_size_ > limit && trailer < file_size_ - limit) {
      in.clear();
      in.seekg(static_cast<std::streamoff>(trailer));
      header_.read(in);
      base = trailer;
    }
    // If the trailer was turned down, header_ still holds the header read before, so this one test
    // covers both a missing trailer and a trailer pointing at something else.
    if (header_.get_uint32("Type") != HEADER_ELEM_TYPE) fail(748, "Wrong fls header type");
    log_.detail << " -> Binary with injected EBL" << std::endl;
    attach_nand_prefix(base);
  }
  // parse steps over the file header by this constant, so any other recorded size would put the
  // first element in the wrong place.
  if (header_.get_uint32("Size") != kFls2FileHeaderSize) fail(765, "Wrong fls header size");
  return base;
}

// The bytes from 0 up to the FLS2 header become a region of download file 1, so they are kept in
// the model beside the elements. Called before the first element is parsed.
void Fls2Parser::attach_nand_prefix(uint64_t fls2_offset) {
  DownloadFile& binary = download_file_by_uid(1);
  binary.name = base_name_of(path_);
  binary.memory_class = class_by_code(MEMORY_CLASS_BINARY);
  binary.regions.push_back(std::make_unique<MemoryRegion>(path_, 0, fls2_offset));
  MemoryRegion& prefix = *binary.regions.back();
  prefix.set_size(fls2_offset);
  prefix.hashes[HASH_XOR16] = xor16_text(prefix.checksum(HASH_XOR16));
}

// Reads one element and returns false when the stream is finished. position moves on by the
// element's Size before the handler runs, so how much the handler reads has no effect on where the
// next element is looked for: Size 40 at 100 leads to 140. type_, uid_ and body_size_ hold the
// current element's values for the handler.
bool Fls2Parser::parse_element(std::istream& in, uint64_t& position) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(position));
  header_.read(in);
  type_ = header_.get_uint32("Type");
  uid_ = header_.get_uint32("UID");
  const uint32_t size = header_.get_uint32("Size");
  if (type_ < END_MARKER_ELEM_TYPE || type_ > INJECTED_PDF_ELEM_TYPE) {
    fail(1418, "Unknown element type: " + std::to_string(type_));
  }
  // Tested before the size checks, so the Size of an end marker is not looked at.
  if (type_ == END_MARKER_ELEM_TYPE) {
    log_.detail << "END_MARKER_ELEM_TYPE" << std::endl << std::endl;
    return false;
  }
  // A size below the header's would never move on to the next element.
  if (size < kFls2HeaderSize) {
    fail(__LINE__, "Element length does not match element type: " + element_type_name(type_) + " (Size " +
                       fls2_hex(size) + " at offset " + fls2_hex(position) + ")");
  }
  // size is compared with the file size first so that the subtraction cannot wrap. In a file of
  // 1000 bytes, an element of 100 may start at 900 but not at 901.
  if (size > file_size_ || position > file_size_ - size) {
    fail(__LINE__, "Element " + element_type_name(type_) + " at offset " + fls2_hex(position) + " with Size " +
                       fls2_hex(size) + " reaches past the end of the file (" + fls2_hex(file_size_) + ")");
  }
  // Cannot wrap below zero, since a size smaller than the header was refused above.
  body_size_ = size - kFls2HeaderSize;
  position += size;
  switch (type_) {
    case MEMORYMAP_ELEM_TYPE: read_memory_map(in); break;
    case DOWNLOADDATA_ELEM_TYPE:
    case INDIRECT_DOWNLOADDATA_ELEM_TYPE: read_download_data(in); break;
    case HARDWARE_ELEM_TYPE: read_hardware(in); break;
    case NANDPARTITION_ELEM_TYPE: read_nand_partitions(in); break;
    case SECURITY_ELEM_TYPE: read_security_pack(in); break;
    case TOC_ELEM_TYPE: read_toc(in); break;
    case SAFE_BOOT_CODEWORD_ELEM_TYPE: read_code_word(in); break;
    case INJECTED_PSI_ELEM_TYPE:
    case INJECTED_EBL_ELEM_TYPE:
    case INJECTED_INI_ELEM_TYPE:
    case INJECTED_PDF_ELEM_TYPE: read_injected_file(in); break;
    case GENERIC_VERSION_ELEM_TYPE:
    case INJECTED_PSI_VERSION_ELEM_TYPE:
    case INJECTED_EBL_VERSION_ELEM_TYPE: read_version_text(in); break;
    case ROOT_DISK_ELEM_TYPE:
    case CUST_DISK_ELEM_TYPE:
    case USER_DISK_ELEM_TYPE: read_disk_image(in); break;
    // Takes the types within the accepted range that have no case of their own. They must have the
    // size of a tool version record, or the handler throws.
    default: read_tool_version(in); break;
  }
  // A handler that ran into the end of the file ends the stream; otherwise
  // a missing end marker shows as a failed header read.
  return !in.eof();
}

// tellg gives -1 on a failed stream. Reporting the end of the file instead makes require_in_file
// refuse any count above zero.
uint64_t Fls2Parser::position_of(std::istream& in) const {
  const std::streamoff at = static_cast<std::streamoff>(in.tellg());
  return at < 0 ? file_size_ : static_cast<uint64_t>(at);
}

// The comparison is exact and takes 64 bits, so a caller can add a 32-bit data length to a record
// size without wrapping. line is the number the error will carry.
void Fls2Parser::require_body_size(uint64_t expected, int line) const {
  if (body_size_ != expected) fail(line, "Element length does not match element type: " + element_type_name(type_));
}

// Guards data whose length has not been matched against the element's size. The position is tested
// first so the subtraction cannot wrap: at 990 of 1000 bytes, a count of 10 passes and 11 throws.
void Fls2Parser::require_in_file(std::istream& in, uint64_t count, const char* what) const {
  const uint64_t at = position_of(in);
  if (at > file_size_ || count > file_size_ - at) {
    fail(__LINE__, std::string(what) + " of " + element_type_name(type_) + " at offset " + fls2_hex(at) + " (" +
                       fls2_hex(count) + " bytes) reaches past the end of the file (" + fls2_hex(file_size_) + ")");
  }
}

// The record is checked and logged but not put into the model, so nothing of it reaches a later
// save.
void Fls2Parser::read_tool_version(std::istream& in) {
  require_body_size(structure_size("tool_version"), 805);
  body_.read(in, "tool_version");
  log_tool_version(log_.detail, type_, uid_, body_);
}

void Fls2Parser::read_memory_map(std::istream& in) {
  require_body_size(structure_size("memory_map"), 863);
  body_.read(in, "memory_map");
  model_.flash_start_address = body_.get_uint32("FlashStartAddr");
  model_.sw_version_string_location = body_.get_uint32("SwVersionStringLocation");
  for (int i = 0; i < static_cast<int>(kFls2MemoryMapEntries); ++i) {
    const StructParser& entry = body_.child("Entry", i);
    const std::string tag = entry.get_string("FormatSpecify");
    const uint32_t length = entry.get_uint32("Length");
    // Entries without a length or a tag count as unused. Later ones close up, so an area's index
    // in the model can be lower than its entry's index in the record.
    if (length == 0 || tag.empty()) continue;
    auto area = std::make_unique<MemoryArea>(entry.get_uint32("Class"));
    area->start = entry.get_uint32("Start");
    area->length = length;
    area->tag = tag;
    options_from_flags(entry.get_uint32("Flags"), area->options);
    model_.memory_map.push_back(std::move(area));
  }
  if (log_.detail.stream() != nullptr) log_memory_map(log_.detail, uid_, body_);
}

// DataLength sits inside the record, so the record is read before the size can be checked. Once it
// matches, the data lies within the element, which parse_element has already held to the file's
// size.
void Fls2Parser::read_download_data(std::istream& in) {
  body_.read(in, "download_data");
  const uint32_t length = body_.get_uint32("DataLength");
  require_body_size(structure_size("download_data") + uint64_t {length}, type_ == DOWNLOADDATA_ELEM_TYPE ? 980 : 1140);
  DownloadFile& file = download_file_by_uid(uid_);
  // LoadMapIndex picks the same region that read_security_pack reaches through its load map index,
  // so data and load map join whichever comes first.
  MemoryRegion& region = file.region_at(body_.get_uint32("LoadMapIndex"), path_);
  // The data starts right behind the record, whatever DataOffset says.
  MemoryRegion range(path_, position_of(in), length);
  range.set_size(length);
  // range ends with this method, so the pointer is good for this call only.
  region.setup(&range);
  // Taken from the record rather than worked out from the data; a later save writes this recorded
  // value back.
  region.hashes[HASH_XOR16] = xor16_text(body_.get_uint32("CRC"));
  log_download_data(log_.detail, type_, uid_, body_);
}

void Fls2Parser::read_hardware(std::istream& in) {
  require_body_size(structure_size("hardware"), 820);
  body_.read(in, "hardware");
  model_.chip_name = platform_name(static_cast<int32_t>(body_.get_uint32("Platform")));
  // No chip version is taken from the record, so the model gets this fixed text.
  model_.chip_version = "Not Specified";
  model_.technology = body_.get_uint32("FlashTechnology");
  model_.system_size = body_.get_uint32("SystemSize");
  model_.boot_speed = body_.get_uint32("BootSpeed");
  if (log_.detail.stream() != nullptr) log_hardware(log_.detail, uid_, body_);
}

void Fls2Parser::read_nand_partitions(std::istream& in) {
  require_body_size(structure_size("nand_partition_data"), 1187);
  body_.read(in, "nand_partition_data");
  model_.partition_marker = body_.get_uint32("PartitionMarker");
  for (int i = 0; i < static_cast<int>(kFls2Partitions); ++i) {
    const StructParser& entry = body_.child("Partition", i);
    auto partition = std::make_unique<Partition>();
    partition->id = entry.get_uint32("ID");
    partition->image_type = entry.get_uint32("ImageType");
    partition->start_block = entry.get_uint32("StartBlock");
    partition->end_block = entry.get_uint32("EndBlock");
    partition->max_blocks_in_sub_partition = entry.get_uint32("MaxBlocksInSubPartition");
    partition->start_reservoir_block = entry.get_uint32("StartReservoirBlock");
    partition->end_reservoir_block = entry.get_uint32("EndReservoirBlock");
    partition->options = entry.get_uint32("Options");
    partition->reserved = entry.get_uint32("Reserved");
    // An entry with all nine fields zero is unused. The load address is not part of the test,
    // since it comes from a separate array. With entries 0 and 2 filled, the model holds them as 0
    // and 1.
    const bool any = partition->id != 0 || partition->image_type != 0 || partition->start_block != 0 ||
                     partition->end_block != 0 || partition->max_blocks_in_sub_partition != 0 ||
                     partition->start_reservoir_block != 0 || partition->end_reservoir_block != 0 ||
                     partition->options != 0 || partition->reserved != 0;
    if (!any) continue;
    // LoadAddr is indexed by the entry's place in the record, not by its place in the model, which
    // may be lower after skipped entries.
    partition->load_address = body_.get_uint32("LoadAddr", i);
    model_.partitions.push_back(std::move(partition));
  }
  if (log_.detail.stream() != nullptr) log_nand_partitions(log_.detail, uid_, body_);
}

void Fls2Parser::read_security_pack(std::istream& in) {
  require_body_size(structure_size("sec_pack"), 1021);
  body_.read(in, "sec_pack");
  DownloadFile& file = download_file_by_uid(uid_);
  const MemoryClassInfo& memory_class = class_by_code(body_.get_uint32("Type"));
  file.memory_class = memory_class;
  file.sec_pack.memory_class = memory_class;
  // file.name is still empty if the table of contents has not been read yet; the name then starts
  // with the ID.
  file.sec_pack.set_name(element_file_name(file.name, uid_, memory_class.name, "SecureBlock.bin"));
  // The whole record is kept as raw bytes beside the fields taken from it, so that a save can
  // write the pack back without rebuilding it.
  file.sec_pack.store(body_.buffer(), kFls2SecPackSize);
  file.sec_pack.hashes[HASH_XOR16] = xor16_text(file.sec_pack.checksum(HASH_XOR16) & 0xFFFF);

  const bool alternate = body_.get_uint8("UseAlternatePartition") == 1;
  const uint32_t partition_id = body_.get_uint32("PartitionId");
  // j is both the load map slot and the region index. A slot with no total length is skipped
  // without creating a region.
  for (uint32_t j = 0; j < kMaxLoadMapEntries; ++j) {
    const StructParser& entry = body_.child("LoadMap", static_cast<int>(j));
    const uint32_t start = entry.get_uint32("StartAddr");
    const uint32_t total = entry.get_uint32("TotalLength");
    const uint32_t flags = entry.get_uint32("ImageFlags");
    if (total == 0) continue;
    MemoryRegion& region = file.region_at(j, path_);
    options_from_flags(flags, region.options);
    // The region gets the used length, while its area is held to the total length reserved in the
    // load map.
    region.set_size(entry.get_uint32("UsedLength"));
    const int32_t class_code = static_cast<int32_t>(file.memory_class.code);
    // The partition lookup counts load maps from one, so slot 0 asks for 1. The exact lookup goes
    // by start, length, flags and class instead.
    MemoryArea* area = alternate ? model_.find_area_by_partition(partition_id, j + 1, file.memory_class.code)
                                 : model_.find_area_exact(start, total, flags, class_code, false);
    if (area != nullptr) {
      region.set_area(area);
      // The partition lookup is not given a start or length, so the area it finds has to be
      // checked against the load map.
      if (area->start != start) fail(1124, "MemoryArea::StartAddr != LoadMap::StartAddr");
      if (area->length != total) fail(1127, "MemoryArea::TotalLength != LoadMap::TotalLength");
      continue;
    }
    auto unused = std::make_unique<MemoryArea>(MEMORY_CLASS_NOT_USED);
    unused->start = start;
    unused->length = total;
    // The region keeps a plain pointer and memory_map owns the area. Moving the unique_ptr does
    // not move the area, so the pointer stays good, but only as long as memory_map keeps that
    // entry.
    region.set_area(unused.get());
    model_.memory_map.push_back(std::move(unused));
  }
  if (log_.detail.stream() != nullptr) log_security_pack(log_.detail, uid_, body_);
}

void Fls2Parser::read_toc(std::istream& in) {
  body_.read(in, "toc");
  const uint64_t entries = body_.get_uint32("NoOfEntries");
  // In 64 bits, so a huge count cannot wrap onto the element's size.
  require_body_size(structure_size("toc") + entries * structure_size("toc_entry"), 944);
  log_toc(log_.detail, uid_, body_);
  // A copy, so that body_ keeps the table's own record while the entries are read one after
  // another right behind it.
  StructParser entry(body_);
  for (uint64_t i = 0; i < entries; ++i) {
    entry.read(in, "toc_entry");
    DownloadFile& file = download_file_by_uid(entry.get_uint32("UID"));
    file.name = base_name_of(entry.get_string("FileName"));
    // Replaces a class that an earlier security pack may have set for the same file.
    file.memory_class = class_by_code(entry.get_uint32("MemoryClass"));
    log_toc_entry(log_.detail, static_cast<uint32_t>(i), entry);
  }
}

void Fls2Parser::read_code_word(std::istream& in) {
  require_body_size(structure_size("codeword"), 1259);
  body_.read(in, "codeword");
  log_code_word(log_.detail, uid_, body_);
}

void Fls2Parser::read_injected_file(std::istream& in) {
  body_.read(in, "injection_data");
  const uint32_t length = body_.get_uint32("DataLength");
  // A mismatch does no harm to the walk, because the next position was already taken from the
  // element's Size.
  if (structure_size("injection_data") + uint64_t {length} != body_size_) {
    std::cerr << " WARNING> Element length does not match DataLength of " << element_type_name(type_) << std::endl;
  }
  // The element's own size is only warned about; the data must still be there.
  require_in_file(in, length, "Data");
  // These defaults serve INJECTED_INI_ELEM_TYPE. The writer picks the element type from the
  // extension and from "PSI" or "EBL" in the name, so a change to these names has to be matched
  // there.
  uint32_t class_code = MEMORY_CLASS_BINARY;
  std::string name = "inj_archive.zip";
  if (type_ == INJECTED_PSI_ELEM_TYPE || type_ == INJECTED_EBL_ELEM_TYPE) {
    class_code = type_ == INJECTED_PSI_ELEM_TYPE ? MEMORY_CLASS_PSI : MEMORY_CLASS_EBL;
    name = "inj_" + class_by_code(class_code).name + ".bin";
  } else if (type_ == INJECTED_PDF_ELEM_TYPE) {
    class_code = MEMORY_CLASS_TEXT;
    name = "inj_archive.xml";
  }
  auto file = std::make_unique<EmbeddedFile>(path_, name, position_of(in), length);
  file->set_size(length);
  file->memory_class = class_by_code(class_code);
  file->hashes[HASH_XOR16] = xor16_text(body_.get_uint32("CRC_16"));
  const bool boot = type_ == INJECTED_PSI_ELEM_TYPE || type_ == INJECTED_EBL_ELEM_TYPE;
  (boot ? model_.boot_files : model_.meta_files).push_back(std::move(file));
  log_injected_file(log_.detail, type_, uid_, body_);
}

void Fls2Parser::read_version_text(std::istream& in) {
  body_.read(in, "version_data");
  const uint32_t length = body_.get_uint32("DataLength");
  require_body_size(structure_size("version_data") + uint64_t {length}, 1333);
  const DownloadFile& owner = download_file_by_uid(uid_);
  // Noted now because read_at below moves the stream.
  const uint64_t data_at = position_of(in);
  // Named after its download file, so that texts of several files stay apart.
  std::string name = element_file_name(owner.name, uid_, owner.memory_class.name, "inj_version.txt");
  MemoryClassInfo memory_class = owner.memory_class;
  if (type_ != GENERIC_VERSION_ELEM_TYPE) {
    memory_class = class_by_code(type_ == INJECTED_PSI_VERSION_ELEM_TYPE ? MEMORY_CLASS_PSI : MEMORY_CLASS_EBL);
    name = "inj_" + memory_class.name + "_ver.txt";
  }
  // The text ends at the first NUL among its last four bytes; shorter texts
  // are searched within their own bytes only.
  uint64_t size = length;
  const size_t tail = std::min<uint32_t>(length, 4);
  const std::vector<uint8_t> last = read_at(in, data_at + length - tail, tail, "version text");
  const auto nul = std::find(last.begin(), last.end(), uint8_t {0});
  // With a length of 10 the last four bytes start at 6; if they are one letter and three NULs, the
  // size is 10 - 4 + 1 = 7. An empty text reads nothing and stays at 0.
  if (nul != last.end()) size = length - tail + static_cast<uint64_t>(nul - last.begin());
  auto file = std::make_unique<EmbeddedFile>(path_, name, data_at, size);
  file->set_size(size);
  file->memory_class = memory_class;
  model_.meta_files.push_back(std::move(file));
  log_version_data(log_.detail, type_, uid_, body_);
}

// Each disk image becomes a new download file at the end of the list; the element's UID is only
// logged. The limit is tested before anything is added.
void Fls2Parser::read_disk_image(std::istream& in) {
  body_.read(in, "version_data");
  const uint32_t length = body_.get_uint32("DataLength");
  require_body_size(structure_size("version_data") + uint64_t {length}, 1386);
  if (model_.download_files.size() >= kMaxDownloadFiles) {
    fail(__LINE__, "Disk image at offset " + fls2_hex(position_of(in)) + " is beyond the maximum of " +
                       std::to_string(kMaxDownloadFiles) + " download files");
  }
  const uint64_t data_at = position_of(in);
  auto file = std::make_unique<DownloadFile>(path_, 0, 0);
  // Adds the element type's distance from ROOT_DISK_ELEM_TYPE to the root disk class, so the disk
  // element types and disk memory classes must keep the same order and spacing.
  file->memory_class = class_by_code(MEMORY_CLASS_ROOT_DISK + (type_ - ROOT_DISK_ELEM_TYPE));
  // The disk's area describes where its data lies; the memory map leaves it out.
  auto area = std::make_unique<MemoryArea>(MEMORY_CLASS_NOT_USED);
  area->start = data_at;
  area->length = length;
  file->regions.push_back(std::make_unique<MemoryRegion>(path_, data_at, length));
  file->regions.back()->set_size(length);
  // The region holds a plain pointer, and unmapped_areas takes ownership just below, so that list
  // must keep the area while the region uses it.
  file->regions.back()->set_area(area.get());
  model_.unmapped_areas.push_back(std::move(area));
  model_.download_files.push_back(std::move(file));
  log_version_data(log_.detail, type_, uid_, body_);
}

// Names only regions that have none yet. The file's index serves as its ID: region 0 of the third
// file, named "code" with class "ab", becomes "code_ID2_AB_LoadMap0.bin".
void Fls2Parser::name_regions() {
  log_.detail << "Fixing the MemoryRegion Naming..." << std::endl;
  for (size_t n = 0; n < model_.download_files.size(); ++n) {
    DownloadFile& file = *model_.download_files[n];
    for (size_t j = 0; j < file.regions.size(); ++j) {
      MemoryRegion& region = *file.regions[j];
      if (!region.name().empty()) continue;
      region.set_name(element_file_name(file.name, static_cast<int64_t>(n), file.memory_class.name,
                                        "LoadMap" + std::to_string(j) + ".bin"));
    }
  }
}

}  // namespace fls
}  // namespace qorv
