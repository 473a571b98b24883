// What an upload on NAND adds to its file: the boot file, the optional
// 256-byte header and two sizes; the header also goes alone into a file of
// its own next to the upload.
#pragma once

#include <cstdint>
#include <string>

// The upload file's name with its extension replaced by ".mbn".
std::string sfh_header_file_name(const std::string& upload_file);

// Appends to the upload file, in this order: the whole boot file, the header
// (when given, 256 bytes), uint32 the size before the boot file, uint32 that
// size plus the boot file's size. With a header, also writes it alone to the
// ".mbn" file. Empty on success, else the failure text.
std::string sfh_append_nand_trailer(const std::string& upload_file, const std::string& boot_file,
                                    const uint8_t* header);
