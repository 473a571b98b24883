#include "PackageInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FirmwarePaths.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

namespace {

// Binary mode keeps line ends and bytes beyond ASCII as they are in the file. A file that cannot
// be opened gives an empty string and no error.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is flushed and closed at the end of the statement, so a reader
// called next sees the whole text. An existing file is replaced, and an empty text still creates a
// file.
void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Both file names come before their versions, in the order of the fields: Carrier("7", "9", "ff",
// "f", "cf", "c") is id 7 in version 9 with image ff in version f. Six plain strings in a row are
// easily swapped unnoticed.
CarrierInfo Carrier(const char* id, const char* ver, const char* image, const char* image_ver, const char* pack,
                    const char* pack_ver) {
  return CarrierInfo{id, ver, image, image_ver, pack, pack_ver};
}

void ExpectSame(const PackageInfo& got, const PackageInfo& want) {
  EXPECT_EQ(got.package_ver, want.package_ver);
  EXPECT_EQ(got.package_type, want.package_type);
  // ASSERT leaves this helper only, and the caller goes on. Without it a list shorter than
  // expected would be read past its end in the loop below.
  ASSERT_EQ(got.carriers.size(), want.carriers.size());
  for (size_t i = 0; i < want.carriers.size(); ++i) {
    const CarrierInfo& g = got.carriers[i];
    const CarrierInfo& w = want.carriers[i];
    EXPECT_EQ(g.id, w.id) << i;
    EXPECT_EQ(g.ver, w.ver) << i;
    EXPECT_EQ(g.fw_image_file, w.fw_image_file) << i;
    EXPECT_EQ(g.fw_image_ver, w.fw_image_ver) << i;
    EXPECT_EQ(g.cust_pack_file, w.cust_pack_file) << i;
    EXPECT_EQ(g.cust_pack_ver, w.cust_pack_ver) << i;
  }
}

// The expected description counts in readable rows alone; the others leave it empty, and the test
// does not look at it.
struct ReadCase {
  const char* what;
  const char* xml;
  bool readable;
  PackageInfo expected;
};

// The line between readable and not is whether PackageVer, PackageType and CarrierList stand
// directly below Package. An empty PackageVer reads as an empty text, a missing one fails the
// read. Inside a carrier nothing is required: one with just a CustPack file gives that name and
// five empty fields.
const ReadCase kReadCases[] = {
    {"complete",
     R"(<?xml version="1.0" encoding="utf-8"?>
<!-- installed package -->
<Package>
	<PackageVer>18500.5001.99.00.00.00</PackageVer>
	<PackageType>FULL</PackageType>
	<CarrierList>
		<Carrier id="101" ver="18500.5001.00.01.08.39_.101.004">
			<FWImage file="fw.fls" ver="18500.5001.00.00.00.00"/>
			<CustPack file="cust.fls" ver="000.000"/>
		</Carrier>
		<Carrier id="102" ver="2.0">
			<FWImage file="fw2.fls" ver="2.1"/>
			<CustPack file="cust2.fls" ver="2.2"/>
		</Carrier>
	</CarrierList>
</Package>)",
     true,
     {"18500.5001.99.00.00.00",
      "FULL",
      {Carrier("101", "18500.5001.00.01.08.39_.101.004", "fw.fls", "18500.5001.00.00.00.00", "cust.fls", "000.000"),
       Carrier("102", "2.0", "fw2.fls", "2.1", "cust2.fls", "2.2")}}},
    {"empty carrier list", "<Package><PackageVer>1</PackageVer><PackageType>PART</PackageType><CarrierList/></Package>",
     true, {"1", "PART", {}}},
    {"elements and attributes in another order",
     R"(<Package><CarrierList><Carrier ver="9" id="7"><CustPack ver="c" file="cf"/><FWImage ver="f" file="ff"/></Carrier></CarrierList>
        <PackageType>FULL</PackageType><PackageVer>3</PackageVer></Package>)",
     true, {"3", "FULL", {Carrier("7", "9", "ff", "f", "cf", "c")}}},
    {"a carrier outside the list is ignored",
     R"(<Package><PackageVer>1</PackageVer><PackageType>FULL</PackageType>
        <Carrier id="stray" ver="1"><FWImage file="x" ver="1"/><CustPack file="y" ver="1"/></Carrier>
        <CarrierList><Carrier id="1" ver="1"><FWImage file="a" ver="2"/><CustPack file="b" ver="3"/></Carrier>
        <Other id="no"/></CarrierList></Package>)",
     true, {"1", "FULL", {Carrier("1", "1", "a", "2", "b", "3")}}},
    {"missing children and attributes read as empty",
     R"(<Package><PackageVer/><PackageType>FULL</PackageType><CarrierList>
        <Carrier><CustPack file="only.fls"/></Carrier><Carrier id="2" ver="1"><FWImage ver="5"/></Carrier>
        </CarrierList></Package>)",
     true, {"", "FULL", {Carrier("", "", "", "", "only.fls", ""), Carrier("2", "1", "", "5", "", "")}}},
    {"first of repeated top-level elements counts",
     "<Package><PackageVer>1</PackageVer><PackageVer>2</PackageVer><PackageType>A</PackageType>"
     "<PackageType>B</PackageType><CarrierList/></Package>",
     true, {"1", "A", {}}},
    {"no CarrierList", "<Package><PackageVer>1</PackageVer><PackageType>FULL</PackageType></Package>", false, {}},
    {"no PackageVer", "<Package><PackageType>FULL</PackageType><CarrierList/></Package>", false, {}},
    {"no PackageType", "<Package><PackageVer>1</PackageVer><CarrierList/></Package>", false, {}},
    {"top-level elements one level too deep",
     "<Package><Inner><PackageVer>1</PackageVer><PackageType>F</PackageType><CarrierList/></Inner></Package>", false,
     {}},
    {"not XML", "PK\x03\x04 this is a zip", false, {}},
    {"unclosed element", "<Package><PackageVer>1</PackageVer><PackageType>FULL</PackageType><CarrierList>", false, {}},
    {"empty file", "", false, {}},
};

