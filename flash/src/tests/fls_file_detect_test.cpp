// Type detection: every signature, the row order, the NAND-bin trailer and
// the text probe of the first bytes.
#include "FlsFile.h"

#include "file_test_helpers.h"
#include "fls2_samples.h"
#include "oracle_files.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using k270test::Bytes;
using k270test::text_bytes;
using qorv::fls::FlsFile;

// The filler 0x41 is the letter 'A', so outside the signature the probe finds plain text and the
// signature alone decides the type.
Bytes at_offset(size_t offset, const std::string& signature, size_t size) {
  Bytes bytes(size, 0x41);
  k270test::put_text(bytes, offset, signature);
  return bytes;
}

// The file matches two rows, one at its start and one at 257. The expected "Fls2" shows that the
// match at the start overrules "ustar".
Bytes both_fls2_and_ustar() {
  Bytes bytes = at_offset(257, "ustar", 600);
  k270test::put32(bytes, 0, 1000);
  return bytes;
}

// The 64 pattern bytes are followed by 8 of trailer, 72 in all, and the offset goes into the first
// four trailer bytes. With 64 the trailer points at itself, leaving no room for an image; with
// 0xFFFFFFF0 it points past the end, where adding 20 in 32 bits would wrap round to 4.
Bytes nand_trailer_at(uint32_t offset) {
  Bytes bytes = k270test::pattern(64, 0x80);
  k270test::put32(bytes, 20, 1000);
  bytes.resize(bytes.size() + 8, 0);
  k270test::put32(bytes, bytes.size() - 8, offset);
  return bytes;
}

// The contents are made by a call inside the running test, not while the list of cases is built.
struct DetectCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* type;
};

class TypeDetection : public testing::TestWithParam<DetectCase> {
 protected:
  k270test::TempFolder folder_;
};

TEST_P(TypeDetection, AnswersTheType) {
  const std::string path = folder_ / "input";
  k270test::write_bytes(path, GetParam().bytes());
  EXPECT_EQ(FlsFile::detect_type(path), GetParam().type);
}

const std::string kLongText = "plain words, numbers 12 and (punctuation)!\r\n";

// The string with zero bytes is given its length of 8, as it would otherwise stop at the first
// zero. "\x7F" and "ELF" are separate literals because 'E' would be read as another hex digit. In
// "}\r\n\n" the brace is the fourth byte from the end and counts as JSON; in "}\r\n\r\n" it is the
// fifth and the answer is Text. The twenty-byte text is too short for the probe and stays Binary.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeDetection,
    testing::Values(
        DetectCase {"UstarAt257", [] { return at_offset(257, "ustar", 512); }, "Fls3"},
        DetectCase {"Fls3MagicAt257", [] { return at_offset(257, std::string("fls 3\x10\0\0", 8), 512); }, "Fls3"},
        DetectCase {"Fls2Header", [] { return k270test::full_image().bytes; }, "Fls2"},
        DetectCase {"LaterRowDecides", both_fls2_and_ustar, "Fls2"},
        DetectCase {"Ffc", [] { return k270test::full_image(k270test::ffc_prefix()).bytes; }, "FFC"},
        DetectCase {"Xml", [] { return text_bytes("<?xml version=\"1.0\"?><a/>"); }, "XML"},
        DetectCase {"HexRow02", [] { return text_bytes(":020000040800F2"); }, "HEX"},
        DetectCase {"HexRow04", [] { return text_bytes(":04000005"); }, "HEX"},
        DetectCase {"ZipCentral", [] { return text_bytes("PK\x01\x02"); }, "ZIP"},
        DetectCase {"ZipLocal", [] { return text_bytes("PK\x03\x04rest"); }, "ZIP"},
        DetectCase {"ZipEnd", [] { return text_bytes("PK\x05\x06"); }, "ZIP"},
        DetectCase {"ZipDescriptor", [] { return text_bytes("PK\x07\x08"); }, "ZIP"},
        DetectCase {"Elf", [] { return text_bytes("\x7F" "ELF\x01\x01"); }, "ELF"},
        DetectCase {"NandBin", [] { return k270test::nand_bin_image(100); }, "Fls2NandBin"},
        DetectCase {"NandTrailerAtItsOwnEnd", [] { return nand_trailer_at(64); }, "Binary"},
        DetectCase {"NandTrailerPastTheEnd", [] { return nand_trailer_at(0xFFFFFFF0); }, "Binary"},
        DetectCase {"Empty", [] { return Bytes(); }, "Binary"},
        DetectCase {"ShortText", [] { return text_bytes("twenty bytes of text"); }, "Binary"},
        DetectCase {"HighByte", [] { return text_bytes("text with a \x80 byte in its first bytes"); }, "Binary"},
        DetectCase {"HexRecordText", [] { return text_bytes(":02ABCDEF0123456789abcdef0123456\r\nmore"); }, "HEX"},
        DetectCase {"NotHexAfterColon", [] { return text_bytes(":02ABCDEF0123456789abcdefXY3456\r\nmore"); }, "Text"},
        DetectCase {"BraceEndsWithinLastFour",
                    [] { return text_bytes("{ \"key\": \"a value long enough to probe\" }\r\n\n"); }, "JSON"},
        DetectCase {"BraceBeforeLastFour",
                    [] { return text_bytes("{ \"key\": \"a value long enough to probe\" }\r\n\r\n"); }, "Text"},
        DetectCase {"Text", [] { return text_bytes(kLongText); }, "Text"}),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(TypeDetectionOfFixtures, AnArchiveIsFls3AndItsDescriptionJson) {
  EXPECT_EQ(FlsFile::detect_type(k270test::oracle_path("fls3/simple.fls3")), "Fls3");
  EXPECT_EQ(FlsFile::detect_type(k270test::oracle_path("fls3/simple.json")), "JSON");
}

TEST(TypeDetectionOfFixtures, WhatCannotBeOpenedIsNamed) {
  k270test::TempFolder folder;
  // The second path is a folder: it exists but cannot be read as a file, and must give the same
  // message. The matchers leave out the number between "FlsFile:" and the dash, so the test does
  // not depend on it.
  for (const std::string& path : {folder / "missing.fls", folder.path().string()}) {
    EXPECT_THAT(k270test::error_of([&] { FlsFile::detect_type(path); }),
                testing::AllOf(testing::StartsWith("FlsFile:"), testing::EndsWith(" - Could not open " + path))) << path;
  }
}

}  // namespace
