/*
 * Builds models by hand, writes them with Fls2Parser::save and checks the resulting bytes, the
 * changed model, or the error text when the save must fail. The fixture puts a 256-byte source
 * file in a temporary folder; regions and embedded files point into it, so expected payloads can
 * be worked out again from the same pattern. Tests that look inside a written file split it into
 * elements with walk and read fields at offsets from the element start, where a 12-byte header
 * comes before the body.
 */
#include "Fls2Parser.h"

#include "Crypto.h"
#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::error_of;
using k270test::get32;
using k270test::pattern;
using k270test::read_bytes;
using k270test::TempFolder;
using k270test::walk;
using k270test::WalkedElement;
using qorv::fls::DownloadFile;
using qorv::fls::EmbeddedFile;
using qorv::fls::Fls2Parser;
using qorv::fls::FlsMetaFile;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;

std::vector<uint32_t> types_of(const std::vector<WalkedElement>& elements) {
  std::vector<uint32_t> types;
  for (const auto& element : elements) types.push_back(element.type);
  return types;
}

class Fls2WriterTest : public testing::Test {
 protected:
  // folder_ has to stay declared before source_, which is built from it: members are initialised
  // in declaration order, whatever the initialiser list says.
  Fls2WriterTest() : source_(folder_ / "source.bin") { k270test::write_bytes(source_, pattern(256, 9)); }

  // A download file whose regions lie in the source file.
  DownloadFile& add_download(const std::string& name, const std::vector<uint64_t>& sizes) {
    model_.download_files.push_back(std::make_unique<DownloadFile>(source_, 0, 0));
    // The reference stays valid when more files are added, since a growing vector moves the owning
    // pointers and not the files they hold.
    DownloadFile& file = *model_.download_files.back();
    file.name = name;
    for (size_t j = 0; j < sizes.size(); ++j) {
      // Region j starts at byte 16 * j of the source, whatever the sizes before it. Sizes {4, 0,
      // 5} thus take bytes 0 to 3, nothing, and bytes 32 to 36.
      file.regions.push_back(std::make_unique<MemoryRegion>(source_, 16 * j, sizes[j]));
      file.regions.back()->set_size(sizes[j]);
    }
    return file;
  }
  Bytes save(const std::string& name = "out.fls") {
    const std::string target = folder_ / name;
    Fls2Parser::save(model_, target, 0);
    return read_bytes(target);
  }

  TempFolder folder_;
  std::string source_;
  FlsMetaFile model_;
};

TEST_F(Fls2WriterTest, AnEmptyModelGetsTheFixedElements) {
  const Bytes bytes = save();
  const auto elements = walk(bytes);
  EXPECT_EQ(types_of(elements), std::vector<uint32_t>({1000, 3, 4, 5, 6, 7, 8, 9, 10, 30, 13, 11, 17, 2}));
  // The end marker is a bare header, so the file stops 12 bytes after its offset.
  EXPECT_EQ(bytes.size(), elements.back().offset + 12);
  EXPECT_EQ(get32(bytes, 12 + 4), 0x693729F1u);
  // Tool version 5: Required then Used.
  EXPECT_EQ(get32(bytes, elements[3].offset + 12), 0x2000Cu);
  EXPECT_EQ(get32(bytes, elements[3].offset + 16), 0x30000u);
  // With 32-byte entries from the start of the body, 1628 bytes hold 50 of them (1600 bytes) and
  // 28 bytes more. Index 49, read below, is therefore the last entry.
  EXPECT_EQ(elements[11].size, 12u + 1628u);
  // Unused map entries start at 0xFFFFFFFF.
  EXPECT_EQ(get32(bytes, elements[11].offset + 12 + 32 * 49), 0xFFFFFFFFu);
}

struct FileTypeCase {
  const char* name;
  uint32_t file_type;
};
class FileTypeTest : public Fls2WriterTest, public testing::WithParamInterface<FileTypeCase> {};