TEST(ReadPackageInfo, ReadsElementsAndAttributesAsGiven) {
  k270test::TempFolder folder;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = folder.path() / kPackageInfoFileName;
    WriteAll(path, c.xml);
    PackageInfo info;
    // A marker for the failing rows: a read that fails must leave the caller's description as it
    // was, without a half-filled result.
    info.package_ver = "left over";
    // Stops the test at the first wrong answer, since the branch below relies on the result
    // matching the row.
    ASSERT_EQ(ReadPackageInfo(path, info), c.readable);
    if (c.readable) {
      ExpectSame(info, c.expected);
    } else {
      EXPECT_EQ(info.package_ver, "left over");
    }
  }
}

// A text that ends inside a UTF-8 sequence: the parser must not read on past
// its end. The bytes behind it, inside the string's own buffer, would finish
// the document.
TEST(ParsePackageInfo, StopsAtTheEndOfTheText) {
  // The last byte, \xF0, opens a UTF-8 sequence of four bytes, of which the text holds just the
  // first.
  const std::string visible = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Package><PackageVer>1\xF0";
  // The three NULs take the place of the missing bytes, so a parser that steps four bytes on from
  // \xF0 lands exactly on </PackageVer>. The length is passed because the literal alone would end
  // at its first NUL.
  std::string text = visible + std::string("\0\0\0", 3) +
                     "</PackageVer><PackageType>FULL</PackageType><CarrierList/></Package>";
  text.resize(visible.size());  // the rest stays in the buffer, unseen
  PackageInfo info;
  // Success here would mean that the closing tags behind the end had been read, since the visible
  // text closes neither PackageVer nor Package.
  EXPECT_FALSE(ParsePackageInfo(text, info));
}

