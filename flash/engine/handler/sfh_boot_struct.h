// "boot_struct.bin": what a boot learnt of the loader (its information
// record and the negotiated capabilities of every channel), kept in the
// library's temporary folder so that another library instance can talk to
// a loader it did not boot itself.
#pragma once

#include "sfh_record.h"

#include <cstddef>
#include <string>

constexpr size_t kBootStructSize = 76 + 2 * 33 * 12;

std::string sfh_boot_struct_path();
// Written at the end of a boot; false when the file could not be written.
bool sfh_write_boot_struct(const SfhRecord* record);
// On a USB boot channel without a boot file of its own, reads the file back
// into the record, the negotiated table and the channel's package size and
// header type. A file of another size, or with values no negotiation gives,
// is ignored. True when it was used.
bool sfh_restore_boot_struct(SfhRecord* record);
