// The file-request packs read and written byte by byte, and the NVM files'
// view for the loader: names kept inside their folder, erased words cut,
// the header in front of the data.
#include "handler/file_request_nvm.h"
#include "handler/file_request_pack.h"

#include "temp_folder.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Shifts the value out low byte first, so the test data is the same whatever the byte order of the
// machine running it: le32(0x117) gives 17 01 00 00.
Bytes le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// Joins the parts in the order given with nothing between them, so a pack is spelled out field by
// field and its size is the sum of its parts.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// code under test can open it right away. Opening it this way also truncates, so a reused path
// holds only the new bytes.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty vector, the same as an empty file, so a test that
// must tell the two apart has to check for existence itself.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- packs ----

TEST(FileRequestPack, TypeNamesWithErrorForEverythingElse) {
  // The last two rows are the first number past the known types and the largest one possible. Both
  // get the name that type 0 has, so a name can be asked for any number a pack may carry.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "ERROR"},    {1, "START"},    {2, "START_ACK"}, {3, "READFILE"},
      {4, "DONE"},     {5, "DONE_ACK"}, {6, "ERROR"},     {0xFFFFFFFF, "ERROR"},
  };
  for (const auto& c : cases) EXPECT_STREQ(fr_pack_name(c.first), c.second) << c.first;
}

TEST(FileRequestPack, HeaderIsTypeThenLengthLittleEndian) {
  // The length is stored as 00 00 10 00. Read in the wrong byte order it would come out as 0x1000,
  // and the type as 0x03000000, so both checks catch a swapped reader.
  const Bytes header = cat({le32(0x03), le32(0x00100000)});
  const FrHeader read = fr_read_header(header.data());
  EXPECT_EQ(read.type, 3u);
  EXPECT_EQ(read.length, 0x100000u);
}

struct StartCase {
  const char* name;
  Bytes payload;
  const char* refusal;  // null: read
  uint32_t version;
  std::string hardware_id;
};

TEST(FileRequestPack, StartByVersion) {
  // The 12 bytes a START pack must have: a 32-bit version, minor 8 and major 10 in two bytes each
  // with the minor first, then another 32-bit value. The 11-byte row falls one short of this.
  const Bytes fixed = cat({le32(3), Bytes{8, 0, 10, 0}, le32(0x100000)});
  const StartCase cases[] = {
      {"version 2 ignores what follows", cat({le32(2), Bytes{8, 0, 10, 0}, le32(0x4000), text("junk")}), nullptr, 2,
       ""},
      {"version 3 id up to its NUL", cat({fixed, text("HW-1"), Bytes{0}, text("tail")}), nullptr, 3, "HW-1"},
      {"version 3 id without a NUL ends with the pack", cat({fixed, text("HW-22")}), nullptr, 3, "HW-22"},
      {"version 3 without an id", fixed, nullptr, 3, ""},
      {"short", Bytes(11, 0), "START pack of 11 bytes is too short (12 needed)", 0, ""},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrStart start;
    // An empty string means the pack was read and any other text is the refusal. The size passed
    // is exact, so for the id without a NUL the reader has to stop at the size rather than search
    // for a terminator.
    const std::string refusal = fr_read_start(c.payload.data(), static_cast<uint32_t>(c.payload.size()), &start);
    if (c.refusal != nullptr) {
      EXPECT_EQ(refusal, c.refusal);
      // A refused pack promises nothing about start, so its fields aren't compared and the version
      // and id in that row are only fillers.
      continue;
    }
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(start.version, c.version);
    EXPECT_EQ(start.ebl_minor, 8);
    EXPECT_EQ(start.ebl_major, 10);
    EXPECT_EQ(start.hardware_id, c.hardware_id);
  }
}

