/*
 * Converts the metadata of a ZIP directory record into Windows attributes and file times.
 * Attributes depend on the host system that made the entry. Times start from the DOS stamp, and
 * extended timestamp blocks then replace single values, so the DOS conversion has to come first.
 * Both sources pass through the same conversion from Unix seconds.
 */
#include "ZipEntryStamp.h"

#include <ctime>

#include "platform/file_stamp.h"

namespace {

// Unix time 0 as a file time: 11644473600 seconds between 1601 and 1970, times 10000000 ticks.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr uint16_t kExtendedTimestampTag = 0x5455;  // "UT"

// Joins bytes low first, whatever the machine's byte order or the pointer's alignment; the bytes
// 55 54 read as 0x5455.
uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

bool IsDosHost(uint8_t host) { return host == 0 || host == 7 || host == 11 || host == 14; }

// The times one "UT" block holds, in the order of its flag bits (modify,
// access, create).
void ApplyExtendedTimestamp(const uint8_t* data, size_t size, ZipEntryTimes& times) {
  if (size < 1) return;
  const uint8_t flags = data[0];
  // One flag byte plus four bytes per set flag: flags 3 announce 9 bytes, so a block of 5 is
  // ignored whole.
  size_t announced = 1;
  for (int bit = 0; bit < 3; ++bit) {
    if (flags & (1u << bit)) announced += 4;
  }
  // Central records often keep only the modify time while the flags still
  // announce more; such a block is not trusted for any time.
  if (size < announced) return;
  size_t at = 1;
  uint64_t* const targets[3] = {&times.modify, &times.access, &times.create};
  for (int bit = 0; bit < 3; ++bit) {
    if (!(flags & (1u << bit))) continue;
    // The stored value is signed, so times before 1970 come out as negative seconds.
    const int32_t seconds = static_cast<int32_t>(Read32(data + at));
    *targets[bit] = FileTimeFromUnixSeconds(seconds);
    at += 4;
  }
}

}  // namespace

uint32_t ZipEntryAttributes(uint16_t version_made_by, uint32_t external_attributes) {
  const uint8_t host = static_cast<uint8_t>(version_made_by >> 8);
  if (IsDosHost(host)) {
    return external_attributes & (platform::kAttributeReadOnly | platform::kAttributeHidden |
                                  platform::kAttributeSystem | platform::kAttributeDirectory |
                                  platform::kAttributeArchive);
  }
  // Unix hosts keep the mode in the high 16 bits: 0x4000 marks a folder and 0x0080 the owner's
  // write permission, whose absence becomes read-only.
  uint32_t attributes = platform::kAttributeArchive;
  if (external_attributes & 0x40000000u) attributes |= platform::kAttributeDirectory;
  if (!(external_attributes & 0x00800000u)) attributes |= platform::kAttributeReadOnly;
  return attributes;
}

uint64_t FileTimeFromUnixSeconds(int64_t seconds) {
  // The sum is made in signed arithmetic so that negative seconds subtract from the epoch before
  // the cast.
  return static_cast<uint64_t>(seconds * 10000000 + static_cast<int64_t>(kUnixEpochAsFileTime));
}

uint64_t FileTimeFromDosDateTime(uint32_t dos_date_time) {
  const uint32_t date = dos_date_time >> 16;
  const uint32_t time = dos_date_time & 0xFFFF;
  std::tm local{};
  // DOS years count from 1980, tm years from 1900; months go from 1-based to 0-based.
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  // Seconds are stored halved: the time 0x63C5 reads as 12:30:10.
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // A negative value lets mktime work out whether daylight saving applied at that local time.
  local.tm_isdst = -1;
  // mktime would roll such fields over into a neighbouring time instead of refusing them, so month
  // 0 has to be caught here.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59) {
    return 0;
  }
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return 0;
  return FileTimeFromUnixSeconds(static_cast<int64_t>(seconds));
}

ZipEntryTimes ZipEntryTimesOf(uint32_t dos_date_time, const uint8_t* extra, size_t extra_size) {
  ZipEntryTimes times;
  times.modify = times.access = times.create = FileTimeFromDosDateTime(dos_date_time);
  size_t at = 0;
  while (extra != nullptr && at + 4 <= extra_size) {
    const uint16_t tag = Read16(extra + at);
    const size_t size = Read16(extra + at + 2);
    // The loop condition guarantees that data is at most extra_size, so the subtraction below
    // cannot wrap.
    const size_t data = at + 4;
    // A block that claims more than the field holds ends the walk.
    if (size > extra_size - data) break;
    if (tag == kExtendedTimestampTag) ApplyExtendedTimestamp(extra + data, size, times);
    // Blocks with other tags are stepped over by their size; a later timestamp block overrides an
    // earlier one.
    at = data + size;
  }
  return times;
}
