/*
 * Checks how option names, their numeric values and flag words turn into each other. A name gives
 * one value, but a value may have several names, so the way back picks the one that sorts first.
 * An OptionList sits between the two forms: it is filled from a flag word or by name, holds a
 * value once, and is combined into a flag word again by flags_of. Bits without a name are kept as
 * a number and shown in hex, so that no part of a flag word is lost on the way.
 */
#include "FlsOptions.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k270test::CaptureCout;
using k270test::error_of;
using qorv::fls::OptionList;

struct OptionCase {
  const char* name;
  uint64_t value;
};

// The parameterised tests run as Names/OptionVocabulary, which keeps them apart from the plain
// TEST further down that uses the same suite name.
class OptionVocabulary : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionVocabulary, NameGivesItsValue) {
  EXPECT_EQ(qorv::fls::option_value(GetParam().name), GetParam().value);
}

// Each value is a single bit, so options can be combined by OR and taken apart again. Three bits
// have two names: 0x10000, 0x20000 and 0x40000.
INSTANTIATE_TEST_SUITE_P(
    Names, OptionVocabulary,
    testing::Values(OptionCase{"BOOT_CORE_HASH_MARKER", 0x1}, OptionCase{"ALLOW_SEC_BOOT_UPDATE", 0x2},
                    OptionCase{"DONT_TOUCH_REGION", 0x4}, OptionCase{"SKIP_VERSION_CHECK", 0x8},
                    OptionCase{"ERASE_TOTAL_LENGTH", 0x10}, OptionCase{"ERASE_ONLY", 0x20},
                    OptionCase{"COMPRESSED_IMAGE", 0x40}, OptionCase{"COMPRESSED_TRANSFER", 0x80},
                    OptionCase{"USE_DRIVER_FROM_FILE", 0x100}, OptionCase{"NAND_SKIP_PT_CHECK", 0x200},
                    OptionCase{"IMAGE_HAS_PUBLIC_KEYS", 0x400}, OptionCase{"IMAGE_IS_BOOT_IMAGE", 0x800},
                    OptionCase{"LOAD_TO_RAM", 0x10000}, OptionCase{"ENO_OPTION", 0x10000},
                    OptionCase{"LOAD_TO_SD", 0x20000}, OptionCase{"SD_CARD_OPTION", 0x20000},
                    OptionCase{"NO_LOAD_TO_RAM", 0x40000}, OptionCase{"NVM_REGION", 0x40000},
                    OptionCase{"EXCLUDE_VRB_FLASH", 0x100000}, OptionCase{"EXCLUDE_VALIDATION", 0x200000},
                    OptionCase{"EXCLUDE_RAM_LOADING", 0x400000}, OptionCase{"EXCLUDE_PAGING", 0x800000},
                    OptionCase{"ERASE_TOTAL", 0x20000000}, OptionCase{"FLASHLESS", 0x40000000},
                    OptionCase{"ERASE_REGION", 0x80000000}));

// The lower case form of an existing name must fail. The first 12 characters of the error are its
// prefix, FlsMetaFile with the colon.
TEST(OptionVocabulary, NamesAreComparedExactly) {
  const std::string error = error_of([] { qorv::fls::option_value("load_to_ram"); });
  EXPECT_EQ(error.substr(0, 12), "FlsMetaFile:");
  EXPECT_NE(error.find(" - Could not find option load_to_ram"), std::string::npos) << error;
}

struct NameOfValueCase {
  uint64_t value;
  const char* name;
};

class OptionName : public testing::TestWithParam<NameOfValueCase> {};

TEST_P(OptionName, SharedValuesTakeTheNameThatSortsFirst) {
  EXPECT_EQ(qorv::fls::option_name(GetParam().value), GetParam().name);
}

// A value without a name gives hex text padded to eight digits, so 0x1000 becomes 0x00001000, and
// longer values keep the digits they need. The value 0x30 combines two named bits but is looked up
// as a whole, so it isn't split.
INSTANTIATE_TEST_SUITE_P(Values, OptionName,
                         testing::Values(NameOfValueCase{0x10000, "ENO_OPTION"},
                                         NameOfValueCase{0x20000, "LOAD_TO_SD"},
                                         NameOfValueCase{0x40000, "NO_LOAD_TO_RAM"},
                                         NameOfValueCase{0x80000000, "ERASE_REGION"},
                                         NameOfValueCase{0x1000, "0x00001000"},
                                         NameOfValueCase{0x30, "0x00000030"},  // an OR of two has no name
                                         NameOfValueCase{0x123456789, "0x123456789"}));

// The expected list is in the order of the names, which can differ from the order of the values.
struct FlagsCase {
  uint64_t flag_word;
  OptionList options;
  bool all_named;
};