TEST(ReadPackageInfo, MissingFileIsUnreadable) {
  k270test::TempFolder folder;
  PackageInfo info;
  EXPECT_FALSE(ReadPackageInfo(folder.path() / "absent.xml", info));
  // On POSIX systems a folder can be opened for reading and fails at the first read, so a
  // successful open alone does not make a path readable.
  EXPECT_FALSE(ReadPackageInfo(folder.path(), info));  // a folder, not a file
}

// The rows go from ordinary values to empty strings and to the characters XML gives a meaning:
// ampersand, angle brackets and both kinds of quotes, in element text and in attributes.
TEST(WritePackageInfo, RoundTripsThroughTheReader) {
  const PackageInfo cases[] = {
      {"18500.5001.99.00.00.00", "FULL", {Carrier("101", "1.2", "fw.fls", "3.4", "cust.fls", "000.000")}},
      {"1.0", "PART", {}},
      {"", "", {Carrier("", "", "", "", "", "")}},
      {"1 & 2 <3>", "\"quoted\" 'single'",
       {Carrier("a&b", "<v>", "dir\\fw \"x\".fls", "1", "ü.fls", "2"), Carrier("2", "2", "b", "b", "c", "c"),
        Carrier("3", "3", "d", "d", "e", "e")}},
  };
  k270test::TempFolder folder;
  for (const PackageInfo& original : cases) {
    SCOPED_TRACE(original.package_ver);
    const std::filesystem::path path = folder.path() / kPackageInfoFileName;
    // The path is the same for each row, so a failed write must stop the test here; otherwise the
    // file of the row before could be read in its place.
    ASSERT_TRUE(WritePackageInfo(path, original));
    PackageInfo read;
    ASSERT_TRUE(ReadPackageInfo(path, read)) << ReadAll(path);
    ExpectSame(read, original);
  }
}

// Texts the reader would change if they were written as they are: blanks it
// condenses or drops, byte order marks it drops, "&#x" it would decode.
TEST(WritePackageInfo, TextsTheReaderWouldChangeReadBackTheSame) {
  // One literal is split after \xBF because a hex escape takes in all hex digits that follow, and
  // the 1 would become part of it.
  const std::string texts[] = {" 1", "1 ", "1  2", "   ", "\t 1", " \r1", "\xEF\xBB\xBF" "1", "\xEF\xBF\xBE",
                               "&#x41;", " &", "a ]] > b "};
  k270test::TempFolder folder;
  const std::filesystem::path path = folder.path() / kPackageInfoFileName;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The changing text goes into the two elements. The carrier's attributes stay the same and
    // have their own leading, trailing and doubled blanks, which must survive as well.
    const PackageInfo original{text, text, {Carrier(" id ", "  ", "a  b", " v", "c ", "\t")}};
    ASSERT_TRUE(PackageInfoIsWritable(original));
    ASSERT_TRUE(WritePackageInfo(path, original));
    PackageInfo read;
    ASSERT_TRUE(ReadPackageInfo(path, read)) << ReadAll(path);
    ExpectSame(read, original);
  }
}