TEST(FileRequestPack, ReadFileLengthsAreChecked) {
  struct Case {
    const char* name;
    Bytes payload;
    const char* refusal;
    std::string file;
  };
  // A pack is 12 bytes of fields followed by the name. With a name length of 8 but only 5
  // characters there, 12 + 5 = 17 bytes are present and 12 + 8 = 20 are needed. The length
  // 0xFFFFFFF8 plus 12 wraps round to 4 in 32 bits, which a plain check of the sum would accept;
  // the name limit has to catch it. The longest name is 499 characters, as 500 is already refused.
  const Case cases[] = {
      {"plain", cat({le32(0x40), le32(3000), le32(7), text("ebl.fls")}), nullptr, "ebl.fls"},
      {"bytes past the name are left", cat({le32(0), le32(1), le32(3), text("a.bin")}), nullptr, "a.b"},
      {"a NUL ends the name", cat({le32(0), le32(1), le32(5), text("ab"), Bytes{0}, text("cd")}), nullptr, "ab"},
      {"empty name", cat({le32(0), le32(1), le32(0)}), nullptr, ""},
      {"longest name", cat({le32(0), le32(1), le32(499), Bytes(499, 'n')}), nullptr, std::string(499, 'n')},
      {"name over its buffer", cat({le32(0), le32(1), le32(500), Bytes(500, 'n')}),
       "READFILE name of 500 characters is too long", ""},
      {"huge name length", cat({le32(0), le32(1), le32(0xFFFFFFF8)}),
       "READFILE name of 4294967288 characters is too long", ""},
      {"name past the pack", cat({le32(0), le32(1), le32(8), text("short")}),
       "READFILE pack of 17 bytes is too short (20 needed)", ""},
      {"no room for the fields", Bytes(8, 0), "READFILE pack of 8 bytes is too short (12 needed)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrReadFile request;
    const std::string refusal =
        fr_read_readfile(c.payload.data(), static_cast<uint32_t>(c.payload.size()), &request);
    EXPECT_EQ(refusal, c.refusal != nullptr ? c.refusal : "");
    if (c.refusal == nullptr) {
      EXPECT_EQ(request.name, c.file);
    }
  }
  FrReadFile request;
  // Every byte of the two fields differs, so swapped fields or bytes would show. The length also
  // has its top bit set and must come back unchanged as an unsigned value.
  const Bytes payload = cat({le32(0x12345678), le32(0x9ABCDEF0), le32(1), text("x")});
  ASSERT_EQ(fr_read_readfile(payload.data(), static_cast<uint32_t>(payload.size()), &request), "");
  EXPECT_EQ(request.offset, 0x12345678u);
  EXPECT_EQ(request.length, 0x9ABCDEF0u);
}

TEST(FileRequestPack, DoneNeedsItsCode) {
  uint32_t code = 0;
  const Bytes done = le32(0x117);
  EXPECT_EQ(fr_read_done(done.data(), 4, &code), "");
  EXPECT_EQ(code, 0x117u);
  // The same four bytes are there, but the call is told of three: the reader must go by the size
  // it is given and not by what lies behind the pointer.
  EXPECT_EQ(fr_read_done(done.data(), 3, &code), "DONE pack of 3 bytes is too short (4 needed)");
}

TEST(FileRequestPack, AnswersTheHostBuilds) {
  // Filling with 0xEE first exposes any byte the writer skips, above all the 16 that must be zero.
  // Comparing whole vectors also pins the size constants: 24 bytes for this answer and 8 for each
  // of the other two.
  Bytes start_ack(kFrStartAckSize, 0xEE);
  fr_write_start_ack(start_ack.data());
  EXPECT_EQ(start_ack, cat({le32(2), le32(16), Bytes(16, 0)}));
  Bytes done_ack(kFrDoneAckSize, 0xEE);
  fr_write_done_ack(done_ack.data());
  EXPECT_EQ(done_ack, cat({le32(5), le32(0)}));
  Bytes header(kFrNvmHeaderSize, 0xEE);
  fr_write_nvm_header(header.data(), 0x01020304);
  EXPECT_EQ(header, cat({le32(1), le32(0x01020304)}));
}

// ---- NVM files ----

TEST(FileRequestNvmName, StaysInsideTheFolder) {
  const std::string folder = "/data/nvm";
  struct Case {
    std::string name;
    bool allowed;
  };
  // Two dots are refused only as the whole name, so "..nvm" is a plain file name. Slash, backslash
  // and colon are refused on every platform, even where a backslash or colon could be part of a
  // file name.
  const Case cases[] = {
      {"static.nvm", true}, {"..nvm", true},          {"../static.nvm", false}, {"a/b.nvm", false},
      {"a\\b.nvm", false},  {"c:x.nvm", false},       {"..", false},            {".", false},
      {"", false},          {"/abs/static.nvm", false},
  };
  for (const Case& c : cases) {
    // An empty path is the refusal, so callers must test for it before they open anything.
    const std::string path = fr_nvm_path(folder, c.name);
    EXPECT_EQ(!path.empty(), c.allowed) << c.name;
    if (c.allowed) {
      EXPECT_EQ(path, folder + platform::kPathSeparator + c.name);
    }
  }
  // Without a folder even a good name gives no path.
  EXPECT_EQ(fr_nvm_path("", "static.nvm"), "");
  EXPECT_TRUE(fr_is_nvm_name("static.nvm"));
  // The ending counts only at the very end of the name and with its dot, so neither a later
  // extension nor the bare word passes.
  EXPECT_FALSE(fr_is_nvm_name("static.nvm.bin"));
  EXPECT_FALSE(fr_is_nvm_name("nvm"));
}

TEST(FileRequestNvmTrim, DropsWholeErasedWordsFromTheEnd) {
  struct Case {
    const char* name;
    Bytes content;
    size_t kept;
  };
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  // Words are four bytes, counted back from the end of the file and not from its start. One byte 9
  // followed by eight of 0xFF therefore keeps 1 byte, where words counted from the start would
  // keep the 9 with three erased bytes behind it. A word goes only when all four bytes are 0xFF,
  // and fewer than four bytes make no word.
  const Case cases[] = {
      {"empty", {}, 0},
      {"three bytes of 0xFF stay", Bytes(3, 0xFF), 3},
      {"only erased words", Bytes(12, 0xFF), 0},
      {"three words after data", cat({data, Bytes(12, 0xFF)}), 8},
      {"a half-erased word stays", cat({data, Bytes{0x00, 0xFF, 0xFF, 0xFF}}), 12},
      {"words counted from the end", cat({Bytes{9}, Bytes(8, 0xFF)}), 1},
      {"nothing to cut", data, 8},
  };
  k270test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "file.nvm";
    write_file(path, c.content);
    // No case expects this value, so the call has to set the length itself, also when the result
    // is 0.
    uint32_t length = 0xDEAD;
    ASSERT_TRUE(fr_nvm_trim(path, &length));
    EXPECT_EQ(length, c.kept);
    // The file on disk must be cut too, not just the length reported, and the bytes kept must be
    // unchanged.
    EXPECT_EQ(read_file(path), Bytes(c.content.begin(), c.content.begin() + static_cast<std::ptrdiff_t>(c.kept)));
  }
  uint32_t length = 0;
  EXPECT_FALSE(fr_nvm_trim(folder / "missing.nvm", &length));
  // Opening a file for writing could create it, so the failed trim is checked to have left nothing
  // behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.nvm"));
}

