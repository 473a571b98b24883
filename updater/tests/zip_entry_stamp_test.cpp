/*
 * Checks how a ZIP entry's attribute word and time stamps become Windows file attributes and file
 * times. A table drives the attribute mapping. For the times, small helpers build the bytes of an
 * extra field: Ut makes the timestamp data, Block puts a tag and a length in front, Join sets
 * blocks in a row. The result goes to ZipEntryTimesOf together with one fixed DOS stamp, which
 * must stand in wherever the extra field gives no time.
 */
#include "ZipEntryStamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <vector>

namespace {

// The high byte of made_by names the host system, so 0x0314 is Unix. In external, the low byte
// holds DOS bits and the upper 16 bits a Unix mode; the host decides which of them counts.
struct AttributeCase {
  uint16_t made_by;
  uint32_t external;
  uint32_t attributes;
};

void PrintTo(const AttributeCase& c, std::ostream* out) {
  *out << std::hex << "made by 0x" << c.made_by << ", external 0x" << c.external;
}

class ZipEntryAttributesTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(ZipEntryAttributesTest, MapsTheHostsBits) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(ZipEntryAttributes(c.made_by, c.external), c.attributes)
      << std::hex << "made by " << c.made_by << " external " << c.external;
}

// Worked through for Unix: 0x81A4 is a file with mode 644, so only archive, 0x20. 0x8124 is mode
// 444 without owner write, which adds read-only: 0x21. 0x41ED is a folder with mode 755: 0x10 and
// 0x20 make 0x30. For a DOS host 0xC6 keeps 0x06, as the two top bits are no attributes taken
// over.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipEntryAttributesTest,
    testing::Values(
        // DOS, old Macintosh, NTFS and VFAT hosts: the DOS bits, nothing else.
        AttributeCase{0x0014, 0x00000037, 0x37}, AttributeCase{0x0714, 0x00000021, 0x21},
        AttributeCase{0x0B3F, 0x00000010, 0x10}, AttributeCase{0x0E14, 0x000000C6, 0x06},
        AttributeCase{0x0014, 0x81A40000, 0x00},
        // Unix and other hosts: directory and owner write from the mode,
        // always archive, never hidden or system.
        AttributeCase{0x0314, 0x81A40000, 0x20}, AttributeCase{0x0314, 0x81240000, 0x21},
        AttributeCase{0x0314, 0x41ED0010, 0x30}, AttributeCase{0x0314, 0x416D0000, 0x31},
        AttributeCase{0x0314, 0x00000007, 0x21}, AttributeCase{0x1314, 0x00800000, 0x20}));

// The span from 1601, where file times start, to 1970, in steps of 100 nanoseconds.
constexpr uint64_t kEpoch = 116444736000000000ULL;

// Works for seconds before 1970 too: -1 gives the epoch less 10000000, since the unsigned addition
// wraps back to the right value.
uint64_t At(int64_t unix_seconds) { return static_cast<uint64_t>(unix_seconds * 10000000 + kEpoch); }

// The DOS stamp 2021-06-15 10:20:30 local time, and what it means in UTC.
constexpr uint32_t kDosStamp = ((((2021 - 1980) << 9) | (6 << 5) | 15) << 16) | ((10 << 11) | (20 << 5) | 15);
// Built with mktime, so the expected value follows the time zone of the machine. tm counts years
// from 1900 and months from 0, so 121 and 5 mean June 2021; -1 leaves daylight saving to the
// library. The DOS stamp stores half the seconds, hence 15 there and 30 here.
uint64_t DosStampAsFileTime() {
  std::tm local{};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  return At(static_cast<int64_t>(std::mktime(&local)));
}