// What cannot be written so that it reads back the same is refused.
TEST(WritePackageInfo, RefusesTextsThatWouldNotReadBackTheSame) {
  // Each row needs two things at once. The leading blank in " ]]>" calls for verbatim writing, and
  // a CDATA section cannot hold its own end mark; without the blank the same mark is accepted
  // further down. "&#x41;" is refused as an attribute although the test above accepts it as
  // element text.
  const struct {
    const char* what;
    PackageInfo info;
  } cases[] = {
      {"verbatim text holding the CDATA end", {" ]]>", "FULL", {}}},
      {"verbatim text holding a line end", {"1", " 1\n", {}}},
      {"attribute holding a reference", {"1", "FULL", {Carrier("&#x41;", "1", "f", "1", "c", "1")}}},
  };
  k270test::TempFolder folder;
  const std::filesystem::path path = folder.path() / kPackageInfoFileName;
  for (const auto& c : cases) {
    EXPECT_FALSE(PackageInfoIsWritable(c.info)) << c.what;
    EXPECT_FALSE(WritePackageInfo(path, c.info)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
  // Line ends and "]]>" in a text that needs no protection are written as
  // references and read back.
  const PackageInfo plain{"1\n2", "a]]>b", {}};
  // Has to come after the loop, because it creates the file whose absence the loop checks.
  ASSERT_TRUE(WritePackageInfo(path, plain));
  PackageInfo read;
  ASSERT_TRUE(ReadPackageInfo(path, read));
  ExpectSame(read, plain);
}

// The two descriptions the fuzz target's oracle stopped at (now its seeds):
// whatever the writer takes reads back the same.
TEST(WritePackageInfo, FuzzFindingsRoundTrip) {
  k270test::TempFolder folder;
  const std::filesystem::path path = folder.path() / kPackageInfoFileName;
  for (const char* name : {"package_info_roundtrip_1.xml", "package_info_roundtrip_2.xml"}) {
    SCOPED_TRACE(name);
    PackageInfo original;
    // A missing seed gives an empty text, which the reader refuses as it does an empty file, so
    // the test fails here instead of passing without a seed.
    ASSERT_TRUE(ParsePackageInfo(
        ReadAll(std::filesystem::path(K270_SOURCE_DIR) / "updater/fuzz/corpus/package_info" / name), original));
    ASSERT_TRUE(WritePackageInfo(path, original));
    PackageInfo read;
    ASSERT_TRUE(ReadPackageInfo(path, read)) << ReadAll(path);
    ExpectSame(read, original);
  }
}

TEST(WritePackageInfo, WritesTheLayoutInItsOrder) {
  k270test::TempFolder folder;
  const std::filesystem::path path = folder.path() / kPackageInfoFileName;
  WriteAll(path, "an older file that must be replaced entirely, longer than the new one will be ................"
                 "..........................................................................................."
                 "...........................................................................................");
  const PackageInfo info{"5.6", "FULL", {Carrier("101", "1.2", "fw.fls", "3.4", "cust.fls", "0.0")}};
  ASSERT_TRUE(WritePackageInfo(path, info));
  const std::string text = ReadAll(path);
  // rfind with position 0 looks at the start alone, so anything before the declaration, a byte
  // order mark included, fails this.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << text;
  EXPECT_EQ(text.find("standalone"), std::string::npos);
  EXPECT_EQ(text.find("older file"), std::string::npos);
  const char* in_order[] = {"<Package>",
                            "<PackageVer>5.6</PackageVer>",
                            "<PackageType>FULL</PackageType>",
                            "<CarrierList>",
                            "<Carrier id=\"101\" ver=\"1.2\">",
                            "<FWImage file=\"fw.fls\" ver=\"3.4\" />",
                            "<CustPack file=\"cust.fls\" ver=\"0.0\" />",
                            "</Carrier>",
                            "</CarrierList>",
                            "</Package>"};
  // Each search starts one character behind the start of the last match, so the pieces must appear
  // in this order. Indentation and line ends between them are left open.
  size_t at = 0;
  for (const char* piece : in_order) {
    const size_t found = text.find(piece, at);
    // npos + 1 is 0, so going on after a miss would restart the search at the top and hide a wrong
    // order.
    ASSERT_NE(found, std::string::npos) << piece << " after offset " << at << " in\n" << text;
    at = found + 1;
  }
}

TEST(WritePackageInfo, ReportsAFileItCannotWrite) {
  k270test::TempFolder folder;
  const PackageInfo info{"1", "FULL", {}};
  // The writer does not create the missing parent folder; it reports failure, and creating folders
  // stays with the caller.
  EXPECT_FALSE(WritePackageInfo(folder.path() / "missing" / kPackageInfoFileName, info));
  EXPECT_FALSE(WritePackageInfo(folder.path(), info));  // a folder in the way
}

// The file declares UTF-8; texts read from a file in another encoding would
// make it unreadable, so the writer refuses them.
TEST(WritePackageInfo, RefusesTextsThatAreNotUtf8) {
  k270test::TempFolder folder;
  const std::filesystem::path path = folder.path() / kPackageInfoFileName;
  // The texts break UTF-8 in different ways: bytes of a one-byte encoding, a sequence cut short,
  // an encoded surrogate and an overlong form. Checking the lead bytes alone would let some of
  // them through.
  const char* bad[] = {"T\xE9l\xE9", "\xC7", "a\xE2\x82", "\xED\xA0\x80", "\xC0\xAF"};
  for (const char* text : bad) {
    PackageInfo info{"1", "FULL", {Carrier("1", "1", "fw", "1", text, "1")}};
    EXPECT_FALSE(PackageInfoIsWritable(info)) << text;
    EXPECT_FALSE(WritePackageInfo(path, info)) << text;
    EXPECT_FALSE(std::filesystem::exists(path));
    // With the carrier gone the bad text stands in an element alone, so this refusal cannot come
    // from the attribute.
    info.carriers.clear();
    info.package_ver = text;
    EXPECT_FALSE(WritePackageInfo(path, info)) << text;
  }
  // A description in another encoding reads with its bytes as they are.
  WriteAll(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Package><PackageVer>1</PackageVer>"
                 "<PackageType>FULL</PackageType><CarrierList><Carrier id=\"T\xE9l\xE9\" ver=\"1\"/></CarrierList>"
                 "</Package>");
  PackageInfo legacy;
  ASSERT_TRUE(ReadPackageInfo(path, legacy));
  ASSERT_EQ(legacy.carriers.size(), 1u);
  EXPECT_EQ(legacy.carriers[0].id, "T\xE9l\xE9");
  // Reading a description does not mean it can be written again: the bytes kept from the other
  // encoding are not UTF-8, and the copy is refused.
  EXPECT_FALSE(WritePackageInfo(folder.path() / "copy.xml", legacy));
}

// The whole text is compared, without trimming: " FULL" and "FULLY" are partial packages, and so
// is an empty type.
TEST(IsFullPackage, IgnoresLetterCaseOnly) {
  for (const char* full : {"FULL", "full", "Full", "fUlL"}) EXPECT_TRUE(IsFullPackage({"", full, {}})) << full;
  for (const char* partial : {"", "FUL", "FULLY", " FULL", "PART"}) {
    EXPECT_FALSE(IsFullPackage({"", partial, {}})) << partial;
  }
}

#ifndef _WIN32
// The empty path names the installed description of the process's database.
TEST(ReadPackageInfo, EmptyPathReadsTheInstalledDescription) {
  k270test::TempFolder folder;
  platform::set_stand_in_root(folder.path().string());
  const char* tmpdir = std::getenv("TMPDIR");
  // The value is copied before setenv runs, because the pointer from getenv may no longer be valid
  // after the variable changes. An empty value is treated like an unset one.
  const std::string saved_tmpdir = tmpdir ? tmpdir : "";
  setenv("TMPDIR", folder.path().string().c_str(), 1);
  // A destructor restores the variable even when an ASSERT returns early. It is declared after the
  // folder and so runs before the folder is removed, and TMPDIR does not point at a deleted folder
  // in between.
  struct Restore {
    std::string value;
    ~Restore() {
      if (value.empty()) {
        unsetenv("TMPDIR");
      } else {
        setenv("TMPDIR", value.c_str(), 1);
      }
    }
  } restore{saved_tmpdir};
  const std::filesystem::path installed =
      folder.path() / "ProgramData" / "Corvane" / "MBIM Workbench" / "FirmwareDatabase" / "PreInstalled";
  // Asked for once the root and TMPDIR are set, as the expected path lies below the one and the
  // unpack folder checked next below the other.
  ASSERT_EQ(CFirmwarePaths::Instance().PreInstalled(), installed);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "zoltaryziptmp"));
  std::filesystem::create_directories(installed);
  ASSERT_TRUE(WritePackageInfo(installed / kPackageInfoFileName, {"7.7", "FULL", {}}));
  PackageInfo info;
  ASSERT_TRUE(ReadPackageInfo("", info));
  EXPECT_EQ(info.package_ver, "7.7");
}
#endif

}  // namespace
