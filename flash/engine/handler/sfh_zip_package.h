// A firmware package (ZIP) behind a channel's boot: its boot files written
// into a folder of the channel's own, and the entries the loader asks for
// read from the package, one entry held in memory at a time.
#pragma once

#include <cstdint>
#include <string>

// True for a path ending in ".zip".
bool sfh_is_zip_package(const char* path);

// The library's temporary folder: the base folder parameter (or the
// system's temporary folder) with the subfolder parameter inside it, ending
// in a separator; made when missing. Empty when it cannot be had.
std::string sfh_library_temp_folder();

// Writes the package's entry into the channel's own folder (made inside the
// library's temporary folder at the first call) under the entry's name and
// gives its path. False when the package or the entry cannot be read.
bool sfh_extract_entry(uint8_t channel, const char* package, const char* entry, std::string* path);

// Writes the package's entry to path (the file asked for only): missing
// when the package (or the entry in it) cannot be read, not_written when the
// entry is there but the file could not be written.
enum class SfhEntryWrite { missing, written, not_written };
SfhEntryWrite sfh_extract_entry_to(const char* package, const char* entry, const char* path);

// length bytes of the entry from offset; null when the entry is missing or
// the range passes its end. The pointer holds until the channel reads
// another entry or its package is dropped. entry_size gets the entry's size
// (0 when missing).
const uint8_t* sfh_read_package_chunk(uint8_t channel, const char* package, const char* entry, uint64_t offset,
                                      uint32_t length, uint64_t* entry_size);

// Drops the channel's cached package and removes the folder its boot files
// went to (only that folder: it is the channel's own).
void sfh_remove_temp_folder(uint8_t channel);
// The channel's folder, empty when it has none.
std::string sfh_temp_folder(uint8_t channel);