TEST_P(FileTypeTest, FollowsTheTargetExtension) {
  const Bytes bytes = save(GetParam().name);
  EXPECT_EQ(get32(bytes, 12), GetParam().file_type);
}

// The extension is matched by case: modem.prg gives 1, while modem.PRG gives 2, the same as
// another extension or none.
INSTANTIATE_TEST_SUITE_P(Targets, FileTypeTest,
                         testing::Values(FileTypeCase {"modem.prg", 1}, FileTypeCase {"modem.PRG", 2},
                                         FileTypeCase {"modem.fls", 2}, FileTypeCase {"modem", 2}));

TEST_F(Fls2WriterTest, ATagTooLongForItsFieldIsCutInTheModelToo) {
  model_.memory_map.push_back(std::make_unique<MemoryArea>(4));
  // The tag has 16 characters and 15 survive. Saving writes the shortened tag back into the
  // caller's model, so a model may differ after a save.
  model_.memory_map.back()->tag = "SIXTEEN_CHARS_AB";
  model_.memory_map.back()->length = 4;
  testing::internal::CaptureStdout();
  Fls2Parser::save(model_, folder_ / "out.fls", 1);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(model_.memory_map[0]->tag, "SIXTEEN_CHARS_A");
  EXPECT_NE(text.find(" Warning> Cutting string to 'SIXTEEN_CHARS_A'"), std::string::npos);
}

TEST_F(Fls2WriterTest, EmptyRegionsAreSkippedAndLaterOnesKeepTheirIndex) {
  add_download("a.bin", {3});
  DownloadFile& second = add_download("b.bin", {4, 0, 5});
  // The recorded text is made up and not computed from the region's bytes. Finding 0x1234 in the
  // file shows that a recorded hash is taken over without being recomputed.
  second.regions[2]->hashes[qorv::HASH_XOR16] = "0x1234";
  second.sec_pack.store(pattern(2048, 1), 0);
  const Bytes bytes = save();
  std::vector<WalkedElement> data;
  for (const auto& element : walk(bytes)) {
    if (element.type == 12) data.push_back(element);
  }
  // Four regions give three data elements: region 0 of a.bin, then regions 0 and 2 of b.bin. The
  // empty region 1 writes nothing but still uses up its index.
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[2].uid, 1u);
  EXPECT_EQ(get32(bytes, data[2].offset + 12), 2u);                   // LoadMapIndex
  EXPECT_EQ(get32(bytes, data[2].offset + 12 + 12), 0x1234u);         // CRC from the hash text
  // Without a recorded hash the CRC is the xor16 of the region's data.
  const Bytes first = pattern(256, 9);
  // Region 0 of either file starts at source byte 0, so the two expected checksums cover the first
  // 3 and the first 4 bytes of the same pattern.
  EXPECT_EQ(get32(bytes, data[0].offset + 12 + 12), qorv::xor_checksum(Bytes(first.begin(), first.begin() + 3), 1));
  EXPECT_EQ(get32(bytes, data[1].offset + 12 + 12), qorv::xor_checksum(Bytes(first.begin(), first.begin() + 4), 1));
  EXPECT_EQ(get32(bytes, data[2].offset + 12 + 16), 5u);              // DataLength
  // The stored offset counts from the start of the file, not of the element: 12 bytes of header
  // and 28 of fields put the payload 40 bytes after the element's own offset.
  EXPECT_EQ(get32(bytes, data[2].offset + 12 + 24), data[2].offset + 40);  // DataOffset
  const Bytes source = pattern(256, 9);
  EXPECT_EQ(Bytes(bytes.begin() + data[2].offset + 40, bytes.begin() + data[2].offset + 45),
            Bytes(source.begin() + 32, source.begin() + 37));
  const auto elements = walk(bytes);
  // Only b.bin has a sec pack; code word and end marker carry the last UID.
  EXPECT_EQ(elements[elements.size() - 3].type, 15u);
  EXPECT_EQ(elements[elements.size() - 3].size, 12u + 2048u);
  EXPECT_EQ(elements[elements.size() - 2].uid, 1u);
  EXPECT_EQ(elements.back().uid, 1u);
}