class OptionsFromFlags : public testing::TestWithParam<FlagsCase> {};

// The capture starts before the call so that the warning is caught. It must appear exactly when
// some bit has no name, matching the returned false.
TEST_P(OptionsFromFlags, AddsEachValueOnceInNameOrderAndKeepsTheFlagWord) {
  CaptureCout out;
  OptionList options;
  EXPECT_EQ(qorv::fls::options_from_flags(GetParam().flag_word, options), GetParam().all_named);
  EXPECT_EQ(options, GetParam().options);
  EXPECT_EQ(qorv::fls::flags_of(options), GetParam().flag_word);
  EXPECT_EQ(out.text().empty(), GetParam().all_named) << out.text();
}

// In the last case 0x1 is found by name and the remaining 0x100001000 is stored as one entry,
// although it has two bits. Combining 0x1 and 0x100001000 gives the flag word back. The word
// 0x10000 gives one entry although two names stand for it.
INSTANTIATE_TEST_SUITE_P(
    Words, OptionsFromFlags,
    testing::Values(FlagsCase{0, {}, true}, FlagsCase{0x10000, {0x10000}, true},
                    FlagsCase{0x50000, {0x10000, 0x40000}, true},  // ENO_OPTION before NO_LOAD_TO_RAM
                    FlagsCase{0x41, {0x1, 0x40}, true},            // BOOT_CORE... before COMPRESSED_IMAGE
                    FlagsCase{0xC0000000, {0x80000000, 0x40000000}, true},  // ERASE_REGION before FLASHLESS
                    FlagsCase{0x1000, {0x1000}, false}, FlagsCase{0x100001001, {0x1, 0x100001000}, false}));

// No verbosity is set anywhere here. The warning names the bits left over, and the same hex text
// later serves as the option's name.
TEST(OptionsFromFlags, WarnsAboutBitsWithoutANameWhateverTheVerbosity) {
  CaptureCout out;
  OptionList options;
  qorv::fls::options_from_flags(0x1000, options);
  EXPECT_EQ(out.text(), "Warning> Could not parse all flags (Missing: 0x00001000)!\n");
  EXPECT_EQ(qorv::fls::option_name(options.at(0)), "0x00001000");
}

// Duplicates are recognised by value, so the second name of 0x10000 adds nothing and returns
// false. Added options stay in the order they came, unlike those read from a flag word. An index
// of -1 means that the value isn't in the list.
TEST(OptionList, AddingKeepsEachValueOnce) {
  OptionList options;
  EXPECT_TRUE(qorv::fls::add_option_by_name(options, "LOAD_TO_RAM"));
  EXPECT_FALSE(qorv::fls::add_option_by_name(options, "ENO_OPTION")) << "an alias of a value already held";
  EXPECT_TRUE(qorv::fls::add_option(options, 0x4));
  EXPECT_EQ(options, (OptionList{0x10000, 0x4}));
  EXPECT_EQ(qorv::fls::option_count(options), 2u);
  EXPECT_EQ(qorv::fls::index_of_option(options, 0x4), 1);
  EXPECT_EQ(qorv::fls::index_of_option(options, 0x8), -1);
  EXPECT_EQ(qorv::fls::flags_of(options), 0x10004u);
}

// The name has to be resolved before the list is touched, so the error leaves the list empty.
TEST(OptionList, AnUnknownNameAddsNothing) {
  OptionList options;
  error_of([&] { qorv::fls::add_option_by_name(options, "NO_SUCH_OPTION"); });
  EXPECT_TRUE(options.empty());
}

// Index -1 asks for the whole list, quoted, separated by commas and with a space in front; an
// index from 0 gives one bare name. An empty list gives an empty text without that space.
TEST(OptionsText, RendersTheListOrOneEntry) {
  const OptionList options = {0x10000, 0x1000, 0x40000000};
  EXPECT_EQ(qorv::fls::options_text(options, -1), " \"ENO_OPTION\", \"0x00001000\", \"FLASHLESS\"");
  EXPECT_EQ(qorv::fls::options_text(options, 2), "FLASHLESS");
  EXPECT_EQ(qorv::fls::options_text(OptionList{}, -1), "");
}

// Tests the nearest wrong values on both sides: 1 is just past a list of one entry, and -2 is just
// below the special value -1.
TEST(OptionsText, AnIndexBeyondTheListIsAnError) {
  const OptionList options = {0x1};
  EXPECT_NE(error_of([&] { qorv::fls::options_text(options, 1); }).find("Option index 1"), std::string::npos);
  EXPECT_NE(error_of([&] { qorv::fls::options_text(options, -2); }).find("Option index -2"), std::string::npos);
}

}  // namespace
