// Damaged archives (Python-made ones with one field patched) fail with a
// clear error, at load or at extraction, instead of giving wrong bytes.
#include "ZIP.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row of kFaults names a damaged archive in the committed fixture folder and the error it
// must raise. The one parameterized test loads that archive, takes the error from load or from
// get_file depending on whether member is empty, and compares the text whole or in part. A row for
// get_file also requires that its archive loads without an error.
struct FaultCase {
  const char* file;
  const char* member;  // empty: load itself fails
  const char* error;   // "{path}" stands for the archive's path
  bool exact;          // else error is a part of the text after "ZIP:"
};

// GoogleTest prints a parameter through this operator; without it a failing case would show as raw
// bytes instead of the archive's name.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.file; }

class ZipFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ZipFault, FailsWithItsError) {
  const FaultCase& c = GetParam();
  const std::string path = k270test::committed_zip_folder() + "/" + c.file;
  std::string expected = c.error;
  const std::string::size_type marker = expected.find("{path}");
  // The 6 is the length of "{path}". Only the first marker is replaced, and rows without one keep
  // their text.
  if (marker != std::string::npos) expected.replace(marker, 6, path);

  k270test::CaptureCout quiet;
  qorv::ZIP zip;
  std::string error;
  if (*c.member == '\0') {
    error = k270test::error_of([&] { zip.load(path); });
  } else {
    // Called outside error_of, so an exception from load fails the test rather than passing for
    // the extraction error.
    zip.load(path);
    error = k270test::error_of([&] { zip.get_file(c.member); });
    // A failed extraction leaves nothing behind that looks extracted.
    const auto& entries = zip.entries();
    for (const auto& entry : entries) {
      if (entry.name == c.member) {
        EXPECT_FALSE(entry.extracted);
      }
    }
  }
  if (c.exact) {
    EXPECT_EQ(error, expected);
  } else {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("ZIP:", 0), 0u) << error;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

// The sizes in the messages are hexadecimal: stored_size_mismatch.zip states 0x64 = 100 bytes
// stored against 0x65 = 101 unpacked, which cannot differ without compression.
const FaultCase kFaults[] = {
    {"bad_dir_signature.zip", "", "ZIP:320 - Central directory 1 corrupt!", true},
    {"too_many_records.zip", "", "Central directory 3 at offset", false},
    {"not_a_zip.bin", "", "ZIP:276 - {path} is not a ZIP file!", true},
    {"end_too_far.bin", "", "ZIP:276 - {path} is not a ZIP file!", true},
    {"truncated_deflate.zip", "member.txt", "ZIP:398 - ZIP Inflate Error: Code = -5", true},
    {"damaged_deflate.zip", "member.txt", "ZIP:395 - ZIP Inflate Error: invalid block type", true},
    {"unsupported_method.zip", "member.txt",
     "ZIP:395 - ZIP Inflate Error: compression method 12 of member.txt is not supported", true},
    {"bad_crc.zip", "member.txt", "CRC-32 of member.txt is 0x", false},
    {"stored_size_mismatch.zip", "plain.bin", "Stored entry plain.bin has 0x00000064 bytes but unpacks to 0x00000065",
     false},
    {"size_beyond_ratio.zip", "member.txt", "Entry member.txt cannot unpack", false},
    {"data_beyond_end.zip", "plain.bin", "Data of plain.bin", false},
    {"declared_too_small.zip", "member.txt", "ZIP Inflate Error: member.txt unpacks to more than", false},
    {"declared_too_large.zip", "member.txt", "ZIP Inflate Error: member.txt unpacks to 0x", false},
};

INSTANTIATE_TEST_SUITE_P(Damaged, ZipFault, ::testing::ValuesIn(kFaults));

}  // namespace
