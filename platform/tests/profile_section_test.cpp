// Whole sections of settings files: the posix reader must list them as
// GetPrivateProfileSectionA does. Under Wine the same files go through the
// real function and the table must hold there too.
#include "platform/ini_text.h"
#include "platform/profile_section.h"
#include "platform/stand_in_root.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>

namespace {

// One settings file with the entries expected from one section. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct SectionCase {
  const char* name;
  const char* text;
  const char* section;
  std::vector<std::string> entries;
};

// Expected entries stand in file order. Blanks around key and value go, but quotes, repeated keys
// and a lone key stay. A header that comes again later, even in other case, adds nothing to the
// first.
const SectionCase kCases[] = {
    {"Plain", "[general]\nsarmode=3\ngnns=on\n", "general", {"sarmode=3", "gnns=on"}},
    {"BlanksAroundKeyAndValueGo", "[general]\r\n  sarmode  =  3  \r\n\r\n", "general", {"sarmode=3"}},
    {"QuotesStay", "[Parameter]\nAT0=\"1,2\"\n", "Parameter", {"AT0=\"1,2\""}},
    {"LineWithoutEquals", "[Parameter]\nlonely\nAT1=5\n", "Parameter", {"lonely", "AT1=5"}},
    {"CommentsLeftOut", "[Parameter]\n;AT0=1\nAT1=2\n", "Parameter", {"AT1=2"}},
    {"EmptyValueKeepsEquals", "[general]\ncarrierid=\n", "general", {"carrierid="}},
    {"RepeatedKeysAllListed", "[general]\nsarmode=1\nsarmode=2\n", "general", {"sarmode=1", "sarmode=2"}},
    {"SectionNameIgnoresCase", "[GENERAL]\nnmeacom=on\n", "general", {"nmeacom=on"}},
    {"OtherSectionsStayOut", "[a]\nx=1\n[general]\ny=2\n[b]\nz=3\n", "general", {"y=2"}},
    {"MissingSection", "[other]\nx=1\n", "general", {}},
    {"OnlyTheFirstOfRepeatedHeaders", "[general]\na=1\n[other]\nx=1\n[GENERAL]\nb=2\n", "general", {"a=1"}},
    {"EqualsInsideValue", "[Parameter]\nAT2=a=b\n", "Parameter", {"AT2=a=b"}},
};

class SectionCases : public ::testing::TestWithParam<SectionCase> {
 protected:
  std::string write_file() {
    // Written in binary mode so that line ends reach the reader exactly as the case gives them;
    // text mode on Windows would turn "\n" into "\r\n".
    const std::string path = folder_ / "settings.ini";
    std::ofstream(path, std::ios::binary) << GetParam().text;
    return path;
  }
  k270test::TempFolder folder_;
};

TEST_P(SectionCases, ListedAsTheProfileFunctionsList) {
  // GetParam refers to the current case, and each case runs with a fixture and folder of its own.
  const SectionCase& c = GetParam();
  EXPECT_EQ(platform::profile_section(write_file(), c.section), c.entries);
}

// Our reader over the same text, whatever the build: under Wine this is the
// differential check against the real function above.
TEST_P(SectionCases, ReaderAgreesWithTheProfileFunctions) {
  const SectionCase& c = GetParam();
  // Off Windows both sides are expected to come from the same rules; on Windows the right side is
  // the system's answer.
  EXPECT_EQ(platform::IniText(c.text).section_entries(c.section), platform::profile_section(write_file(), c.section));
}

INSTANTIATE_TEST_SUITE_P(Files, SectionCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.name); });

TEST(ProfileSection, MissingFileListsNothing) {
  k270test::TempFolder folder;
  EXPECT_TRUE(platform::profile_section(folder / "absent.ini", "general").empty());
}

TEST(ProfileSection, LongSectionsComeWhole) {
  k270test::TempFolder folder;
  const std::string path = folder / "long.ini";
  std::ofstream out(path, std::ios::binary);
  out << "[Parameter]\n";
  // Each entry is "AT", the number, "=" and 20 letters. With its NUL that makes 24 bytes plus the
  // digits, so 2000 entries and the closing NUL come to 54891 bytes, well over the 40460 asked for
  // below.
  for (int i = 0; i < 2000; ++i) out << "AT" << i << "=" << std::string(20, 'v') << "\n";
  // Closed before reading, or the last lines might still sit in the stream's buffer.
  out.close();
  const auto entries = platform::profile_section(path, "Parameter");
  ASSERT_EQ(entries.size(), 2000u);
  EXPECT_EQ(entries.back(), "AT1999=" + std::string(20, 'v'));
  EXPECT_GT(platform::profile_section_bytes(entries), 8092u * 5);
}

TEST(ProfileSection, BytesCountEachEntryItsNulAndTheClosingNul) {
  EXPECT_EQ(platform::profile_section_bytes({}), 1u);
  // "a=1" takes 4 bytes and "bb" takes 3, each with its NUL, and the closing NUL makes 8. An empty
  // list still needs that last one.
  EXPECT_EQ(platform::profile_section_bytes({"a=1", "bb"}), 4u + 3u + 1u);
}

#ifndef _WIN32
TEST(ProfileSection, BareNamesAreLookedForInTheWindowsFolder) {
  k270test::TempFolder root;
  platform::set_stand_in_root(root.path().string());
  std::filesystem::create_directories(root.path() / "windows");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read by its bare name.
  std::ofstream(root / "windows/bodysar.ini") << "[Parameter]\nAT0=1\n";
  EXPECT_EQ(platform::profile_section("bodysar.ini", "Parameter"), std::vector<std::string>{"AT0=1"});
  // The root outlives this test while its folder does not, so it is reset for the tests that
  // follow.
  platform::set_stand_in_root("");
}
#else
TEST(ProfileSection, BareNamesAreLookedForInTheWindowsFolder) {
  char folder[MAX_PATH] = {};
  // A return of 0 means the call failed and the folder name cannot be used.
  ASSERT_GT(GetWindowsDirectoryA(folder, MAX_PATH), 0u);
  const std::string path = std::string(folder) + "\\k270-section-test.ini";
  std::ofstream(path) << "[Parameter]\nAT0=1\n";
  EXPECT_EQ(platform::profile_section("k270-section-test.ini", "Parameter"), std::vector<std::string>{"AT0=1"});
  // The file lies in the real Windows folder, where no TempFolder clears it away.
  DeleteFileA(path.c_str());
}
#endif

}  // namespace