TEST_F(Fls2WriterTest, ASecPackOfAnotherSizeThanTheFormatsIsRefused) {
  add_download("a.bin", {3}).sec_pack.store(pattern(100, 1), 0);
  EXPECT_NE(error_of([&] { save(); }).find("holds 100 bytes, not 2048"), std::string::npos);
}

struct InjectedCase {
  const char* name;
  const char* error;
};
class InjectedNameTest : public Fls2WriterTest, public testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedNameTest, WithoutAKnownMarkIsRefused) {
  model_.meta_files.push_back(std::make_unique<EmbeddedFile>(source_, GetParam().name, 0, 4));
  // The whole text is compared, including the number after "Fls2Parser:", so each of the three
  // names must be refused at its own place in the writer.
  EXPECT_EQ(error_of([&] { save(); }), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InjectedNameTest,
    testing::Values(InjectedCase {"notes.txt", "Fls2Parser:587 - Could not determine meta_file type of notes.txt"},
                    InjectedCase {"boot.bin", "Fls2Parser:609 - Could not determine meta_file type of boot.bin"},
                    InjectedCase {"data.cfg",
                                  "Fls2Parser:615 - Could not determine meta_file type[cfg] of data.cfg"}));

TEST_F(Fls2WriterTest, AnInjectedDescriptionIsWrittenBackAsItsOwnType) {
  model_.meta_files.push_back(std::make_unique<EmbeddedFile>(source_, "inj_archive.xml", 8, 6));
  const Bytes bytes = save();
  const auto elements = walk(bytes);
  const auto found = std::find_if(elements.begin(), elements.end(), [](const auto& e) { return e.type == 32; });
  ASSERT_NE(found, elements.end());
  EXPECT_EQ(found->size, 12u + 20u + 6u);
  EXPECT_EQ(get32(bytes, found->offset + 12 + 8), 6u);
}

TEST_F(Fls2WriterTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string target = folder_ / "out.fls";
  k270test::write_bytes(target, k270test::text_bytes("old contents"));
  // The second region starts at byte 16 and would end at 316, while the source has 256 bytes.
  add_download("a.bin", {3, 300});  // the second region runs past its holding file
  EXPECT_FALSE(error_of([&] { Fls2Parser::save(model_, target, 0); }).empty());
  EXPECT_EQ(read_bytes(target), k270test::text_bytes("old contents"));
  // A temporary left behind by the failed save would raise this count to 3.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);  // the source and the old target
}

TEST_F(Fls2WriterTest, AnUnwritableTargetIsNamed) {
  const std::string target = folder_ / "no-such-folder/out.fls";
  // rfind with position 0 returns 0 just when the text begins with the expected words; what
  // follows the path is left open.
  EXPECT_EQ(error_of([&] { Fls2Parser::save(model_, target, 0); }).rfind("Fls2Parser:428 - Could not open " + target, 0),
            0u);
}

TEST_F(Fls2WriterTest, SavingOverTheImageTheModelReadsFromKeepsItsData) {
  add_download("a.bin", {7, 9});
  const std::string elsewhere = folder_ / "elsewhere.fls";
  Fls2Parser::save(model_, elsewhere, 0);
  FlsMetaFile first;
  Fls2Parser(first, elsewhere, 0);
  // These bytes are kept before the second save because that save replaces the file they come
  // from. A writer that emptied its target first would lose region data it had yet to copy.
  const Bytes expected = read_bytes(elsewhere);
  // The regions of first lie in elsewhere.fls, which is replaced under them.
  Fls2Parser::save(first, elsewhere, 0);
  EXPECT_EQ(read_bytes(elsewhere), expected);
}

}  // namespace
