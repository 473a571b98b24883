// The FLS3 container: archives made by Python's tarfile load; what we save
// lists and extracts with tar and tarfile and loads back the same; header
// fields, padding and the failures of a damaged archive.
#include "Fls3Parser.h"

#include "TarHeader.h"
#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "fls3_sample_model.h"
#include "host_tools.h"
#include "oracle_files.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using k270test::error_of;
using k270test::read_bytes;
using k270test::TempFolder;
using k270test::write_bytes;
using namespace qorv::fls;

// Both zeros together ask read_range for the whole content: callers compare the result with
// complete files, such as the 600 bytes of a sec pack.
std::vector<uint8_t> content_of(qorv::GenericFile& file) {
  std::vector<uint8_t> bytes;
  file.read_range(bytes, 0, 0);
  return bytes;
}

// Copies raw header bytes, NULs included, so an expected value with a NUL in it has to be built
// with an explicit length. The range offset to offset + size must lie inside the archive.
std::string field_text(const std::vector<uint8_t>& archive, size_t offset, size_t size) {
  return std::string(archive.begin() + static_cast<long>(offset), archive.begin() + static_cast<long>(offset + size));
}

// The sample model with its meta.json file, as an image save prepares it.
void prepare_for_save(FlsMetaFile& model) {
  // The model must be filled before to_json_bytes runs, since the description is made from what
  // the model holds at that moment. The caller sets model.path first, because the embedded files
  // take it in their constructors.
  k270test::fill_sample_model(model);
  model.meta_json_file = std::make_unique<FlsEmbedFile>(model.path, "meta.json", 0, 0);
  // The description is stored as the content of a file like the others, so a save can write it as
  // the member meta.json.
  model.meta_json_file->store(model.to_json_bytes(), 0);
}

