// The meta.json writer: the exact text layout (a golden file written by
// hand), validity for Python's json module, and the models it refuses
// because they would not read back the same.
#include "FlsMetaFile.h"

#include "Crypto.h"
#include "file_test_helpers.h"
#include "fls3_sample_model.h"
#include "host_tools.h"
#include "oracle_files.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace {

using k270test::error_of;
using namespace qorv::fls;

// Takes the model by non-const reference because writing can change it: write_json fills in an
// empty creation_date.
std::string written(FlsMetaFile& model) {
  std::ostringstream out;
  model.write_json(out);
  return out.str();
}

// The current time is the one value a golden file cannot hold.
std::string without_last_modified(const std::string& text) {
  // Matches a date, a time, a space and whatever follows up to the closing quote. A stamp in
  // another form stays unreplaced and makes the text comparison fail, so the form of the stamp is
  // tested too.
  static const std::regex kLastModified(R"("last_modified": "\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [^"]*")");
  return std::regex_replace(text, kLastModified, R"("last_modified": "LAST_MODIFIED")");
}

// The created date is compared as it stands, so the sample model has to bring a fixed one; left
// empty, it would be filled in during writing and differ from the golden file.
TEST(MetaJsonWriter, SampleModelGivesTheHandWrittenLayout) {
  FlsMetaFile model;
  k270test::fill_sample_model(model);
  EXPECT_EQ(without_last_modified(written(model)), k270test::read_oracle("meta_golden.json"));
}

// A creation date that is no date at all goes through unchanged, which shows that the writer
// copies the text without parsing it. The space after the opening brace belongs to the expected
// layout.
TEST(MetaJsonWriter, EmptyModelWritesVersionsDatesAndThePartitionMarkerOnly) {
  FlsMetaFile model;
  model.creation_date = "then";
  EXPECT_EQ(without_last_modified(written(model)),
            "{ \n"
            "  \"corvane_fls\": {\n"
            "    \"json_version\": \"1.0\",\n"
            "    \"tool_version\": \"\",\n"
            "    \"created\": \"then\",\n"
            "    \"last_modified\": \"LAST_MODIFIED\",\n"
            "    \"partition_config\": {\n"
            "      \"partition_marker\": \"0x00001234\"\n"
            "    }\n"
            "  }\n"
            "}\n");
}

// The first write stores the date in the model, and the second write must leave it alone.
// Otherwise a file saved twice would change its creation date.
TEST(MetaJsonWriter, AnEmptyCreationDateIsFilledOnceAndKept) {
  FlsMetaFile model;
  const std::string first = written(model);
  ASSERT_FALSE(model.creation_date.empty());
  EXPECT_NE(first.find("\"created\": \"" + model.creation_date + "\""), std::string::npos) << first;
  const std::string kept = model.creation_date;
  written(model);
  EXPECT_EQ(model.creation_date, kept);
}

TEST(MetaJsonWriter, QuotesAndControlCharactersAreEscaped) {
  FlsMetaFile model;
  model.tool_version = "say \"hi\" \\ \t";
  EXPECT_NE(written(model).find(R"("tool_version": "say \"hi\" \\ \u0009",)"), std::string::npos);
}

// The address needs more than 32 bits and has to come back as the text 0x123456789; written as a
// JSON number, Python would print 4886718345. The final newline of each output line comes from
// print.
TEST(MetaJsonWriter, PythonReadsWhatWeWrite) {
  if (!k270test::kHostToolsAvailable) GTEST_SKIP() << "no python3 on this host";
  k270test::TempFolder folder;
  FlsMetaFile model;
  k270test::fill_sample_model(model);
  model.tool_version = "quote \" backslash \\ tab \t";
  model.save_json(folder / "meta.json", false);
  int status = 0;
  const std::string output = k270test::run_command(
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "print(d['corvane_fls']['tool_version']); print(d['corvane_fls']['memory_map'][1]['addr'])\" " +
          (folder / "meta.json"),
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "quote \" backslash \\ tab \t\n0x123456789\n");
}

// One way to spoil the sample model. The field what becomes the end of the test's name, so it has
// to be unique and made of letters, digits and underscores.
struct RefusalCase {
  const char* what;
  std::function<void(FlsMetaFile&)> change;
  const char* message;
};

class MetaJsonWriterRefuses : public testing::TestWithParam<RefusalCase> {};

// The stream must still be empty after the error, so the writer has to find the problem before its
// first output. A check made halfway through would leave a truncated file behind.
TEST_P(MetaJsonWriterRefuses, ModelsThatWouldNotReadBackTheSame) {
  FlsMetaFile model;
  k270test::fill_sample_model(model);
  GetParam().change(model);
  std::ostringstream out;
  EXPECT_THAT(error_of([&] { model.write_json(out); }), testing::HasSubstr(GetParam().message));
  EXPECT_EQ(out.str(), "") << "a refused model writes nothing";
}

// The two CRC8 cases have a name for the hash but no way to write it, while XOR32 already fails at
// the name lookup. The NUL case passes the length 3, since a string built from the bare literal
// would end at the NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaJsonWriterRefuses,
    testing::Values(
        RefusalCase{"UnknownTechnology", [](FlsMetaFile& m) { m.technology = 7; },
                    "Technology code 7 is not NOR, NAND or FLASHLESS"},
        RefusalCase{"ChipNameWithoutVersion", [](FlsMetaFile& m) { m.chip_version.clear(); },
                    "Chip name and technology without a chip version"},
        RefusalCase{"UnnamedAreaOption", [](FlsMetaFile& m) { m.memory_map[1]->options.push_back(0x1000); },
                    "Option 0x00001000 of memory area BIN has no name"},
        RefusalCase{"Crc8OfARegion",
                    [](FlsMetaFile& m) { m.download_files[0]->regions[0]->hashes[qorv::HASH_CRC8] = "0x01"; },
                    "Hash crc8 of code_LoadMap0.bin cannot be written"},
        RefusalCase{"Crc8OfASecPack",
                    [](FlsMetaFile& m) { m.download_files[0]->sec_pack.hashes[qorv::HASH_CRC8] = "0x01"; },
                    "Hash crc8 of code_SecureBlock.bin cannot be written"},
        RefusalCase{"HashWithoutAName", [](FlsMetaFile& m) { m.boot_files[0]->hashes[qorv::HASH_XOR32] = "1"; },
                    "getHashAlgorithm 2 does not exist"},
        RefusalCase{"NameWithANul", [](FlsMetaFile& m) { m.tool_version = std::string("a\0b", 3); },
                    "NUL character"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.what; });

}  // namespace
