// Writing the image model as a plain FLS2 element stream.
#include "Fls2Parser.h"

#include "Crypto.h"
#include "Error.h"
#include "FileIO.h"
#include "Fls2Format.h"
#include "FlsElementType.h"
#include "FlsOptions.h"
#include "FlsPlatformTable.h"
#include "util_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace qorv {
namespace fls {
namespace {

// The same unit name as in the reader, so errors from loading and saving are reported alike.
constexpr char kUnit[] = "Fls2Parser";

[[noreturn]] void fail(int line, const std::string& message) { throw_error(kUnit, line, message); }

// Tool-chain version records written into every file: type and Required.
constexpr struct {
  uint32_t type;
  uint32_t required;
} kToolVersions[] = {
    {PRODUCER_STEP_3_ELEM_TYPE, 0x20003}, {PRODUCER_STEP_4_ELEM_TYPE, 0x20004},
    {PRODUCER_STEP_5_ELEM_TYPE, 0x2000C}, {PRODUCER_STEP_6_ELEM_TYPE, 0x20000},
    {PRODUCER_STEP_7_ELEM_TYPE, 0x20000}, {PRODUCER_STEP_8_ELEM_TYPE, 0x20000},
    {PRODUCER_STEP_9_ELEM_TYPE, 0x40000}, {PRODUCER_STEP_10_ELEM_TYPE, 0x10000},
    {PRODUCER_STEP_30_ELEM, 0x20000},
};
// Goes into each tool version record, while Required differs from type to type.
constexpr uint32_t kToolVersionUsed = 0x30000;

// Returns what follows the last dot, without the dot: "a.b.zip" gives "zip". A name without a dot
// gives an empty string.
std::string extension_of(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A name beside the target, so that the final rename stays on one volume.
std::string temporary_beside(const std::string& target) {
  std::random_device random;
  char suffix[32];
  // A random value of 0x1f turns "image.fls" into "image.fls.0000001f.tmp". The suffix takes 13
  // characters and a NUL, well within the buffer.
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
  return target + suffix;
}

// The stream, checked after every write: a full disk or a failed device
// fails the save where it happens.
class ElementSink {
 public:
  ElementSink(std::ostream& out, const std::string& path) : out_(out), path_(path) {}

  uint64_t position() {
    const std::streamoff at = static_cast<std::streamoff>(out_.tellp());
    // tellp gives -1 on a failed stream, which would turn into a huge offset if it were converted
    // unchecked.
    if (at < 0) fail(__LINE__, "Could not read the write position of " + path_);
    return static_cast<uint64_t>(at);
  }
  void bytes(const std::vector<uint8_t>& data) {
    out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    check();
  }
  // The element's header, already written, announces file.size() bytes. Fewer or more would put
  // the elements behind it out of step for a reader, so the bytes really written are counted from
  // the stream position and a difference throws.
  void file(GenericFile& file) {
    const uint64_t before = position();
    file.write_to_stream(out_);
    check();
    if (position() - before != file.size()) {
      fail(__LINE__, "Wrote " + std::to_string(position() - before) + " of " + std::to_string(file.size()) +
                         " bytes of " + file.name() + " to " + path_);
    }
  }
  void check() {
    if (!out_) fail(__LINE__, "Failed writing to " + path_);
  }

 private:
  std::ostream& out_;
  // A reference, so the path given to the constructor must outlive the sink.
  const std::string& path_;
};

// Adds the header to the given length in 64 bits and throws if the sum does not fit the 32-bit
// Size field. Callers can then narrow the data length without losing bits.
uint32_t element_size(uint64_t body_and_data, const std::string& what) {
  const uint64_t size = kFls2HeaderSize + body_and_data;
  if (size > UINT32_MAX) fail(__LINE__, what + " is too large for an FLS2 element (" + std::to_string(size) + " bytes)");
  return static_cast<uint32_t>(size);
}

// Writes the model to a stream in one pass. header_ and body_ are reused from element to element:
// select switches the body's structure, but a header field keeps its value until it is set again.
// The UID from write_file_header thus stays in force until write_download_file sets its own.
// Records are sent through the sink or followed by its check, so a failed write throws.
class Fls2Writer {
 public:
  Fls2Writer(FlsMetaFile& model, std::ostream& out, const std::string& path, int verbosity)
      : model_(model), sink_(out, path), out_(out), path_(path),
        header_(fls2_header_template(), "header"), body_(fls2_template()) {
    log_.set_verbosity(verbosity);
  }

  // The calls run in stream order, since offsets are taken from the current write position.
  // Metadata and boot files go out before the download files, and the end marker must come last
  // because the reader stops there.
  void write() {
    write_file_header();
    write_tool_versions();
    write_hardware();
    write_memory_map();
    write_partitions();
    write_toc();
    for (const auto& file : model_.meta_files) write_injected(*file);
    for (const auto& file : model_.boot_files) write_injected(*file);
    for (size_t n = 0; n < model_.download_files.size(); ++n) write_download_file(static_cast<uint32_t>(n));
    body_.select("codeword");
    header_.set_uint32("Type", SAFE_BOOT_CODEWORD_ELEM_TYPE);
    Fls2Parser::write_element(out_, header_, body_);
    sink_.check();
    header_.set_uint32("Type", END_MARKER_ELEM_TYPE);
    // An end marker has no body, so its Size is set by hand; write_element would add the size of
    // the structure still selected in body_.
    header_.set_uint32("Size", kFls2HeaderSize);
    sink_.bytes(header_.buffer());
  }

 private:
  void element(uint32_t type) {
    header_.set_uint32("Type", type);
    Fls2Parser::write_element(out_, header_, body_);
    sink_.check();
  }

  void write_file_header() {
    body_.select("body");
    // path_ is the name asked for, not the temporary one being written, whose extension is tmp.
    // The comparison is exact, lower case included.
    body_.set_uint32("FileType", extension_of(path_) == "prg" ? kFls2FileTypePrg : kFls2FileTypeOther);
    body_.set_uint32("Marker", kFls2Marker);
    header_.set_uint32("UID", 0);
    element(HEADER_ELEM_TYPE);
  }

  void write_tool_versions() {
    for (const auto& version : kToolVersions) {
      body_.select("tool_version");
      body_.set_uint32("Required", version.required);
      body_.set_uint32("Used", kToolVersionUsed);
      element(version.type);
    }
  }

  void write_hardware() {
    body_.select("hardware");
    // The model holds the platform as a name, so it is turned back into the number that the reader
    // had looked up.
    body_.set_uint32("Platform", static_cast<uint32_t>(platform_id(model_.chip_name)));
    body_.set_uint32("FlashTechnology", model_.technology);
    body_.set_uint32("SystemSize", static_cast<uint32_t>(model_.system_size));
    body_.set_uint32("BootSpeed", model_.boot_speed);
    element(HARDWARE_ELEM_TYPE);
  }

  void write_memory_map() {
    body_.select("memory_map");
    body_.set_uint32("FlashStartAddr", static_cast<uint32_t>(model_.flash_start_address));
    // The model keeps it from the file read; dropping it would lose it.
    body_.set_uint32("SwVersionStringLocation", model_.sw_version_string_location);
    for (size_t i = 0; i < model_.memory_map.size(); ++i) {
      MemoryArea& area = *model_.memory_map[i];
      StructParser& entry = body_.child("Entry", static_cast<int>(i));
      entry.set_uint32("Start", static_cast<uint32_t>(area.start));
      entry.set_uint32("Length", static_cast<uint32_t>(area.length));
      entry.set_uint32("Class", area.memory_class.code);
      entry.set_uint32("Flags", static_cast<uint32_t>(flags_of(area.options)));
      const uint32_t room = body_.child("Entry", 0).size_of("FormatSpecify");
      // One byte of the field is kept for the closing NUL: in a field of 16 bytes a tag of 15
      // characters fits and one of 16 is cut to 15. area refers to the model's own object, so the
      // cut changes the model as well.
      if (area.tag.size() >= room) {
        area.tag.resize(room - 1);
        log_.info << " Warning> Cutting string to '" << area.tag << "'" << std::endl;
      }
      entry.set_string("FormatSpecify", area.tag);
    }
    // Slots beyond the model's areas get a start address of all ones.
    for (size_t i = model_.memory_map.size(); i < kFls2MemoryMapEntries; ++i) {
      body_.child("Entry", static_cast<int>(i)).set_uint32("Start", 0xFFFFFFFF);
    }
    element(MEMORYMAP_ELEM_TYPE);
  }

  void write_partitions() {
    // Without partitions the element is left out, not written empty.
    if (model_.partitions.empty()) return;
    body_.select("nand_partition_data");
    body_.set_uint32("PartitionMarker", static_cast<uint32_t>(model_.partition_marker));
    for (size_t j = 0; j < model_.partitions.size(); ++j) {
      const Partition& partition = *model_.partitions[j];
      const int index = static_cast<int>(j);
      // The load address goes into an array beside the partition entries, so both must use the
      // same index for the reader to pair them again.
      body_.set_uint32("LoadAddr", static_cast<uint32_t>(partition.load_address), index);
      StructParser& entry = body_.child("Partition", index);
      entry.set_uint32("ID", partition.id);
      entry.set_uint32("ImageType", static_cast<uint32_t>(partition.image_type));
      entry.set_uint32("StartBlock", static_cast<uint32_t>(partition.start_block));
      entry.set_uint32("EndBlock", static_cast<uint32_t>(partition.end_block));
      entry.set_uint32("MaxBlocksInSubPartition", static_cast<uint32_t>(partition.max_blocks_in_sub_partition));
      entry.set_uint32("StartReservoirBlock", static_cast<uint32_t>(partition.start_reservoir_block));
      entry.set_uint32("EndReservoirBlock", static_cast<uint32_t>(partition.end_reservoir_block));
      entry.set_uint32("Options", static_cast<uint32_t>(partition.options));
      entry.set_uint32("Reserved", partition.reserved);
    }
    element(NANDPARTITION_ELEM_TYPE);
  }

  // Written by hand instead of through element(), because Size must also cover the entries that
  // follow the record. Without download files there is no table.
  void write_toc() {
    const size_t count = model_.download_files.size();
    if (count == 0) return;
    const uint32_t toc_size = Fls2Parser::structure_size("toc");
    const uint32_t entry_size = Fls2Parser::structure_size("toc_entry");
    body_.select("toc");
    body_.set_uint32("NoOfEntries", static_cast<uint32_t>(count));
    // The position is read before the header is written, so the header and the record are added to
    // reach the first entry.
    body_.set_uint32("DataOffset", static_cast<uint32_t>(sink_.position() + kFls2HeaderSize + toc_size));
    header_.set_uint32("Type", TOC_ELEM_TYPE);
    header_.set_uint32("Size", element_size(toc_size + uint64_t {entry_size} * count, "The table of contents"));
    sink_.bytes(header_.buffer());
    sink_.bytes(body_.buffer());
    for (size_t j = 0; j < count; ++j) {
      const DownloadFile& file = *model_.download_files[j];
      // Switches body_ away from the table's record, which therefore has to be written before this
      // loop.
      body_.select("toc_entry");
      // The file's index is its UID, the same number write_download_file puts into the element
      // headers, which ties the entry to its data.
      body_.set_uint32("UID", static_cast<uint32_t>(j));
      body_.set_uint32("MemoryClass", file.memory_class.code);
      body_.set_string("FileName", file.name);
      sink_.bytes(body_.buffer());
    }
  }

  // The element type an injected file goes back as, by its extension and name.
  static uint32_t injected_type(const EmbeddedFile& file, const std::string& extension) {
    const std::string name = file.name();
    if (extension == "txt") {
      // Tested before "PSI" and "EBL", because the reader puts the class name into these names
      // too: "code_ID1_PSI_inj_version.txt" must still go back as a generic version.
      if (contains(name, "inj_version.txt")) return GENERIC_VERSION_ELEM_TYPE;
      if (contains(name, "PSI")) return INJECTED_PSI_VERSION_ELEM_TYPE;
      if (contains(name, "EBL")) return INJECTED_EBL_VERSION_ELEM_TYPE;
      // A name that matches no rule throws, so the save fails rather than write the file under a
      // guessed type.
      fail(587, "Could not determine meta_file type of " + name);
    }
    if (extension == "zip") return INJECTED_INI_ELEM_TYPE;
    // The reader makes "inj_archive.xml" of this type; it goes back the same way.
    if (extension == "xml") return INJECTED_PDF_ELEM_TYPE;
    if (extension == "bin") {
      if (contains(name, "PSI")) return INJECTED_PSI_ELEM_TYPE;
      if (contains(name, "EBL")) return INJECTED_EBL_ELEM_TYPE;
      fail(609, "Could not determine meta_file type of " + name);
    }
    fail(615, "Could not determine meta_file type[" + extension + "] of " + name);
  }

  // Writes header, record and data of one embedded file. Version texts and other files use
  // different records, and the choice is made first because the record's size goes into the
  // header.
  void write_injected(EmbeddedFile& file) {
    const std::string extension = extension_of(file.name());
    log_.info << "  Adding file: " << file.name() << " (" << extension << ")" << std::endl;
    const uint32_t type = injected_type(file, extension);
    // A range test, so the version element types must stay together, with the generic one lowest
    // and the EBL one highest.
    const bool version = type >= GENERIC_VERSION_ELEM_TYPE && type <= INJECTED_EBL_VERSION_ELEM_TYPE;
    body_.select(version ? "version_data" : "injection_data");
    const uint64_t length = file.size();
    header_.set_uint32("Type", type);
    header_.set_uint32("Size", element_size(body_.size() + length, file.name()));
    // Taken before the header goes out, since DataOffset below is counted from the header's start.
    const uint64_t header_at = sink_.position();
    sink_.bytes(header_.buffer());
    body_.set_uint32("DataLength", static_cast<uint32_t>(length));
    body_.set_uint32("DataOffset", static_cast<uint32_t>(header_at + kFls2HeaderSize + body_.size()));
    if (!version) {
      const auto hash = file.hashes.find(HASH_XOR16);
      // Without a recorded hash the field becomes 0; it is not worked out from the data as it is
      // for regions.
      body_.set_uint32("CRC_16", hash == file.hashes.end() ? 0 : text_to_number(hash->second));
    }
    sink_.bytes(body_.buffer());
    sink_.file(file);
  }

  // Writes one data element for each region that has bytes, then the security pack if there is
  // one. The UID set here covers all of them, so a reader brings them together in one download
  // file.
  void write_download_file(uint32_t index) {
    DownloadFile& file = *model_.download_files[index];
    log_.info << "  Adding DownloadFile: " << file.name << std::endl;
    body_.select("download_data");
    header_.set_uint32("UID", index);
    for (size_t j = 0; j < file.regions.size(); ++j) {
      MemoryRegion& region = *file.regions[j];
      // An empty region gets no element, yet the others keep their index: with regions 0 and 2
      // filled, LoadMapIndex is 0 and then 2. That keeps them in line with the load map in the
      // security pack.
      if (region.size() == 0) continue;
      header_.set_uint32("Type", DOWNLOADDATA_ELEM_TYPE);
      header_.set_uint32("Size", element_size(body_.size() + region.size(), region.name()));
      const uint64_t header_at = sink_.position();
      sink_.bytes(header_.buffer());
      // The format gives the data's xor16; a region made in memory has none
      // recorded yet, so it is taken from the data.
      const auto hash = region.hashes.find(HASH_XOR16);
      const uint64_t crc = hash != region.hashes.end() ? text_to_number(hash->second) : region.checksum(HASH_XOR16);
      body_.set_uint32("LoadMapIndex", static_cast<uint32_t>(j));
      body_.set_uint32("CRC", static_cast<uint32_t>(crc));
      body_.set_uint32("DataLength", static_cast<uint32_t>(region.size()));
      body_.set_uint32("DataOffset", static_cast<uint32_t>(header_at + kFls2HeaderSize + body_.size()));
      sink_.bytes(body_.buffer());
      sink_.file(region);
    }
    // Without its 2048 bytes the element would announce data it does not
    // carry: an empty sec pack is left out, any other size refused.
    if (file.sec_pack.size() == 0) return;
    if (file.sec_pack.size() != kFls2SecPackSize) {
      fail(__LINE__, "Security pack " + file.sec_pack.name() + " holds " + std::to_string(file.sec_pack.size()) +
                         " bytes, not " + std::to_string(kFls2SecPackSize));
    }
    header_.set_uint32("Type", SECURITY_ELEM_TYPE);
    // The pack's stored bytes are the whole element body, so no structure is selected for it and
    // Size is the header plus the fixed pack size.
    header_.set_uint32("Size", kFls2HeaderSize + kFls2SecPackSize);
    sink_.bytes(header_.buffer());
    log_.info << "  Adding SecPack: " << file.sec_pack.name() << std::endl;
    sink_.file(file.sec_pack);
  }

  FlsMetaFile& model_;
  ElementSink sink_;
  std::ostream& out_;
  // The caller's path has to outlive the writer, as it is held by reference here and in the sink.
  const std::string& path_;
  StructParser header_;
  StructParser body_;
  LogChannels log_;
};

}  // namespace

// Sets Size from the two structures alone, so it suits only elements with no data behind the
// record. It does not look at the stream's state; Fls2Writer checks that after each call.
void Fls2Parser::write_element(std::ostream& out, StructParser& header, StructParser& body) {
  header.set_uint32("Size", header.size() + body.size());
  const std::vector<uint8_t>& head = header.buffer();
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const std::vector<uint8_t>& bytes = body.buffer();
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// On success the finished file replaces the target by a rename; on failure the temporary file is
// removed and the error passed on, so the target is not touched before the stream is complete.
void Fls2Parser::save(FlsMetaFile& model, const std::string& path, int verbosity) {
  // The model's regions may be read from the very file being replaced, so
  // the stream goes to a file beside it and takes its name only when whole.
  const std::string temporary = temporary_beside(path);
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  // Outside the try block, since there is no open temporary file to clean up at this point.
  if (!out.is_open()) fail(428, "Could not open " + path + ": " + file_io_last_error_text(false));
  try {
    Fls2Writer(model, out, path, verbosity).write();
    // Closing flushes what is still buffered, so a full disk may show only here. The state is
    // therefore tested after the close and before the rename.
    out.close();
    if (out.fail()) fail(__LINE__, "Failed writing to " + path);
    std::error_code error;
    // The form with an error code does not throw for a failed rename, so the message can name the
    // target.
    std::filesystem::rename(temporary, path, error);
    if (error) fail(__LINE__, "Could not replace " + path + ": " + error.message());
  } catch (...) {
    // Closed before removal because some platforms refuse to delete a file that is still open.
    if (out.is_open()) out.close();
    file_io_remove(temporary);
    throw;
  }
}

}  // namespace fls
}  // namespace qorv
