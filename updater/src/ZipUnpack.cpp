/*
 * Unpacks ZIP entries through minizip, keeping the reading state in a handle that the caller opens
 * and must close. Describing an entry moves minizip's cursor to it and reads its directory record;
 * unpacking does the same, then opens the entry and streams its data to disk in pieces. At most
 * one entry is open at a time, and moving the cursor closes it first. Public calls pass their
 * result through one process-wide value, so calls on different handles overwrite each other's last
 * result.
 */
#include "ZipUnpack.h"

#include <minizip/unzip.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "ZipEntryName.h"
#include "ZipEntryStamp.h"
#include "ZipStreamIo.h"
#include "platform/file_stamp.h"

struct ZipHandle {
  // Stays null for a ZIP file without entries; the entry count is then 0.
  unzFile zip = nullptr;
  int open_index = -1;       // entry open for reading
  int described_index = -1;  // entry last described
  // Negative means unknown, which forces the next move to start from the first entry.
  int position = -1;         // minizip's current entry
  uint64_t entry_count = 0;
  // No value means no password was given, which differs from an empty one.
  std::optional<std::string> password;
  std::unique_ptr<char[]> buffer;  // kZipPieceSize bytes, made on first use
  std::filesystem::path base_folder;
};

namespace {

// Atomic, so threads can store and read it at once; which thread's result it holds is not
// recorded.
std::atomic<uint32_t> g_last_result{kZipOk};

uint32_t Report(uint32_t result) {
  g_last_result = result;
  return result;
}

// What one entry's directory record says.
struct EntryRecord {
  ZipEntryInfo info;
  bool encrypted = false;
  // Kept in full width for the size check, since the public info holds only the low 32 bits.
  uint64_t uncompressed_size = 0;
};

void CloseOpenEntry(ZipHandle& handle) {
  if (handle.open_index >= 0) {
    // The close result is dropped: this path abandons an entry, while a complete read checks it in
    // CopyEntry.
    unzCloseCurrentFile(handle.zip);
    handle.open_index = -1;
  }
}

// Moves minizip to entry index, from the first entry when going backwards.
uint32_t MoveTo(ZipHandle& handle, int index) {
  CloseOpenEntry(handle);
  // minizip steps forward only here: from 5 to 7 takes two steps, from 5 to 3 a restart and three
  // steps. Walking entries in ascending order therefore avoids repeated passes.
  if (handle.position < 0 || index < handle.position) {
    if (unzGoToFirstFile(handle.zip) != UNZ_OK) {
      handle.position = -1;
      return kZipDamagedRecord;
    }
    handle.position = 0;
  }
  while (handle.position < index) {
    if (unzGoToNextFile(handle.zip) != UNZ_OK) {
      // After a failed step the cursor can no longer be relied on, so the next call starts over.
      handle.position = -1;
      return kZipDamagedRecord;
    }
    ++handle.position;
  }
  return kZipOk;
}

uint32_t Describe(ZipHandle& handle, int index, EntryRecord& record) {
  // The sign is tested before the cast, which would turn -1 into a huge number. With no entries
  // every index fails here, so a null minizip file is never reached.
  if (index < 0 || static_cast<uint64_t>(index) >= handle.entry_count) return kZipBadArgument;
  const uint32_t moved = MoveTo(handle, index);
  if (moved != kZipOk) return moved;
  unz_file_info64 file{};
  // This first call only fetches the lengths of the name and extra field; the second fills buffers
  // of that size.
  if (unzGetCurrentFileInfo64(handle.zip, &file, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kZipDamagedRecord;
  }
  // The extra byte leaves room for the terminating zero that the conversion to a string depends
  // on.
  std::vector<char> name(file.size_filename + 1);
  std::vector<uint8_t> extra(file.size_file_extra + 1);
  if (unzGetCurrentFileInfo64(handle.zip, &file, name.data(), static_cast<uLong>(name.size()), extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
    return kZipDamagedRecord;
  }
  record.info.index = index;
  // The name ends at its first zero byte, as a C text does.
  record.info.name = CleanZipEntryName(Utf8ToWide(std::string(name.data())));
  record.info.attributes = ZipEntryAttributes(static_cast<uint16_t>(file.version), static_cast<uint32_t>(file.external_fa));
  const ZipEntryTimes times = ZipEntryTimesOf(static_cast<uint32_t>(file.dosDate), extra.data(), file.size_file_extra);
  record.info.create_time = times.create;
  record.info.access_time = times.access;
  record.info.modify_time = times.modify;
  record.info.compressed_size = static_cast<uint32_t>(file.compressed_size);
  record.info.uncompressed_size = static_cast<uint32_t>(file.uncompressed_size);
  // Bit 0 of the general purpose flags marks an encrypted entry.
  record.encrypted = (file.flag & 1) != 0;
  record.uncompressed_size = file.uncompressed_size;
  handle.described_index = index;
  return kZipOk;
}

bool HasDrivePart(const std::filesystem::path::string_type& text) { return text.size() >= 2 && text[1] == ':'; }

std::filesystem::path Resolve(const ZipHandle& handle, const std::filesystem::path& target) {
  const auto& text = target.native();
  // Rooted paths and paths with a drive part are used unchanged; the rest go below the folder
  // remembered at opening, so a later change of the current folder has no effect.
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) return target;
  if (HasDrivePart(text)) return target;
  return handle.base_folder / target;
}

// minizip does not check a password itself: a wrong one shows as damaged
// data or a CRC mismatch.
uint32_t OpenEntry(ZipHandle& handle, const EntryRecord& record, int index) {
  if (record.encrypted && !handle.password) return kZipPasswordProblem;
  // An entry that is not encrypted is opened without a password even if the handle has one. The
  // check above ensures that there is one to dereference otherwise.
  const int opened = unzOpenCurrentFilePassword(handle.zip, record.encrypted ? handle.password->c_str() : nullptr);
  // A minizip built without decryption refuses every password.
  if (opened != UNZ_OK) return record.encrypted ? kZipPasswordProblem : kZipDamagedRecord;
  handle.open_index = index;
  return kZipOk;
}

// Streams the open entry into out, one piece at a time.
uint32_t CopyEntry(ZipHandle& handle, const EntryRecord& record, std::ofstream& out) {
  // Later entries of the same handle reuse this buffer.
  if (!handle.buffer) handle.buffer.reset(new char[kZipPieceSize]);
  uint64_t total = 0;
  for (;;) {
    const int got = unzReadCurrentFile(handle.zip, handle.buffer.get(), static_cast<unsigned>(kZipPieceSize));
    if (got < 0) return kZipDamagedData;
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (!out.write(handle.buffer.get(), got)) return kZipWriteFailed;
  }
  // minizip checks the CRC only once the whole announced size was read: a
  // member that ends early must be caught by its size.
  if (total != record.uncompressed_size) return kZipDamagedData;
  const int closed = unzCloseCurrentFile(handle.zip);
  // Cleared before the result is judged, because minizip has closed the entry even on a CRC error
  // and the caller would otherwise close it again.
  handle.open_index = -1;
  if (closed != UNZ_OK) return kZipDamagedData;
  return kZipOk;
}

// minizip does not find an end record at offset 0, so it refuses a ZIP file
// without entries; such a file is read here as what it is.
bool IsEmptyZip(const std::filesystem::path& path) {
  constexpr size_t kEndRecordSize = 22;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // The record has 22 fixed bytes and a comment of at most 65535, so other sizes are ruled out
  // without reading.
  if (error || size < kEndRecordSize || size > kEndRecordSize + 0xFFFF) return false;
  std::ifstream in(path, std::ios::binary);
  unsigned char record[kEndRecordSize];
  if (!in.read(reinterpret_cast<char*>(record), kEndRecordSize)) return false;
  const auto read16 = [&](size_t at) { return static_cast<unsigned>(record[at] | (record[at + 1] << 8)); };
  const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
  for (size_t at = 4; at < 20; ++at) {
    if (record[at] != 0) return false;  // disks, counts, directory size and offset
  }
  // The comment must fill the rest of the file exactly: a file of 30 bytes has to state a comment
  // length of 8.
  return signature && read16(20) == size - kEndRecordSize;
}

}  // namespace

ZipHandle* OpenZipFile(const std::filesystem::path& path, const char* password) {
  zlib_filefunc64_def functions = ZipPathStreamFunctions();
  // The path's address goes in place of a file name, as the custom open callback expects.
  unzFile zip = unzOpen2_64(&path, &functions);
  unz_global_info64 global{};
  if (zip == nullptr) {
    // A refused file gets a second look; if it is an empty archive, the handle is made with a null
    // minizip file and no entries.
    if (!IsEmptyZip(path)) {
      Report(kZipCannotOpenFile);
      return nullptr;
    }
  } else if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    unzClose(zip);
    Report(kZipDamagedRecord);
    return nullptr;
  }
  auto* handle = new ZipHandle;
  handle->zip = zip;
  handle->entry_count = global.number_entry;
  if (password != nullptr) handle->password = password;
  std::error_code ignored;
  // If the current folder cannot be read, the base stays empty and relative targets remain
  // relative.
  handle->base_folder = std::filesystem::current_path(ignored);
  Report(kZipOk);
  return handle;
}