TEST(FileRequestNvmRead, TheLoaderSeesTheHeaderThenTheFile) {
  k270test::TempFolder folder;
  const std::string path = folder / "f.nvm";
  const Bytes content = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  write_file(path, content);
  // What the loader should see: 8 header bytes, a 1 and the file's length of 10, then the 10 file
  // bytes, 18 in all.
  const Bytes view = cat({le32(1), le32(10), content});
  struct Case {
    uint64_t offset;
    uint32_t count;
    bool ok;
  };
  // Offsets count from the header, so offset 9 with 3 bytes gives 11, 12, 13, and offset 4 with 6
  // bytes gives the header's 0A 00 00 00 followed by 10, 11. Byte 17 is the last; a read that runs
  // past it fails as a whole instead of coming back short. The last offset would become a valid 8
  // if it were cut to 32 bits.
  const Case cases[] = {{8, 10, true}, {9, 3, true},   {0, 18, true},  {4, 6, true},
                        {17, 1, true}, {17, 2, false}, {18, 1, false}, {0x100000008ull, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes out(c.count, 0xEE);
    EXPECT_EQ(fr_nvm_read(path, c.offset, c.count, out.data()), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, Bytes(view.begin() + static_cast<std::ptrdiff_t>(c.offset),
                           view.begin() + static_cast<std::ptrdiff_t>(c.offset + c.count)));
    }
  }
  Bytes out(4);
  EXPECT_FALSE(fr_nvm_read(folder / "missing.nvm", 8, 4, out.data()));
}

}  // namespace