// Lowest byte first, as ZIP stores numbers: 1234 is 0x04D2 and becomes D2 04 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A size of -1 writes the true length. Another value goes into the header as it is, without
// changing the data, which makes a block that claims 40 bytes and brings 5.
std::vector<uint8_t> Block(uint16_t tag, std::vector<uint8_t> data, int size = -1) {
  const uint16_t length = static_cast<uint16_t>(size < 0 ? data.size() : size);
  std::vector<uint8_t> out = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The flags are not checked against the number of seconds, so flags 7 with a single time makes a
// block that is too short for what it announces.
std::vector<uint8_t> Ut(uint8_t flags, std::vector<uint32_t> seconds) {
  std::vector<uint8_t> data = {flags};
  for (uint32_t s : seconds) Put32(data, s);
  return data;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> blocks) {
  std::vector<uint8_t> out;
  for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(ZipEntryTimes, DosStampIsLocalTimeForAllThree) {
  const ZipEntryTimes times = ZipEntryTimesOf(kDosStamp, nullptr, 0);
  EXPECT_EQ(times.modify, DosStampAsFileTime());
  EXPECT_EQ(times.access, times.modify);
  EXPECT_EQ(times.create, times.modify);
}

TEST(ZipEntryTimes, ExtendedTimestampReplacesTheTimesItHolds) {
  const uint64_t dos = DosStampAsFileTime();
  // Written low byte first, so the field starts with 55 54, the same two bytes as in the cut
  // header case.
  const uint16_t ut = 0x5455;
  struct Case {
    const char* what;
    std::vector<uint8_t> extra;
    uint64_t modify, access, create;
  } cases[] = {
      {"no extra field", {}, dos, dos, dos},
      {"modify only", Block(ut, Ut(1, {1600000000})), At(1600000000), dos, dos},
      {"all three in flag order", Block(ut, Ut(7, {1600000000, 1600000100, 1600000200})), At(1600000000),
       At(1600000100), At(1600000200)},
      {"access and create", Block(ut, Ut(6, {1500000000, 1500000001})), dos, At(1500000000), At(1500000001)},
      {"after another block", Join({Block(0x000A, std::vector<uint8_t>(32, 0xEE)), Block(ut, Ut(1, {1234}))}),
       At(1234), dos, dos},
      {"negative seconds", Block(ut, Ut(1, {0xFFFFFFFFu})), At(-1), dos, dos},
      {"unknown flag bits ignored", Block(ut, Ut(0xF9, {77})), At(77), dos, dos},
      {"more bytes than announced", Block(ut, Ut(1, {10, 20, 30})), At(10), dos, dos},
      // The flags announce three times, the block holds one: no times.
      {"holds less than announced", Block(ut, Ut(7, {1600000000})), dos, dos, dos},
      {"flags only", Block(ut, Ut(1, {})), dos, dos, dos},
      {"empty block", Block(ut, {}), dos, dos, dos},
      // The block claims more bytes than the field has: not read at all.
      {"block longer than the field", Block(ut, Ut(1, {99}), 40), dos, dos, dos},
      {"cut block header", {0x55, 0x54, 0x05}, dos, dos, dos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copy into a buffer of exactly the field's size so that ASan sees any
    // read past it.
    std::vector<uint8_t> field(c.extra);
    // An empty vector may return any pointer from data(), so the empty field is passed as null
    // with size 0.
    const ZipEntryTimes times = ZipEntryTimesOf(kDosStamp, field.empty() ? nullptr : field.data(), field.size());
    EXPECT_EQ(times.modify, c.modify);
    EXPECT_EQ(times.access, c.access);
    EXPECT_EQ(times.create, c.create);
  }
}

TEST(ZipEntryTimes, ImpossibleDosStampGivesNoTime) {
  EXPECT_EQ(FileTimeFromDosDateTime(0), 0u);                       // month 0, day 0
  // The date half 0x0021 is 1 January 1980 and valid, so only the minute can cause the 0: 0xBF80
  // splits into hour 23, minute 60 and second 0.
  EXPECT_EQ(FileTimeFromDosDateTime((0x0021u << 16) | 0xBF80), 0u);  // 23:60 is no minute
}

}  // namespace
