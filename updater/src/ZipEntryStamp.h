// Attributes and times of a ZIP entry, taken from its directory record.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows file attributes of an entry: the DOS bits for entries made on DOS,
// Windows NTFS, VFAT or old Macintosh systems; from the Unix mode otherwise.
uint32_t ZipEntryAttributes(uint16_t version_made_by, uint32_t external_attributes);

// Windows file times (100 ns since 1601, UTC).
struct ZipEntryTimes {
  uint64_t create = 0;
  uint64_t access = 0;
  uint64_t modify = 0;
};

uint64_t FileTimeFromUnixSeconds(int64_t seconds);

// The DOS date (high 16 bits) and time (low 16 bits), taken as local time; 0
// when they name no time.
uint64_t FileTimeFromDosDateTime(uint32_t dos_date_time);

// All three times from the DOS stamp, then the ones an extended timestamp
// block ("UT") of the extra field holds. A block shorter than its flags
// announce gives no times.
ZipEntryTimes ZipEntryTimesOf(uint32_t dos_date_time, const uint8_t* extra, size_t extra_size);
