// Settings files: the posix reader must answer as the Windows profile
// functions do. Under Wine the same files go through both and must agree.
#include "platform/ini_text.h"
#include "platform/profile.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// One row feeds both parameterised tests: the text goes into a file, the section and key are
// looked up in it, and the string and integer answers are listed separately because their
// fallbacks apply in different cases.
struct IniCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* string_value;  // GetPrivateProfileString with fallback "dflt"
  int int_value;             // GetPrivateProfileInt with fallback -1
};

// The string fallback applies only when the key is not found under its section, so an empty value
// stays "". The integer fallback also covers the empty value, while text without a leading number
// gives 0: "" reads as -1 but "abc" as 0. A leading number counts whatever follows it, so "2 ;
// all" gives 2.
const IniCase kCases[] = {
    {"Plain", "[BASE_CONFIG]\nLOG_LV=2\n", "BASE_CONFIG", "LOG_LV", "2", 2},
    {"CrLfAndBlanks", "[BASE_CONFIG]\r\n  LOG_LV  =  0  \r\n", "BASE_CONFIG", "LOG_LV", "0", 0},
    {"NamesIgnoreCase", "[base_config]\nlog_lv=1\n", "BASE_CONFIG", "LOG_LV", "1", 1},
    {"Negative", "[BASE_CONFIG]\nLOG_LV=-1\n", "BASE_CONFIG", "LOG_LV", "-1", -1},
    {"TextAfterNumber", "[BASE_CONFIG]\nLOG_LV=2 ; all\n", "BASE_CONFIG", "LOG_LV", "2 ; all", 2},
    {"NotANumber", "[BASE_CONFIG]\nLOG_LV=abc\n", "BASE_CONFIG", "LOG_LV", "abc", 0},
    {"Hex", "[BASE_CONFIG]\nLOG_LV=0x10\n", "BASE_CONFIG", "LOG_LV", "0x10", 16},
    {"EmptyValue", "[BASE_CONFIG]\nLOG_LV=\n", "BASE_CONFIG", "LOG_LV", "", -1},
    {"MissingKey", "[BASE_CONFIG]\nOTHER=1\n", "BASE_CONFIG", "LOG_LV", "dflt", -1},
    {"MissingSection", "[OTHER]\nLOG_LV=2\n", "BASE_CONFIG", "LOG_LV", "dflt", -1},
    {"FirstOfTwoKeys", "[BASE_CONFIG]\nLOG_LV=1\nLOG_LV=2\n", "BASE_CONFIG", "LOG_LV", "1", 1},
    {"Quoted", "[BASE_CONFIG]\nLOG_PATH=\"My Logs\"\n", "BASE_CONFIG", "LOG_PATH", "My Logs", 0},
    {"KeyBeforeSections", "LOG_LV=2\n[BASE_CONFIG]\n", "BASE_CONFIG", "LOG_LV", "dflt", -1},
    {"SpacesInside", "[BASE_CONFIG]\nLOG_PATH=Zoltary K270 Driver Package\n", "BASE_CONFIG", "LOG_PATH",
     "Zoltary K270 Driver Package", 0},
};

class ProfileCases : public ::testing::TestWithParam<IniCase> {
 protected:
  std::string write_file() {
    const std::string path = folder_ / "settings.ini";
    // Binary mode keeps the "\r\n" of CrLfAndBlanks as written on every platform. The unnamed
    // stream is closed at the end of the statement, so the text is in the file before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << GetParam().text;
    return path;
  }
  k270test::TempFolder folder_;
};

TEST_P(ProfileCases, ReadsAsTheProfileFunctions) {
  const std::string path = write_file();
  const IniCase& c = GetParam();
  EXPECT_EQ(platform::profile_string(path, c.section, c.key, "dflt", 260), c.string_value);
  EXPECT_EQ(platform::profile_int(path, c.section, c.key, -1), c.int_value);
}

// Our reader over the same text, whatever the build: under Wine this is the
// differential check against the real profile functions above.
TEST_P(ProfileCases, ReaderAgreesWithTheProfileFunctions) {
  const std::string path = write_file();
  const IniCase& c = GetParam();
  std::string value;
  const std::string ours = platform::IniText(c.text).lookup(c.section, c.key, value) ? value : "dflt";
  EXPECT_EQ(ours, platform::profile_string(path, c.section, c.key, "dflt", 260));
  // The integer fallback is applied by hand: an absent or empty value becomes -1, whereas "abc"
  // goes through to_int and has to give 0. No row may hold "dflt" as its real value, since it
  // would count as absent here.
  const int ours_int = (ours == "dflt" || ours.empty()) ? -1 : platform::IniText::to_int(ours);
  EXPECT_EQ(ours_int, platform::profile_int(path, c.section, c.key, -1));
}

// The row names become part of the test names, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Files, ProfileCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(Profile, MissingFileGivesFallbacks) {
  k270test::TempFolder folder;
  const std::string path = folder / "absent.ini";
  EXPECT_EQ(platform::profile_string(path, "BASE_CONFIG", "LOG_PATH", "Zoltary", 260), "Zoltary");
  EXPECT_EQ(platform::profile_int(path, "BASE_CONFIG", "LOG_LV", -1), -1);
}

TEST(Profile, LongValuesAreCutToTheBuffer) {
  k270test::TempFolder folder;
  const std::string path = folder / "long.ini";
  std::ofstream(path) << "[S]\nK=" << std::string(300, 'v') << "\n";
  // The size of 260 includes the terminating null, so 259 of the 300 characters remain.
  EXPECT_EQ(platform::profile_string(path, "S", "K", "", 260), std::string(259, 'v'));
}

}  // namespace
