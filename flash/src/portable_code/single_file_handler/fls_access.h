// The download engine's view of flash files: plain functions over channel
// numbers that bind a flash file to a channel, answer questions about its
// download files, regions, boot files and hardware record, hand out data and
// patch the sec pack load map.
//
// Channels are 0 to 32: 1 to 32 belong to the engine's channels, 0 to the
// table-of-contents and NVM queries. Opened files are kept in one cache by
// path, shared by every channel; a file changed on disk is read again.
// Changes (load-map patches, NVM injection) go to a private copy of the
// channel's file, dropped when the channel is closed.
//
// No function lets an exception out. Where no file is bound, the function
// logs "fls_access:<line> - <function>:<line> - No Fls file open!\n" (module
// 3, level 0) and returns its failure value; any other error is logged too.
// Failure values are given with each function. Download file indexes (i),
// region indexes (j) and channels are checked; out of range is a failure.
//
// A download spec names one download file of a flash file: "|", a decimal
// index, "|" and the path. A text without the leading bar is a plain path.
#pragma once

#include "FlsFile.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t kFlsAccessChannelCount = 33;  // slots 0 to 32
constexpr uint32_t kFlsAccessNvmTagCount = 256;  // entries of a tag table
constexpr uint32_t kFlsAccessNvmFolderSize = 512;

// The first four words of the FLS2 `hardware` record; callers hand a buffer
// of fls_access_get_hardware_size() bytes.
struct HardwareInfoType {
  uint32_t platform;
  uint32_t system_size;
  uint32_t boot_speed;
  uint32_t flash_technology;
};

// Download spec readers.
// Index and path of a spec; the path is copied into path (path_size bytes,
// always terminated). False, with index 0 and an empty path, for a null
// argument, a path that does not fit, or a leading bar with no second one.
bool fls_access_parse_file_spec(const char* spec, uint32_t* index, char* path, size_t path_size);
// The text after the second bar, and the decimal number that follows the
// first bar (0 when none); a text that is not "|<n>|..." gives itself and -1.
// Null for a null spec. A null number is not written.
const char* split_file_spec(const char* spec, int32_t* number);

// Binding and the cache.
// Binds the spec's file to the channel; false (the slot emptied) on failure.
bool fls_access_open(const char* spec, uint8_t channel);
// True when the spec's file can be read.
bool fls_access_check_file(const char* spec);
void fls_access_close(uint8_t channel);
// Only when none of channels 1 to 32 is bound: drops every cached file and
// empties channel 0; true when it did.
bool fls_access_close_all();
// Equal texts, or files whose memory maps compare equal; false on errors.
bool fls_access_compare_memory_maps(const char* path_a, const char* path_b);

// Queries that open the spec's file on the channel first.
int32_t fls_access_get_nof_files(const char* spec, uint8_t channel);               // -1: none
uint32_t fls_access_get_memory_class(const char* spec, uint32_t i, uint8_t channel);  // 0: none
const char* fls_access_get_file_name(const char* spec, uint32_t i, uint8_t channel);  // null: none
uint32_t fls_access_get_file_size(const char* spec, uint32_t i, uint8_t channel);    // 0: none
uint32_t fls_access_get_checksum(const char* spec, uint32_t i, uint8_t channel);     // 0: none
bool fls_access_is_flashless(const char* spec, uint32_t i, uint8_t channel);
// False, the record untouched, when no file is bound.
bool fls_access_get_hardware(const char* spec, HardwareInfoType* hardware, uint8_t channel);
int32_t fls_access_get_hw_platform(const char* spec, uint8_t channel);          // -1: none
int32_t fls_access_get_system_size(const char* spec, uint8_t channel);          // -1: none
int32_t fls_access_get_flash_technology(const char* spec, uint8_t channel);     // -1: none
int32_t fls_access_get_boot_speed(const char* spec, uint8_t channel);           // -1: none
int32_t fls_access_get_sw_version_location(const char* spec, uint8_t channel);  // -1: none
// Appends the NVM tags of the CODE download files to a table of
// kFlsAccessNvmTagCount entries; the count, 0 on failure.
int32_t fls_access_get_nvm_tags(const char* spec, uint32_t* tags, uint8_t channel);
// The labels on success, null otherwise.
qorv::fls::SystemVersionLabelType* fls_access_get_sys_version(const char* spec,
                                                              qorv::fls::SystemVersionLabelType* labels,
                                                              uint8_t channel);
