// The meta.json reader: what the writer writes reads back to an equal model;
// values the model cannot take are reported on standard error and thrown.
#include "Fls3MetaParser.h"

#include "file_test_helpers.h"
#include "fls3_sample_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

using k270test::error_of;
using namespace qorv::fls;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A description with the given members inside "corvane_fls".
std::string document(const std::string& members) {
  // The comma goes in only when there are members, so an empty argument still gives valid JSON.
  // The version is fixed at 1.0; a test that needs another version or another root has to write
  // out the whole text.
  return "{\"corvane_fls\": {\"json_version\": \"1.0\"" + (members.empty() ? "" : ", " + members) + "}}";
}

class CerrCapture {
 public:
  // text_ must stay declared before saved_, because its buffer is handed to std::cerr while saved_
  // is being initialised.
  CerrCapture() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  // Puts the old buffer back before text_ is destroyed. Without this, std::cerr would go on
  // writing to a buffer that no longer exists, also when a test leaves early.
  ~CerrCapture() { std::cerr.rdbuf(saved_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// The error text of reading text into model, with what standard error got.
std::string read_error(FlsMetaFile& model, const std::string& text, std::string* report = nullptr) {
  CerrCapture cerr;
  const std::string error = error_of([&] { Fls3MetaParser(model, bytes_of(text), 0); });
  // Taken while the capture is still alive; the caller gets a copy, and std::cerr is restored on
  // return.
  if (report != nullptr) *report = cerr.text();
  return error;
}

TEST(MetaJsonReader, WhatTheWriterWritesReadsBackToAnEqualModel) {
  FlsMetaFile original;
  k270test::fill_sample_model(original);
  // The top bit is set, so a reader that went through a signed 64-bit number or a double would not
  // give this value back.
  original.memory_map[0]->start = 0xFEDCBA9876543210ull;  // all 64 bits
  // The quotes and the backslash must be escaped by the writer and unescaped by the reader for the
  // texts to match.
  original.download_files[0]->sec_pack.hashes[qorv::HASH_SHA1] = "a \"quoted\" \\ hash";
  original.technology = FLASH_TECHNOLOGY_FLASHLESS;
  FlsMetaFile copy;
  Fls3MetaParser(copy, original.to_json_bytes(), 0);
  // Meta file sizes come from their container, not from the description.
  original.meta_files[0]->set_size(0);
  EXPECT_EQ(k270test::model_dump(copy), k270test::model_dump(original));
}

TEST(MetaJsonReader, AFlashlessRegionReadsBackLinkedToItsBinaryArea) {
  FlsMetaFile original;
  k270test::fill_sample_model(original);
  MemoryArea& binary = *original.memory_map[1];
  add_option_by_name(binary.options, "FLASHLESS");
  MemoryRegion& region = *original.download_files[0]->regions[0];
  region.options = binary.options;
  // The link is a pointer into this model's own memory_map and cannot be stored in JSON. The
  // reader has to find the matching area among those of the copy, so the region gets the area's
  // options here and its file the binary class below.
  region.set_area(&binary);
  original.download_files[0]->memory_class = class_by_code(MEMORY_CLASS_BINARY);
  FlsMetaFile copy;
  Fls3MetaParser(copy, original.to_json_bytes(), 0);
  original.meta_files[0]->set_size(0);
  EXPECT_EQ(k270test::model_dump(copy), k270test::model_dump(original));
}

TEST(MetaJsonReader, BytesNotStartingWithABraceAreIgnored) {
  FlsMetaFile model;
  // One leading space is enough for the text to be passed over, although it is valid JSON. Neither
  // this nor the empty input throws; the model just stays as it was.
  Fls3MetaParser(model, bytes_of(" " + document("\"tool_version\": \"x\"")), 0);
  Fls3MetaParser(model, {}, 0);
  EXPECT_EQ(model.tool_version, "");
}

TEST(MetaJsonReader, OnlyTheFirstRootMemberIsRead) {
  FlsMetaFile model;
  // The member "other" holds a key that would be refused if it were read, so the absence of an
  // error shows that it is skipped. A missing json_version is accepted too.
  Fls3MetaParser(model, bytes_of("{\"corvane_fls\": {\"tool_version\": \"a\"}, \"other\": {\"x\": 1}}"), 0);
  EXPECT_EQ(model.tool_version, "a");
  // The first member is read whatever its name, and that name starts the path in the error.
  EXPECT_THAT(read_error(model, "{\"first\": {\"x\": 1}, \"corvane_fls\": {}}"),
              testing::HasSubstr("Variable 'x' is not recognized in path first"));
}

TEST(MetaJsonReader, NumbersAsIntegersOrHexTextAndTechnologyBySecondLetter) {
  FlsMetaFile model;
  // The second letters of NOR, NAND and FLASHLESS are O, A and L, which is enough to tell them
  // apart; the lower-case spelling used here is accepted as well.
  Fls3MetaParser(model,
                 bytes_of(document("\"platform\": {\"technology\": \"flashless\"},"
                                   "\"boot_files\": [{\"size\": 48}, {\"size\": \"0x1FFFFFFFF\"}],"
                                   "\"partitions\": [{\"id\": \"0x123456789\", \"addr\": -1}]")),
                 0);
  EXPECT_EQ(model.technology, FLASH_TECHNOLOGY_FLASHLESS);
  ASSERT_EQ(model.boot_files.size(), 2u);
  EXPECT_EQ(model.boot_files[0]->size(), 48u);
  // The value needs 33 bits, so a size cut to 32 bits would show up as 0xFFFFFFFF.
  EXPECT_EQ(model.boot_files[1]->size(), 0x1FFFFFFFFull);
  EXPECT_EQ(model.partitions[0]->id, 0x23456789u);  // low 32 bits
  EXPECT_EQ(model.partitions[0]->load_address, UINT64_MAX);  // sign-extended
}

TEST(MetaJsonReader, ARegionIsLinkedWhenItsFlagsHaveBeenRead) {
  FlsMetaFile model;
  const std::string area = "\"memory_map\": [{\"addr\": \"0x0\", \"length\": \"0x0\", \"class\": \"Code\"}],";
  // Linking happens at the moment "flags" is read, with whatever address and length are known by
  // then, so the order of the JSON members decides the result. The first region still has address
  // 0 and length 0 at that point and matches the listed area; its later address does not change
  // the link. The second already has 0x10 and 0x20, finds no match, and gets a new area.
  Fls3MetaParser(model,
                 bytes_of(document(area +
                                   "\"download_files\": [{\"orig_file_type\": \"Code\", \"region\": ["
                                   "{\"flags\": [], \"addr\": \"0x10\", \"total_length\": \"0x20\"},"
                                   "{\"addr\": \"0x10\", \"total_length\": \"0x20\", \"flags\": [\"ERASE_ONLY\"]}]}]")),
                 0);
  const DownloadFile& download = *model.download_files[0];
  // Flags before the address: the area of start 0 and length 0.
  EXPECT_EQ(download.regions[0]->area(), model.memory_map[0].get());
  ASSERT_EQ(model.memory_map.size(), 2u) << "no area matched the second region, so one was made";
  EXPECT_EQ(download.regions[1]->area(), model.memory_map[1].get());
  EXPECT_EQ(model.memory_map[1]->start, 0x10u);
  EXPECT_EQ(model.memory_map[1]->length, 0x20u);
  // The class comes from the file's orig_file_type, which the text gives before its regions.
  EXPECT_EQ(model.memory_map[1]->memory_class.code, MEMORY_CLASS_CODE);
  EXPECT_EQ(flags_of(model.memory_map[1]->options), 0x20u);
}

TEST(MetaJsonReader, ARegionWithoutAddressOrAreaStaysUnlinked) {
  FlsMetaFile model;
  Fls3MetaParser(model, bytes_of(document("\"download_files\": [{\"region\": [{\"flags\": []}]}]")), 0);
  // With neither an address nor an area to match, reading the flags creates nothing and throws
  // nothing. Code that uses area() must therefore expect null.
  EXPECT_EQ(model.download_files[0]->regions[0]->area(), nullptr);
  EXPECT_TRUE(model.memory_map.empty());
}

TEST(MetaJsonReader, AValueTheModelCannotTakeIsReportedOnStandardErrorAndThrown) {
  FlsMetaFile model;
  std::string report;
  // Written out in full because document() would put in the accepted version 1.0.
  const std::string error = read_error(model, "{\"corvane_fls\": {\"json_version\": \"2.0\"}}", &report);
  EXPECT_THAT(error, testing::MatchesRegex(
                         "Fls3MetaParser:.+ - Incompatible json_version! Packsmith uses v.1.0,  JSON file has v.2.0"));
  // The report lists the value being read first and then repeats the thrown text, so the same
  // message reaches both the caller and standard error.
  EXPECT_EQ(report, "\n Variable Type: 3\n Variable Name: json_version\n Parent Name:   corvane_fls\n"
                    " Variable Str:  2.0\n\n   JSON Parser Error> " + error + "\n\n");
}

// The first field becomes the test's name, the second goes into document(), and the third is a
// part of the expected error and not the whole of it.
struct BadValueCase {
  const char* what;
  const char* members;
  const char* message;
};

class MetaJsonReaderRefuses : public testing::TestWithParam<BadValueCase> {};

TEST_P(MetaJsonReaderRefuses, WithTheTextThatNamesTheValue) {
  FlsMetaFile model;
  std::string report;
  const std::string error = read_error(model, document(GetParam().members), &report);
  // Checking the error and the report separately catches a value that is thrown without being
  // reported.
  EXPECT_THAT(error, testing::HasSubstr(GetParam().message));
  EXPECT_THAT(report, testing::HasSubstr("   JSON Parser Error> "));
}

// Several cases sit just past a limit: partition index 1001 with 1000 allowed, region[8] where
// indexes 0 to 7 make up the 8 entries, and a hex text of 1 followed by 16 zeros, which is 2^64.
// Size 16 is refused as decimal text, though a plain number or hex text is accepted. The backslash
// name is escaped twice, once for C++ and once for JSON, so the reader sees a\b. Test names come
// from the first field and must be unique, with letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaJsonReaderRefuses,
    testing::Values(
        BadValueCase{"UnknownRootKey", "\"colour\": \"red\"", "Variable colour is not recognized in path corvane_fls"},
        BadValueCase{"UnknownPlatformKey", "\"platform\": {\"size\": \"1\"}",
                     "Variable size is not recognized in path corvane_fls.platform"},
        BadValueCase{"UnknownSection", "\"extra\": {\"a\": \"1\"}",
                     "Variable 'a' is not recognized in path corvane_fls.extra"},
        BadValueCase{"TextNotAString", "\"tool_version\": 5", "Tool Version is not a string!"},
        BadValueCase{"OneLetterTechnology", "\"platform\": {\"technology\": \"N\"}",
                     "Values supported for variable technology: [ NOR, NAND, FLASHLESS ]"},
        BadValueCase{"DecimalTextSize", "\"boot_files\": [{\"size\": \"16\"}]",
                     "Value for 'EmbeddedFile Size' of invalid type!"},
        BadValueCase{"FloatSize", "\"boot_files\": [{\"size\": 1.5}]", "VariableEmbeddedFile Size is not right type"},
        BadValueCase{"BoolLength", "\"memory_map\": [{\"length\": true}]", "VariableMemoryMap Length is not right type"},
        BadValueCase{"NullAddress", "\"memory_map\": [{\"addr\": null}]",
                     "Value for 'MemoryMap Address' of invalid type!"},
        BadValueCase{"BadHexDigit", "\"memory_map\": [{\"addr\": \"0x12G\"}]",
                     "Value for 'MemoryMap Address' of invalid type!"},
        BadValueCase{"HexBeyond64Bits", "\"memory_map\": [{\"addr\": \"0x10000000000000000\"}]",
                     "Value for 'MemoryMap Address' does not fit in 64 bits"},
        BadValueCase{"UnknownOption", "\"memory_map\": [{\"options\": [\"FAST\"]}]", "Could not find option FAST"},
        BadValueCase{"IndexAbove1000", "\"partitions\": [{}], \"partitions[1001]\": {\"id\": 1}",
                     "Integer out of range"},
        BadValueCase{"DownloadBeyondTheEngine",
                     "\"download_files[300]\": {\"sec_pack\": \"a.bin\"}", "beyond the maximum of 256 download files"},
        BadValueCase{"RegionBeyondTheLoadMap",
                     "\"download_files\": [{\"region[8]\": {\"name\": \"a.bin\"}}]", "beyond the 8 entries"},
        BadValueCase{"Crc8InARegion",
                     "\"download_files\": [{\"region\": [{\"hash\": {\"crc8\": \"0x01\"}}]}]",
                     "Variable 'crc8' is not recognized in path corvane_fls.download_files[0].region[0].hash"},
        BadValueCase{"Crc8OfASecPack", "\"download_files\": [{\"sec_pack_hash\": {\"crc8\": \"0x01\"}}]",
                     "Variable 'crc8' is not recognized"},
        BadValueCase{"NotARegionList", "\"download_files\": [{\"parts\": [{\"name\": \"a\"}]}]",
                     "Variable 'name' is not recognized in path corvane_fls.download_files[0].parts[0]"},
        BadValueCase{"ParentFolderAsName", "\"boot_files\": [{\"name\": \"..\"}]",
                     "EmbeddedFile Name '..' is not a plain file name"},
        BadValueCase{"PathAsSecPack", "\"download_files\": [{\"sec_pack\": \"../../evil.bin\"}]",
                     "DownloadFile SecPack Name '../../evil.bin' is not a plain file name"},
        BadValueCase{"DriveInRegionName", "\"download_files\": [{\"region\": [{\"name\": \"C:evil.bin\"}]}]",
                     "DownloadFile MemoryMap Name 'C:evil.bin' is not a plain file name"},
        BadValueCase{"BackslashInMetaName", "\"meta_files\": [{\"name\": \"a\\\\b\"}]",
                     "EmbeddedFile Name 'a\\b' is not a plain file name"},
        // Generated sec pack names begin with the original name.
        BadValueCase{"PathAsOriginalName", "\"download_files\": [{\"orig_file_name\": \"../../x\"}]",
                     "DownloadFile Original Name '../../x' is not a plain file name"},
        BadValueCase{"DriveAsOriginalName", "\"download_files\": [{\"orig_file_name\": \"C:x.fls\"}]",
                     "DownloadFile Original Name 'C:x.fls' is not a plain file name"}),
    [](const testing::TestParamInfo<BadValueCase>& info) { return info.param.what; });

TEST(MetaJsonReader, BrokenJsonIsThrownWithItsLineAndPlace) {
  FlsMetaFile model;
  EXPECT_THAT(read_error(model, "{\"corvane_fls\": {\n\"a\": tru}}"),
              testing::MatchesRegex("Fls3MetaParser:.+ - JSON parser error at line 2: .*\n'.*'\n\n"));
}

TEST(MetaJsonReader, BrokenJsonShowsOnlyAShortExcerpt) {
  // Deeply nested input fails far from its end; the text must not carry the rest.
  std::string text = "{\"corvane_fls\": ";
  // The excerpt checked below begins with brackets, so reading stops inside the 300 nested levels
  // and not at the x. The 200000 spaces make an uncut excerpt far longer than the limit of 300
  // characters.
  text += std::string(300, '[') + "x" + std::string(200000, ' ') + "}";
  FlsMetaFile model;
  const std::string error = read_error(model, text);
  EXPECT_THAT(error, testing::HasSubstr("JSON parser error at line 1: "));
  // The failure output is shortened as well, so that an uncut message would not flood the log.
  EXPECT_LT(error.size(), 300u) << error.substr(0, 400);
  // The excerpt begins at the error position and marks the cut.
  EXPECT_THAT(error, testing::HasSubstr("\n'[[[["));
  EXPECT_THAT(error, testing::EndsWith("...'\n\n"));
}

TEST(MetaJsonReader, ExcerptKeepsAShortRestWholeAndMarksACut) {
  struct Case {
    std::string rest;
    std::string excerpt;
  };
  // Tests both sides of the limit: a rest of exactly this length comes back whole, while one
  // character more is cut to the limit and gets three dots, making the result longer than the
  // limit by 3.
  const std::string exact(kJsonErrorExcerptLength, 'a');
  const Case cases[] = {
      {"", ""}, {"tru}}", "tru}}"}, {exact, exact}, {exact + "b", exact + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(json_error_excerpt(c.rest.c_str()), c.excerpt) << c.rest;
  // A null position gives an empty excerpt, the same as an empty rest.
  EXPECT_EQ(json_error_excerpt(nullptr), "");
}

}  // namespace
