/*
 * Checks the memory class table, the lookups by code and by name that return its rows, and the
 * names of the element types. The order of the table is tested on its own because the name lookup
 * takes the first matching row, so moving a row can change its result. Both lookups fall back to
 * the row with code 20 when nothing matches.
 */
#include "FlsElementType.h"
#include "MemoryClass.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using qorv::fls::class_by_code;
using qorv::fls::class_by_name;
using qorv::fls::memory_class_table;
using qorv::fls::MemoryClassInfo;

// The columns are code, name, id name and priority. The order does not follow the codes: code 0
// stands between 17 and 18. Priorities are not unique either; codes 3 and 0 both have 3.
TEST(MemoryClassTable, HoldsEveryRowInItsFixedOrder) {
  const std::vector<std::tuple<uint32_t, std::string, std::string, uint32_t>> expected = {
      {1, "PSI", "BOOT_CORE_PSI", 1},        {2, "SLB", "BOOT_CORE_SLB", 2},
      {3, "EBL", "BOOT_CORE_EBL", 3},        {4, "Code", "CODE", 5},
      {5, "Cust", "CUST", 10},               {6, "Dynamic EEP", "DYN_EEP", 6},
      {7, "Static EEP", "STAT_EEP", 7},      {8, "Swap Block", "SWAP_BLOCK", 12},
      {9, "SEC Block", "SEC_BLOCK", 13},     {10, "Excep Log", "EXCEP_LOG", 14},
      {11, "Static FFS", "STAT_FFS", 10},    {12, "Dynamic FFS", "DYN_FFS", 9},
      {13, "DSP", "DSP", 8},                 {14, "Root Disk", "ROOT_DISK", 15},
      {15, "Cust Disk", "CUST_DISK", 16},    {16, "User Disk", "USER_DISK", 250},
      {17, "HEX Extract", "HEX", 251},       {0, "Binary", "BIN", 3},
      {18, "Text", "TEXT", 252},             {19, "Certificate", "CERTIFICATE", 4},
      {20, "Not Used", "", 255},
  };
  const std::vector<MemoryClassInfo>& table = memory_class_table();
  // Has to stop the test on a mismatch, as the loop indexes expected with the table's size.
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // Rows are counted from 1 in the trace, so index 0 is reported as "row 1".
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(std::make_tuple(table[i].code, table[i].name, table[i].id_name, table[i].priority), expected[i]);
  }
}

struct CodeCase {
  uint32_t code;
  const char* name;
};

class ClassByCode : public testing::TestWithParam<CodeCase> {};

TEST_P(ClassByCode, FindsTheRowOfTheCode) {
  const MemoryClassInfo& row = class_by_code(GetParam().code);
  EXPECT_EQ(row.name, GetParam().name);
}

// Code 20 is a row of its own, while 21, 99 and the largest 32-bit value have none and end at the
// same name.
INSTANTIATE_TEST_SUITE_P(Codes, ClassByCode,
                         testing::Values(CodeCase{0, "Binary"},  // after the rows of codes 1 to 17
                                         CodeCase{1, "PSI"}, CodeCase{17, "HEX Extract"},
                                         CodeCase{18, "Text"}, CodeCase{19, "Certificate"},
                                         CodeCase{20, "Not Used"}, CodeCase{21, "Not Used"},
                                         CodeCase{99, "Not Used"}, CodeCase{0xFFFFFFFFu, "Not Used"}));

// The returned row carries its own code 20, not the 99 asked for, so a caller can tell an unknown
// code by comparing.
TEST(ClassByCode, UnknownCodesGiveTheNoClassRow) {
  const MemoryClassInfo& row = class_by_code(99);
  EXPECT_EQ(row.code, 20u);
  EXPECT_EQ(row.id_name, "");
  EXPECT_EQ(row.priority, 255u);
}

struct NameCase {
  const char* text;
  uint32_t code;
};

class ClassByName : public testing::TestWithParam<NameCase> {};

// Case is ignored, and each row is tried with both names before the next row. "dynamic f" passes
// over "Dynamic EEP", which differs after the space, and stops at "Dynamic FFS", code 12.
TEST_P(ClassByName, TakesTheFirstRowWhoseNameOrIdNameBeginsWithTheText) {
  EXPECT_EQ(class_by_name(GetParam().text).code, GetParam().code) << "text '" << GetParam().text << "'";
}

// "Cust" gives 5 although "Cust Disk" also begins with it, because row 5 comes first. Empty text
// would be a prefix of the very first row, yet it has to give the no-class row 20.
INSTANTIATE_TEST_SUITE_P(
    Names, ClassByName,
    testing::Values(NameCase{"CODE", 4}, NameCase{"Code", 4}, NameCase{"code", 4},
                    NameCase{"C", 4},            // first row whose name begins with C
                    NameCase{"Cust Disk", 15},   // not Cust: the text is longer than "Cust"
                    NameCase{"CUST_DISK", 15}, NameCase{"Cust", 5},
                    NameCase{"Dynamic EEP", 6}, NameCase{"DYN_FFS", 12}, NameCase{"dynamic f", 12},
                    NameCase{"BIN", 0}, NameCase{"binary", 0},
                    NameCase{"B", 1},            // BOOT_CORE_PSI comes before "Binary"
                    NameCase{"BOOT_CORE_EBL", 3}, NameCase{"HEX", 17}, NameCase{"Text", 18},
                    NameCase{"Certificate", 19}, NameCase{"Codes", 20},  // longer than every name
                    NameCase{"", 20}, NameCase{"nothing", 20}));

// The lookup's result is taken by value here, and the copy must hold the strings as well as the
// numbers.
TEST(ClassRows, ACopyKeepsAllFourFields) {
  const MemoryClassInfo copy = class_by_code(6);
  EXPECT_EQ(copy.code, 6u);
  EXPECT_EQ(copy.name, "Dynamic EEP");
  EXPECT_EQ(copy.id_name, "DYN_EEP");
  EXPECT_EQ(copy.priority, 6u);
}

struct TypeCase {
  uint32_t type;
  const char* name;
};

class ElementTypeName : public testing::TestWithParam<TypeCase> {};

TEST_P(ElementTypeName, NamesTheType) { EXPECT_EQ(qorv::fls::element_type_name(GetParam().type), GetParam().name); }

// Types 0 and 1 are "Not Used", whereas numbers from 34 on give an empty string. The endings
// differ too: step 10 ends in _ELEM_TYPE, steps 26 and 30 in _ELEM, so the names cannot be built
// from one pattern.
INSTANTIATE_TEST_SUITE_P(
    Types, ElementTypeName,
    testing::Values(TypeCase{0, "Not Used"}, TypeCase{1, "Not Used"}, TypeCase{2, "END_MARKER_ELEM_TYPE"},
                    TypeCase{10, "PRODUCER_STEP_10_ELEM_TYPE"}, TypeCase{11, "MEMORYMAP_ELEM_TYPE"},
                    TypeCase{16, "TOC_ELEM_TYPE"}, TypeCase{25, "USER_DISK_ELEM_TYPE"},
                    TypeCase{26, "PRODUCER_STEP_26_ELEM"}, TypeCase{29, "INDIRECT_DOWNLOADDATA_ELEM_TYPE"},
                    TypeCase{30, "PRODUCER_STEP_30_ELEM"}, TypeCase{32, "INJECTED_PDF_ELEM_TYPE"},
                    TypeCase{33, "NUM_ELEM_TYPES"},
                    TypeCase{34, ""}, TypeCase{1000, ""}));  // the file header has no name

}  // namespace