class Fls3Container : public testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(Fls3Container, AnArchiveMadeByPythonLoads) {
  const std::string path = folder_ / "simple.fls3";
  // Works on a copy in the temporary folder, so the sample archive itself is not opened by the
  // parser.
  std::filesystem::copy_file(k270test::oracle_path("fls3/simple.fls3"), path);
  FlsMetaFile model;
  Fls3Parser::load_file(model, path, 0);
  EXPECT_EQ(model.file_type, FLS_FILE_TYPE_FLS3);
  EXPECT_EQ(model.chip_name, "VEKT7360");
  EXPECT_EQ(model.creation_date, "2021-03-04 05:06:07 +0000");
  ASSERT_EQ(model.boot_files.size(), 1u);
  // The member "boot/psi.bin" is known by its base name.
  EXPECT_EQ(model.boot_files[0]->name(), "psi.bin");
  EXPECT_EQ(content_of(*model.boot_files[0]), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(model.boot_files[0]->username(), "builder");
  // 1614834367 seconds is 2021-03-04 05:06:07 UTC, the same moment as the creation date checked
  // above: midnight of that day is 1614816000, plus 18367 seconds.
  EXPECT_EQ(model.boot_files[0]->modified(), 1614834367u);
  DownloadFile& download = *model.download_files[0];
  const std::vector<uint8_t> sec_pack = content_of(download.sec_pack);
  ASSERT_EQ(sec_pack.size(), 600u);
  // The cast keeps the low byte: 599 * 7 = 4193, and 4193 - 16 * 256 = 97. Checking the last byte
  // shows that the content was read to its end and from the right offset.
  EXPECT_EQ(sec_pack[599], static_cast<uint8_t>(599 * 7));
  EXPECT_EQ(content_of(*download.regions[0]), std::vector<uint8_t>(32, 'R'));
  // Compares addresses: the region has to point at the model's own memory_map entry, not at an
  // equal copy.
  EXPECT_EQ(download.regions[0]->area(), model.memory_map[0].get());
}

TEST_F(Fls3Container, WhatWeSaveLoadsBackWithTheSameFilesInOrder) {
  FlsMetaFile original;
  original.path = folder_ / "source.fls3";
  prepare_for_save(original);
  const std::string path = folder_ / "saved.fls3";
  Fls3Parser::save(original, path, 0);

  FlsMetaFile copy;
  Fls3Parser::load_file(copy, path, 0);
  // The dump covers the description but no file contents, which is why the loop further down
  // compares the bytes separately.
  EXPECT_EQ(k270test::model_dump(copy), k270test::model_dump(original));
  std::vector<std::string> names;
  for (qorv::GenericFile* file : copy.all_files()) names.push_back(file->name());
  // The empty region code_LoadMap1.bin is described, and so appears in both dumps, but it has no
  // content and is not among the listed files.
  EXPECT_EQ(names, (std::vector<std::string>{"info.txt", "psi.bin", "code_SecureBlock.bin", "code_LoadMap0.bin"}));
  const std::vector<qorv::GenericFile*> before = original.all_files();
  const std::vector<qorv::GenericFile*> after = copy.all_files();
  // The original lists its meta.json first, while the loaded copy does not list one, so entry i of
  // the copy matches entry i + 1 of the original.
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(content_of(*after[i]), content_of(*before[i + 1])) << i;
  // The save writes under a ".partial" name; once it has succeeded, nothing may be left under that
  // name.
  EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
}

TEST_F(Fls3Container, HeadersHoldTheWrittenFieldsAndMembersArePaddedTo512) {
  FlsMetaFile model;
  model.path = folder_ / "image.fls3";
  prepare_for_save(model);
  // Contents of exactly 512 and 513 bytes sit on both sides of a block boundary, the two places
  // where a padding formula goes wrong first.
  model.boot_files[0]->store(k270test::pattern_bytes(512, 9), 0);  // no padding after it
  model.meta_files[0]->store(k270test::pattern_bytes(513, 9), 0);  // 511 zero bytes after it
  model.meta_files[0]->modified(0x12345678);
  model.meta_files[0]->set_username("maker");
  const std::string path = folder_ / "saved.fls3";
  Fls3Parser::save(model, path, 0);
  const std::vector<uint8_t> archive = read_bytes(path);

  const size_t json_size = model.meta_json_file->size();
  // Start of the second member: the 512-byte header of meta.json, its content, then padding to the
  // next block. For a content of 1210 bytes, 1210 % 512 is 186 and the padding 326, giving 2048.
  // The outer modulo turns a padding of 512 into 0 when the size is already a multiple.
  const size_t info = 512 + json_size + (512 - json_size % 512) % 512;
  EXPECT_EQ(field_text(archive, info, 9), std::string("info.txt\0", 9));
  EXPECT_EQ(field_text(archive, info + 100, 8), std::string("000666 \0", 8));
  // User and group id, eight bytes each. The literal is split because an octal escape takes up to
  // three digits: written in one piece, "\0" would swallow the zeros that follow it.
  EXPECT_EQ(field_text(archive, info + 108, 16), std::string("000000 \0" "000000 \0", 16));
  // The size in octal, eleven digits and a space: 513 = 512 + 1 is 1001.
  EXPECT_EQ(field_text(archive, info + 124, 12), "00000001001 ");
  // The modification time 0x12345678 in octal, filled up to eleven digits with a leading zero.
  EXPECT_EQ(field_text(archive, info + 136, 12), "02215053170 ");
  // Spans three fields: the last two bytes of the checksum (NUL, space), the type '0' of a regular
  // file at 156 and the first byte of an empty link name at 157.
  EXPECT_EQ(field_text(archive, info + 154, 4), std::string("\0 0\0", 4));
  EXPECT_EQ(field_text(archive, info + 257, 8), std::string("ustar\0" "00", 8));
  EXPECT_EQ(field_text(archive, info + 265, 6), std::string("maker\0", 6));
  // The user name is written twice, as owner at 265 and as group at 297, 32 bytes further on.
  EXPECT_EQ(field_text(archive, info + 297, 6), std::string("maker\0", 6));
  const size_t padding = info + 512 + 513;
  EXPECT_EQ(std::vector<uint8_t>(archive.begin() + padding, archive.begin() + padding + 511), std::vector<uint8_t>(511, 0));
  // 513 content bytes and 511 zeros make 1024, so the next header starts on a block boundary
  // again.
  const size_t psi = padding + 511;
  EXPECT_EQ(field_text(archive, psi, 8), std::string("psi.bin\0", 8));
  EXPECT_EQ(field_text(archive, psi + 512 + 512, 20), "code_SecureBlock.bin") << "512 bytes need no padding";
  // Two zero blocks of 512 bytes mark the end of a tar archive.
  EXPECT_EQ(std::vector<uint8_t>(archive.end() - 1024, archive.end()), std::vector<uint8_t>(1024, 0));
}

TEST_F(Fls3Container, TarAndPythonListAndExtractWhatWeSave) {
  // The test needs real tools, so it is skipped rather than failed on a host that lacks them.
  if (!k270test::kHostToolsAvailable) GTEST_SKIP() << "no tar or python3 on this host";
  FlsMetaFile model;
  model.path = folder_ / "image.fls3";
  prepare_for_save(model);
  const std::string path = folder_ / "saved.fls3";
  Fls3Parser::save(model, path, 0);

  int status = 0;
  // Error output is joined to the listing, so a failing status is reported together with what tar
  // said.
  const std::string listing = k270test::run_command("tar -tvf " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << listing;
  // The mode 000666 in the header shows up here as rw for owner, group and others.
  EXPECT_THAT(listing, testing::ContainsRegex("-rw-rw-rw- .* 600 .* code_SecureBlock.bin"));
  EXPECT_THAT(listing, testing::ContainsRegex(" 16 .* psi.bin"));

  const std::string out = folder_ / "out";
  // Python gets the archive and the target folder as arguments, prints name:size for the members
  // in archive order, then unpacks them for the content checks below.
  const std::string python = k270test::run_command(
      "python3 -c \"import sys,tarfile; t=tarfile.open(sys.argv[1]); "
      "print(' '.join('%s:%d' % (m.name, m.size) for m in t.getmembers())); t.extractall(sys.argv[2])\" " + path +
          " " + out + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << python;
  // An exact match, with error output joined in: an extra member, another order or any message
  // from Python fails it. The empty code_LoadMap1.bin has no member.
  EXPECT_EQ(python, "meta.json:" + std::to_string(model.meta_json_file->size()) +
                        " info.txt:5 psi.bin:16 code_SecureBlock.bin:600 code_LoadMap0.bin:32\n");
  EXPECT_EQ(read_bytes(out + "/code_SecureBlock.bin"), k270test::pattern_bytes(600, 3));
  EXPECT_EQ(read_bytes(out + "/code_LoadMap0.bin"), k270test::pattern_bytes(32, 4));
}

TEST_F(Fls3Container, AFolderOfTheMembersLoadsAsAnImage) {
  const std::string unpacked = folder_ / "unpacked";
  std::filesystem::create_directory(unpacked);
  // The loader finds the description in a folder by the name meta.json, so the sample is renamed
  // while it is copied.
  std::filesystem::copy_file(k270test::oracle_path("fls3/simple.json"), unpacked + "/meta.json");
  write_bytes(unpacked + "/psi.bin", k270test::pattern_bytes(16, 1));
  write_bytes(unpacked + "/code_SecureBlock.bin", k270test::pattern_bytes(600, 2));
  write_bytes(unpacked + "/code_LoadMap0.bin", k270test::pattern_bytes(32, 3));
  FlsMetaFile model;
  // The capture has to exist before load_folder runs, because the file list is printed during the
  // load.
  k270test::CaptureCout out;
  Fls3Parser::load_folder(model, unpacked, 0);
  // The files are listed by name, not in the order they were written above, and meta.json is
  // numbered along with the rest.
  EXPECT_EQ(out.text(), "File [0] code_LoadMap0.bin\nFile [1] code_SecureBlock.bin\nFile [2] meta.json\nFile [3] psi.bin\n");
  // The three contents use different seeds and lengths, so a file matched to the wrong entry of
  // the description would show.
  EXPECT_EQ(content_of(*model.download_files[0]->regions[0]), k270test::pattern_bytes(32, 3));
  EXPECT_EQ(content_of(*model.boot_files[0]), k270test::pattern_bytes(16, 1));
}

TEST_F(Fls3Container, ALoneDescriptionLoadsOnlyWhenItNamesNoFile) {
  const std::string alone = folder_ / "alone.json";
  write_bytes(alone, k270test::read_bytes(k270test::oracle_path("fls3/simple.json")));
  FlsMetaFile model;
  // The description names psi.bin, the sec pack and one region, but a lone description brings no
  // members with it, so 3 is compared with 0.
  EXPECT_THAT(error_of([&] { Fls3Parser::load_meta(model, alone, 0); }),
              testing::MatchesRegex("Fls3Parser:.+ - Fls3Parser:.+ - JSON says 3 files. Actual files in FLS is 0"));
  const std::string bare = folder_ / "bare.json";
  // Names no file, so the counts agree at 0 and the load succeeds even with most of the
  // description left out.
  const std::string text = R"({"corvane_fls": {"tool_version": "x"}})";
  write_bytes(bare, std::vector<uint8_t>(text.begin(), text.end()));
  FlsMetaFile empty;
  Fls3Parser::load_meta(empty, bare, 0);
  EXPECT_EQ(empty.tool_version, "x");
  EXPECT_EQ(empty.file_type, FLS_FILE_TYPE_FLS3);
}

// The Python archive with one change, for the failures of a damaged file.
class DamagedArchive : public Fls3Container {
 protected:
  // Applies the change to the bytes in memory and writes them to the temporary folder, leaving the
  // sample as it is. The file name is fixed, so a second call in one test replaces the first
  // result.
  std::string damaged(const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = read_bytes(k270test::oracle_path("fls3/simple.fls3"));
    change(bytes);
    const std::string path = folder_ / "damaged.fls3";
    write_bytes(path, bytes);
    return path;
  }
  // Starts from a new model on each call, so nothing from an earlier load can affect the error
  // that is returned.
  std::string load_error(const std::string& path) {
    FlsMetaFile model;
    return error_of([&] { Fls3Parser::load_file(model, path, 0); });
  }
};

// Header checksum of the header at offset, stored as the writers do.
void fix_checksum(std::vector<uint8_t>& bytes, size_t offset) {
  // The copy is taken before the stored checksum is overwritten, so the sum is formed over the
  // header with all its other changes in place. Call this last, after the other edits.
  const std::vector<uint8_t> header(bytes.begin() + static_cast<long>(offset),
                                    bytes.begin() + static_cast<long>(offset + 512));
  // Six octal digits and a NUL fill bytes 148 to 154; the space goes into 155. Six digits are
  // enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
  std::snprintf(reinterpret_cast<char*>(&bytes[offset + 148]), 8, "%06o", qorv::fls::tar_checksum(header));
  bytes[offset + 155] = ' ';
}

TEST_F(DamagedArchive, OtherToolsMagicWithASpaceIsRefused) {
  // This archive has "ustar" followed by a space where the parser expects a NUL, and the error
  // shows the magic it found in brackets.
  EXPECT_THAT(load_error(k270test::oracle_path("fls3/gnu_magic.fls3")),
              testing::MatchesRegex("Fls3Parser:.+ - Fls3Parser:.+ - Corrupt Fls3 file\\[ustar \\]"));
}

TEST_F(DamagedArchive, AChangedNameByteFailsTheChecksum) {
  // Flipping the lowest bit of one name byte moves the header's sum by one while the stored
  // checksum stays, since fix_checksum is deliberately not called.
  const std::string path = damaged([](std::vector<uint8_t>& bytes) { bytes[2] ^= 1; });
  EXPECT_THAT(load_error(path), testing::HasSubstr(" - Checksum error in file " + path));
}

// The four members take 2048 + 1024 + 1536 + 1024 = 5632 bytes. Cutting the file there keeps each
// member whole, so the load fails only when it looks for the next header.
TEST_F(DamagedArchive, AnArchiveWithoutItsEndBlocksRunsIntoTheEnd) {
  const std::string path = damaged([](std::vector<uint8_t>& bytes) {
    // Members end at 512+1210+pad, 1024+16+pad, 512+600+pad, 512+32+pad.
    bytes.resize(2048 + 1024 + 1536 + 1024);
  });
  EXPECT_THAT(load_error(path), testing::MatchesRegex("Fls3Parser:.+ - .*Reached EOF"));
}

TEST_F(DamagedArchive, AMemberRunningPastTheEndIsRefused) {
  const std::string path = damaged([](std::vector<uint8_t>& bytes) {
    const size_t last = 2048 + 1024 + 1536;  // header of the region
    // Octal 100000 is 32768 bytes. Eleven digits are copied, which leaves the field's twelfth
    // byte, its terminator, untouched.
    std::memcpy(&bytes[last + 124], "00000100000", 11);
    // Without a matching checksum the load would stop at the checksum error and not reach the size
    // check.
    fix_checksum(bytes, last);
  });
  // The address is where the content starts: the header lies at 4608 = 0x1200, and 512 bytes later
  // is 0x1400.
  EXPECT_THAT(load_error(path), testing::HasSubstr("Member code_LoadMap0.bin of 32768 bytes at 0x00001400 runs past the end"));
}

TEST_F(DamagedArchive, AMemberTheDescriptionDoesNotCountFailsTheCount) {
  const std::string path = damaged([](std::vector<uint8_t>& bytes) {
    const size_t last = 2048 + 1024 + 1536;
    bytes[last] = 'X';  // another name: still four members, but one unknown
    fix_checksum(bytes, last);
    // Takes out the region's whole member, a 512-byte header and 32 bytes padded to 512. The end
    // blocks move up behind the sec pack, so the archive stays well formed and the file count is
    // what fails.
    bytes.erase(bytes.begin() + static_cast<long>(last), bytes.begin() + static_cast<long>(last + 1024));
  });
  // Both sides count the image's files, meta.json left out.
  EXPECT_THAT(load_error(path), testing::HasSubstr("JSON says 3 files. Actual files in FLS is 2"));
}

// Archives made by Python's tarfile whose description and members agree or
// disagree on names (oracles/make_fls3_agreement_oracle.py).
struct AgreementCase {
  const char* archive;
  const char* error;  // empty: loads
};

// Runs one test body over the table of archives below; the parameter decides whether a load or an
// error is expected.
class DescriptionAndMembers : public Fls3Container, public testing::WithParamInterface<AgreementCase> {};

TEST_P(DescriptionAndMembers, EveryDescribedFileHasExactlyItsOwnMember) {
  const std::string path = folder_ / GetParam().archive;
  std::filesystem::copy_file(k270test::oracle_path(std::string("fls3/agreement/") + GetParam().archive), path);
  FlsMetaFile model;
  if (*GetParam().error == '\0') {
    Fls3Parser::load_file(model, path, 0);
    ASSERT_EQ(model.boot_files.size(), 1u);
    ASSERT_EQ(model.meta_files.size(), 1u);
    // The two contents differ in length and in bytes, so members matched by position instead of by
    // name would be noticed in the reordered archive.
    EXPECT_EQ(content_of(*model.boot_files[0]), (std::vector<uint8_t>{'A', 'A', 'A'}));
    EXPECT_EQ(content_of(*model.meta_files[0]), (std::vector<uint8_t>{'B', 'B'}));
    return;
  }
  const std::string error = error_of([&] { Fls3Parser::load_file(model, path, 0); });
  std::string expected = GetParam().error;
  // The temporary path is known only at run time, so the table writes <path>, and its six
  // characters are replaced here. Just the first occurrence is replaced; a message with two would
  // need a loop.
  const std::string::size_type at = expected.find("<path>");
  if (at != std::string::npos) expected.replace(at, 6, path);
  EXPECT_THAT(error, testing::HasSubstr(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, DescriptionAndMembers,
    testing::Values(AgreementCase{"reordered.fls3", ""},
                    AgreementCase{"other_name.fls3",
                                  "Member 'z' of <path> is not named by the description (its file 'y' has no member)"},
                    AgreementCase{"named_thrice.fls3", "File 'x' is named more than once in the description"},
                    AgreementCase{"member_twice.fls3", "Member 'x' appears more than once in <path>"},
                    AgreementCase{"meta_twice.fls3", "Member 'meta.json' appears more than once in <path>"},
                    AgreementCase{"one_more.fls3", "JSON says 1 files. Actual files in FLS is 2"},
                    AgreementCase{"one_less.fls3", "JSON says 2 files. Actual files in FLS is 1"},
                    AgreementCase{"names_meta.fls3",
                                  "File 'meta.json' of the description would take the description's member"}),
    [](const testing::TestParamInfo<AgreementCase>& info) {
      std::string name = info.param.archive;
      // Test names may hold only letters, digits and underscores, so the extension is cut:
      // "other_name.fls3" becomes "other_name". The archive name must contain a dot, because
      // resize would throw on the npos that find returns without one.
      name.resize(name.find('.'));
      return name;
    });

struct NameCase {
  const char* name;
  // False means that the name passes the name check; the load then still fails, for want of a
  // member called meta.json.
  bool refused;
};

class MemberNames : public DamagedArchive, public testing::WithParamInterface<NameCase> {};

TEST_P(MemberNames, NamesThatWouldLeaveTheirFolderAreRefused) {
  const std::string path = damaged([this](std::vector<uint8_t>& bytes) {
    // The name field is cleared in full first, so a short name is followed by zeros and not by the
    // rest of the old one. The case names have to stay below 100 characters to keep a closing NUL.
    std::memset(&bytes[0], 0, 100);
    std::memcpy(&bytes[0], GetParam().name, std::strlen(GetParam().name));
    // The checksum is renewed so that the name check, and not the checksum, decides the outcome.
    fix_checksum(bytes, 0);
  });
  const std::string error = load_error(path);
  if (GetParam().refused) {
    EXPECT_THAT(error, testing::HasSubstr("Member name '" + std::string(GetParam().name) + "' is not a plain file name"));
  } else {
    // These names are cut down to their last part, "../../meta.jsn" to meta.jsn and "C:\x\m.json"
    // to m.json. Neither is meta.json, so the error about missing meta data proves that the name
    // itself was accepted.
    EXPECT_THAT(error, testing::HasSubstr("Meta data missing")) << "the name is kept inside the folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemberNames,
                         testing::Values(NameCase{"..", true}, NameCase{"a/..", true}, NameCase{"C:meta.json", true},
                                         NameCase{"dir/", true}, NameCase{"../../meta.jsn", false},
                                         NameCase{"C:\\x\\m.json", false}));

TEST_F(Fls3Container, AFailedSaveKeepsThePreviousArchive) {
  const std::string path = folder_ / "image.fls3";
  // Three bytes take the place of an earlier archive; the save does not need them to be a valid
  // one, and any change to them is easy to see.
  write_bytes(path, {1, 2, 3});
  struct Case {
    const char* what;
    std::function<void(FlsMetaFile&)> change;
    const char* message;
  };
  // The first two sizes and names are refused as they stand. The long name fails because 100
  // characters and a NUL need 101 bytes in a field of 100. In the last case set_size claims 40
  // bytes while the content stays at 32, which comes out when the content is read.
  const Case cases[] = {
      {"4 GiB", [](FlsMetaFile& m) { m.download_files[0]->regions[0]->set_size(0x100000000ull); },
       "File code_LoadMap0.bin of 4294967296 bytes is too large"},
      {"name", [](FlsMetaFile& m) { m.boot_files[0]->set_name("../psi.bin"); },
       "Member name '../psi.bin' is not a plain file name"},
      {"long name", [](FlsMetaFile& m) { m.boot_files[0]->set_name(std::string(100, 'n')); },
       "Array size does not match for entry 'Name': 100 < 101"},
      {"short file", [](FlsMetaFile& m) { m.download_files[0]->regions[0]->set_size(40); }, "File code_LoadMap0.bin gave 32 bytes instead of its size 40"},
  };
  for (const Case& c : cases) {
    FlsMetaFile model;
    model.path = folder_ / "source.fls3";
    // Each case starts from a freshly prepared model, so the change made for one cannot cause the
    // error of the next.
    prepare_for_save(model);
    c.change(model);
    EXPECT_THAT(error_of([&] { Fls3Parser::save(model, path, 0); }), testing::HasSubstr(c.message)) << c.what;
    // A failed save has to leave the target byte for byte as it was, and the next check wants its
    // partial file removed as well.
    EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{1, 2, 3})) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path + ".partial")) << c.what;
  }
}

TEST_F(Fls3Container, AMissingPathIsNamed) {
  FlsMetaFile model;
  const std::string path = folder_ / "none.fls3";
  EXPECT_THAT(error_of([&] { Fls3Parser::load_file(model, path, 0); }),
              testing::MatchesRegex("Fls3Parser:.+ - Fls File .*none.fls3 does not exist!"));
}

TEST(TarOctal, FieldsAreWrittenFromTheRightAndReadUpToNulOrSpace) {
  qorv::StructParser header = make_tar_header();
  set_tar_octal(header, "Size", 511);
  // 511 is 777 in octal, filled with zeros to eleven digits; the twelfth byte is a space.
  EXPECT_EQ(header.get_bytes("Size"), std::vector<uint8_t>({'0', '0', '0', '0', '0', '0', '0', '0', '7', '7', '7', ' '}));
  // The low 32 bits are 0xFFFFFFFF, eleven octal digits: 37777777777. The field has room for seven
  // digits and a space, so the leading 3777 is lost.
  set_tar_octal(header, "Mode", 0x1FFFFFFFFull);  // low 32 bits, digits beyond seven dropped
  EXPECT_EQ(header.get_bytes("Mode"), std::vector<uint8_t>({'7', '7', '7', '7', '7', '7', '7', ' '}));
  struct Case {
    const char* text;
    uint64_t value;
  };
  // Leading spaces are skipped and the NUL ends the number, so the second case reads octal 12,
  // which is 10. A field of blanks gives 0. The last value is 2^33 - 1 and needs a result wider
  // than 32 bits.
  const Case cases[] = {{"00000000777 ", 511}, {"   0000012\0 ", 10}, {"17777777777\0", 0x7FFFFFFF},
                        {"            ", 0}, {"77777777777 ", 077777777777ull}};
  for (const Case& c : cases) {
    // Takes exactly twelve bytes by pointer, so a NUL inside the text is copied too and does not
    // end it early.
    header.set_bytes("Size", std::vector<uint8_t>(c.text, c.text + 12));
    EXPECT_EQ(get_tar_octal(header, "Size"), c.value) << c.text;
  }
}

}  // namespace