// Makes the NVM folder (nvm_folder: kFlsAccessNvmFolderSize bytes, given
// back with its final separator when flag bit 31 asks for it alone), deletes
// the NVM files that flag bits 0 to 2 name, then injects the folder's NVM
// data into the channel's file and saves it to output_path.
bool fls_access_flashless_inject_nvm(uint8_t channel, const char* input_spec, const char* output_path,
                                     char* nvm_folder, uint32_t flags);

// Queries on the file bound to the channel.
// Region j of download file i; null when either is missing.
qorv::fls::MemoryRegion* fls_access_get_load_map(uint32_t i, uint32_t j, uint8_t channel);
bool fls_access_exists(uint32_t memory_class, uint8_t channel);
bool fls_access_file_exists(uint32_t i, uint32_t j, uint8_t channel);
// A new buffer (free with free()) holding the class's boot or meta file and
// a NUL; null and size 0 when there is none or it cannot be had.
uint8_t* fls_access_get_boot_data(uint32_t memory_class, uint8_t channel, uint32_t* size);
// count bytes of region j's data from offset into buffer; the buffer, or
// null when the region is missing or cannot be read that far.
uint8_t* fls_access_get_download_data(uint32_t i, uint32_t j, uint8_t* buffer, uint32_t count, uint32_t offset,
                                      uint8_t channel);
// Offset in the flash file of the class's boot or meta file; 0 when none or
// when extension is given and the file's differs.
uint64_t fls_access_get_file_offset(uint32_t memory_class, const char* extension, uint8_t channel);
// Zeroes size bytes of buffer, then copies in download file i's sec pack (at
// most size bytes); true when copied.
bool fls_access_get_sec_pack(uint32_t i, uint8_t* buffer, uint32_t size, uint8_t channel);
uint32_t fls_access_get_sec_pack_size();
uint32_t fls_access_get_hardware_size();
// The DataBlock field of download file i's sec pack, cut or zero-padded to
// size bytes; true when copied (the buffer is zeroed otherwise).
bool fls_access_get_data_block(uint32_t i, uint8_t* buffer, uint32_t size, uint8_t channel);
// Of region j of download file i and its memory area; 0 when missing.
uint64_t fls_access_get_region_address(uint32_t i, uint32_t j, uint8_t channel);
uint64_t fls_access_get_region_length(uint32_t i, uint32_t j, uint8_t channel);
uint64_t fls_access_get_region_offset(uint32_t i, uint32_t j, uint8_t channel);
uint64_t fls_access_get_region_size(uint32_t i, uint32_t j, uint8_t channel);
uint32_t fls_access_get_region_checksum(uint32_t i, uint32_t j, uint8_t channel);
// The class's name; unknown codes give the "Not Used" name.
const char* fls_access_get_memory_class_name(uint32_t memory_class);
// Closes the region's file when open; true when the region exists.
bool fls_access_close_region(uint32_t i, uint32_t j, uint8_t channel);
bool fls_access_region_has_option(uint32_t i, uint32_t j, uint64_t option, uint8_t channel);

// Load-map setters: change the channel's model and the matching field of
// LoadMap entry j of download file i's sec pack; false when the region (or
// its memory area, except for the total length) is missing or on errors.
bool fls_access_set_image_flags(uint32_t i, uint32_t j, uint64_t option, uint8_t channel);
bool fls_access_set_start_address(uint32_t i, uint32_t j, uint64_t address, uint8_t channel);
bool fls_access_set_used_length(uint32_t i, uint32_t j, uint32_t length, uint8_t channel);
bool fls_access_set_total_length(uint32_t i, uint32_t j, uint64_t length, uint8_t channel);

// "<folder><separator>%08X%08X%08X" of the big-endian words at offsets 9, 13
// and 17 of the identification bytes (at least 21 of them); false, with an
// empty text, when it does not fit in out_size bytes.
bool fls_access_get_nvm_path(const char* nvm_folder, const uint8_t* identification, char* out, uint32_t out_size);