uint32_t GetZipEntry(ZipHandle* handle, int index, ZipEntryInfo& info) {
  if (handle == nullptr) return Report(kZipBadArgument);
  if (index == -1) {
    // A count request writes only the index field; the other fields keep what the caller had in
    // them.
    info.index = static_cast<int>(handle->entry_count);
    return Report(kZipOk);
  }
  EntryRecord record;
  const uint32_t result = Describe(*handle, index, record);
  // On failure the caller's info is left untouched.
  if (result == kZipOk) info = record.info;
  return Report(result);
}

uint32_t UnzipEntry(ZipHandle* handle, int index, const std::filesystem::path& target) {
  if (handle == nullptr) return Report(kZipBadArgument);
  EntryRecord record;
  uint32_t result = Describe(*handle, index, record);
  if (result != kZipOk) return Report(result);

  const std::filesystem::path path = Resolve(*handle, target);
  std::error_code error;
  if (record.info.attributes & platform::kAttributeDirectory) {
    std::filesystem::create_directories(path, error);
    // The folder's existence decides, not the creation error, so a folder that was already there
    // counts as success.
    return Report(std::filesystem::is_directory(path, error) ? kZipOk : kZipCannotOpenFile);
  }
  // An error here is not examined, since a missing folder makes opening the output fail below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);

  // Opened before the output file, so a missing password is reported before an existing target is
  // truncated.
  result = OpenEntry(*handle, record, index);
  if (result != kZipOk) return Report(result);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    CloseOpenEntry(*handle);
    return Report(kZipCannotOpenFile);
  }
  result = CopyEntry(*handle, record, out);
  // Does nothing after a full copy, which has closed the entry already; it cleans up after an
  // early return.
  CloseOpenEntry(*handle);
  // Closing flushes buffered bytes, so a full disk may show only now; hence the check after it.
  out.close();
  if (result == kZipOk && out.fail()) result = kZipWriteFailed;
  if (result != kZipOk) return Report(result);

  // Times are set after the close, because writing the last bytes would change the modify time
  // again. The outcome of these two calls does not affect the result.
  platform::set_file_times(path, record.info.create_time, record.info.access_time, record.info.modify_time);
  platform::set_file_attributes(path, record.info.attributes);
  return Report(kZipOk);
}

uint32_t CloseZipFile(ZipHandle* handle) {
  if (handle == nullptr) return Report(kZipBadArgument);
  CloseOpenEntry(*handle);
  // An open entry has to be closed before the file; the null test covers archives without entries.
  if (handle->zip != nullptr) unzClose(handle->zip);
  delete handle;
  return Report(kZipOk);
}

uint32_t LastZipResult() { return g_last_result; }
