/*
 * Exercises the lookups on a model's memory map: by start and class, by exact start, length and
 * flags, and by the partition id in an area's tag. It also covers splitting tags, finding download
 * files through their regions' areas, and comparing two maps. Most tests share a fixture of five
 * areas, three of them at the same start, so that class, length and flags have to decide. Results
 * are checked as positions in the map or as pointers, and the printed listings are captured and
 * compared as text.
 */
#include "AreaTag.h"
#include "FlsMetaFile.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using k270test::CaptureCout;
using k270test::error_of;
using qorv::fls::DownloadFile;
using qorv::fls::FlsMetaFile;
using qorv::fls::MemoryArea;
using qorv::fls::MemoryRegion;
using qorv::fls::OptionList;

// Appends an area and returns a reference that stays valid when more are added, because the map
// holds pointers to areas rather than the areas themselves. Map order is call order, which the
// position checks rely on.
MemoryArea& add_area(FlsMetaFile& model, const std::string& tag, uint32_t class_code, uint64_t start,
                     uint64_t length, const OptionList& options = {}) {
  model.memory_map.push_back(std::make_unique<MemoryArea>(class_code));
  MemoryArea& area = *model.memory_map.back();
  area.tag = tag;
  area.start = start;
  area.length = length;
  area.options = options;
  return area;
}

// Areas by position: 0 PSI, 1 CODE at 0x1000, 2 CUST also at 0x1000 (other
// class), 3 CODE at 0x1000 again with an option, 4 NVM.
class MemoryMapTest : public testing::Test {
 protected:
  MemoryMapTest() {
    model_.path = "first.fls";
    add_area(model_, "PSI", 1, 0x0, 0x800);
    add_area(model_, "CODE", 4, 0x1000, 0x4000);
    add_area(model_, "CUST", 5, 0x1000, 0x2000);
    add_area(model_, "CODE_RAM", 4, 0x1000, 0x4000, {0x10000});
    // Two options make one flag word by OR: 0x40000 | 0x40000000 = 0x40040000, the value the exact
    // lookup and the comparison messages use.
    add_area(model_, "STATIC_NVM", 7, 0x9000, 0x1000, {0x40000, 0x40000000});
  }
  // Turns a lookup result into a position so that cases can be written as plain numbers. A null
  // pointer matches no entry and gives -1.
  int index_of(const MemoryArea* area) const {
    for (size_t i = 0; i < model_.memory_map.size(); ++i) {
      if (model_.memory_map[i].get() == area) return static_cast<int>(i);
    }
    return -1;
  }

  FlsMetaFile model_;
};

struct FindCase {
  uint64_t start;
  int32_t class_code;
  int expected;  // position in the map, -1 for none
};

// The fixture is a plain Test, so the parameter interface is added beside it; deriving from
// TestWithParam as well would bring in Test twice.
class FindArea : public MemoryMapTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindArea, FirstAreaAtTheStartOfTheClass) {
  const FindCase& c = GetParam();
  // The last argument says whether the area must exist. With false a miss comes back as null, with
  // true it prints the map and throws.
  EXPECT_EQ(index_of(model_.find_area(c.start, c.class_code, false)), c.expected);
}

// Class 0 matches any class in this lookup. The start is compared in full: cut to 32 bits,
// 0x100001000 would become 0x1000 and wrongly hit area 1.
INSTANTIATE_TEST_SUITE_P(Cases, FindArea,
                         testing::Values(FindCase{0x1000, 0, 1},   // any class: the first at that start
                                         FindCase{0x1000, 5, 2},   // skips the CODE area sharing the start
                                         FindCase{0x1000, 4, 1}, FindCase{0x0, 1, 0}, FindCase{0x9000, 0, 4},
                                         FindCase{0x1000, 7, -1}, FindCase{0x2000, 0, -1},
                                         FindCase{0x100001000, 0, -1}));  // no 32-bit wrap

// Here flags is the combined word of all options of an area, not a single option.
struct ExactCase {
  uint64_t start;
  uint64_t length;
  uint64_t flags;
  int32_t class_code;
  int expected;
};

class FindAreaExact : public MemoryMapTest, public testing::WithParamInterface<ExactCase> {};

TEST_P(FindAreaExact, StartLengthFlagWordAndClassMustAllAgree) {
  const ExactCase& c = GetParam();
  EXPECT_EQ(index_of(model_.find_area_exact(c.start, c.length, c.flags, c.class_code, false)), c.expected);
}

// Areas 1 and 3 agree in start, length and class, so the flag word alone tells them apart. Length
// 0x2000 belongs to the CUST area, which is why the same values with class 4 find nothing. Class 0
// is a wildcard here too, as the third case shows by reaching area 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAreaExact,
    testing::Values(ExactCase{0x1000, 0x4000, 0, 4, 1},         // flag word 0: only areas without options
                    ExactCase{0x1000, 0x4000, 0x10000, 4, 3}, ExactCase{0x1000, 0x4000, 0x10000, 0, 3},
                    ExactCase{0x1000, 0x2000, 0, 0, 2}, ExactCase{0x1000, 0x2000, 0, 4, -1},
                    ExactCase{0x9000, 0x1000, 0x40040000, 7, 4},
                    ExactCase{0x9000, 0x1000, 0x40000, 7, -1},   // part of the flag word is not enough
                    ExactCase{0x1000, 0x4001, 0, 4, -1}));

TEST_F(MemoryMapTest, FoundExactAreaIsReportedInDetail) {
  // The report goes to the detail output, which stays silent below level 2. The entry number in it
  // counts from 0.
  model_.set_verbosity(2);
  CaptureCout out;
  model_.find_area_exact(0x1000, 0x4000, 0x10000, 4, true);
  EXPECT_EQ(out.text(), "Mem map entry found. Entry:3 addr: 0x00001000 len: 0x00004000 flags: 0x00010000\n");
}

// The listing goes to standard output even at the default verbosity, while the error carries the
// address and class. Areas are listed by class name and not by tag, so CODE_RAM shows up as Code
// and STATIC_NVM as Static EEP.
TEST_F(MemoryMapTest, AMissingAreaThatMustExistListsTheMapAndThrows) {
  CaptureCout out;
  const std::string error = error_of([&] { model_.find_area(0x2000, 6, true); });
  EXPECT_NE(error.find("FlsMetaFile:"), std::string::npos);
  EXPECT_NE(error.find(" - Could not find '0x00002000' in MemoryMap (memoryClass 0x00000006)"), std::string::npos)
      << error;
  EXPECT_EQ(out.text(),
            "Looking up address 0x00002000 (6)\n"
            "   != 0x00000000, Size: 0x00000800, MemClass: 1, PSI\n"
            "   != 0x00001000, Size: 0x00004000, MemClass: 4, Code\n"
            "   != 0x00001000, Size: 0x00002000, MemClass: 5, Cust\n"
            "   != 0x00001000, Size: 0x00004000, MemClass: 4, Code\n"
            "   != 0x00009000, Size: 0x00001000, MemClass: 7, Static EEP\n");
}

TEST_F(MemoryMapTest, AMissingExactAreaNamesLengthAndFlagsInItsListing) {
  CaptureCout out;
  // Class -1 appears in two forms: signed in the listing and as 0xFFFFFFFF in the error text.
  const std::string error = error_of([&] { model_.find_area_exact(0x1000, 0x10, 0x8, -1, true); });
  EXPECT_NE(error.find(" - Could not find '0x00001000' in MemoryMap (memoryClass 0xFFFFFFFF)"), std::string::npos)
      << error;
  // Cutting at the first newline leaves the header, the one part of the listing that differs from
  // the plain lookup tested above.
  EXPECT_EQ(out.text().substr(0, out.text().find('\n')),
            "Looking up address 0x00001000 len: 0x00000010 flags: 0x00000008 Mem class (-1)");
}

TEST(MemoryMapLookups, AnEmptyMapThatMustHoldTheAreaPrintsOnlyTheLookup) {
  FlsMetaFile empty;
  CaptureCout out;
  // The lookup still throws; error_of catches it so that the output can be checked afterwards.
  error_of([&] { empty.find_area(0x100, 3, true); });
  EXPECT_EQ(out.text(), "Looking up address 0x00000100 (3)\n");
}

struct PartitionCase {
  const char* tag;
  uint32_t class_code;
  bool found;
};

class FindAreaByPartition : public testing::TestWithParam<PartitionCase> {};

TEST_P(FindAreaByPartition, MatchesTheConversionTag) {
  FlsMetaFile model;
  // A first area of the right class but without any ids makes sure that a class match alone is not
  // accepted.
  add_area(model, "OTHER", 4, 0, 0x10);
  MemoryArea& area = add_area(model, GetParam().tag, GetParam().class_code, 0x2000, 0x10);
  // The arguments are partition 0x1A, tag id 3 and class 4. The ids are compared with the text of
  // the tag, the partition in upper-case hex.
  const MemoryArea* found = model.find_area_by_partition(0x1A, 3, 4);
  EXPECT_EQ(found, GetParam().found ? &area : nullptr) << GetParam().tag;
}

// The first pass wants both ids, the second settles for the partition. CODE:4#1A is therefore
// found although its tag id is 4 and not 3. The partition has to match as a whole: 1A0 begins with
// 1A and is still refused.
INSTANTIATE_TEST_SUITE_P(Tags, FindAreaByPartition,
                         testing::Values(PartitionCase{"CODE:3#1A", 4, true}, PartitionCase{"CODE#1A", 4, true},
                                         PartitionCase{"CODE:3#1a", 4, false},  // upper case only
                                         PartitionCase{"CODE:3#1A", 5, false},  // class must match
                                         PartitionCase{"CODE:3#1A", 0, false},  // 0 is no wildcard here
                                         PartitionCase{"CODE:4#1A", 4, true}, PartitionCase{"CODE#1B", 4, false},
                                         PartitionCase{"CODE#1A0", 4, false}, PartitionCase{"CODE:3", 4, false},
                                         PartitionCase{"CODE:X#1A", 4, true},  // second pass: the partition alone
                                         PartitionCase{"CODE", 4, false}));

TEST(FindAreaByPartitionOrder, ATagAndPartitionMatchBeatsAnEarlierPartitionOnlyMatch) {
  FlsMetaFile model;
  // This area comes first in the map and would win in a single pass that accepted the partition
  // alone.
  add_area(model, "CODE#5", 4, 0x0, 0x10);
  MemoryArea& exact = add_area(model, "CODE:1#5", 4, 0x100, 0x10);
  model.set_verbosity(2);
  CaptureCout out;
  EXPECT_EQ(model.find_area_by_partition(5, 1, 4), &exact);
  // CODE#5 does not appear in the output: the first pass leaves out tags without a tag id, and a
  // match there ends the search before the second pass.
  EXPECT_EQ(out.text(),
            "Checking for tag/partition id [1#5] in memory map conversion tag [CODE:1#5]\n"
            "Found tag/partition id [1#5] in memory map conversion tag [CODE:1#5]\n");
}

TEST(FindAreaByPartitionOrder, TheSecondPassComparesThePartitionAlone) {
  FlsMetaFile model;
  add_area(model, "CODE:2", 4, 0x0, 0x10);
  MemoryArea& partition_only = add_area(model, "CODE#5", 4, 0x100, 0x10);
  model.set_verbosity(2);
  CaptureCout out;
  EXPECT_EQ(model.find_area_by_partition(5, 1, 4), &partition_only);
  // Each pass checks the tags that hold the id it needs. CODE:2 is tried in the first pass only,
  // as it has no partition, and CODE#5 in the second only, as it has no tag id.
  EXPECT_EQ(out.text(),
            "Checking for tag/partition id [1#5] in memory map conversion tag [CODE:2]\n"
            "Checking for partition id [5] in memory map conversion tag [CODE#5]\n"
            "Found partition id [5] in memory map conversion tag [CODE#5]\n");
}

struct TagCase {
  const char* tag;
  const char* name;
  uint32_t tag_id;
  uint32_t partition_id;
};

class ParseAreaTag : public testing::TestWithParam<TagCase> {};

TEST_P(ParseAreaTag, GivesTheNameAndFillsOnlyTheIdsItHolds) {
  // 0xEEEE marks an id as untouched. The parser leaves an id alone when the tag lacks it, so
  // callers have to set their own default first.
  uint32_t tag_id = 0xEEEE;
  uint32_t partition_id = 0xEEEE;
  EXPECT_EQ(qorv::fls::parse_area_tag(GetParam().tag, &tag_id, &partition_id), GetParam().name);
  EXPECT_EQ(tag_id, GetParam().tag_id) << GetParam().tag;
  EXPECT_EQ(partition_id, GetParam().partition_id) << GetParam().tag;
}

// Ids are read in the order they stand, and the partition is hexadecimal: #1A gives 0x1A. An
// unreadable number ends the parsing, so in CODE:zz#5 the valid partition after it is not stored
// either. A colon with nothing behind it leaves the tag id as it was.
INSTANTIATE_TEST_SUITE_P(Tags, ParseAreaTag,
                         testing::Values(TagCase{"CODE:3#1A", "CODE", 3, 0x1A},
                                         TagCase{"CODE#1A", "CODE", 0xEEEE, 0x1A},
                                         TagCase{"CODE", "CODE", 0xEEEE, 0xEEEE},
                                         TagCase{"CODE:3", "CODE", 3, 0xEEEE},
                                         TagCase{"CODE#1A:3", "CODE", 3, 0x1A},  // '#' first: partition first
                                         TagCase{"CODE:", "CODE", 0xEEEE, 0xEEEE},
                                         TagCase{"CODE:zz#5", "CODE", 0xEEEE, 0xEEEE},  // stops at a bad number
                                         TagCase{"C:3#5", "C:3", 5, 0xEEEE}));  // a second-place ':' stays

TEST(ParseAreaTagArguments, BothIdPointersAreRequired) {
  uint32_t id = 0;
  // Each call leaves out one pointer, so both checks are reached although the tag itself holds
  // both ids.
  for (const std::string& error : {error_of([&] { qorv::fls::parse_area_tag("CODE:1#2", nullptr, &id); }),
                                   error_of([&] { qorv::fls::parse_area_tag("CODE:1#2", &id, nullptr); })}) {
    EXPECT_EQ(error.substr(0, 8), "FlsFile:");
    EXPECT_NE(error.find(" - Need to specify TagId & PartitionId pointers."), std::string::npos) << error;
  }
}

TEST_F(MemoryMapTest, AreasOfClassKeepMapOrder) {
  const std::vector<MemoryArea*> code = model_.areas_of_class(4);
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(index_of(code[0]), 1);
  EXPECT_EQ(index_of(code[1]), 3);
  EXPECT_TRUE(model_.areas_of_class(0).empty()) << "0 is a class here, not a wildcard";
}

TEST_F(MemoryMapTest, DownloadFileByRegionMatchesClassAndAreaStart) {
  // Builds a download file whose class is set apart from the classes of its areas, so the two can
  // disagree. The returned reference survives later additions because the model holds download
  // files by pointer.
  auto add_download = [&](uint32_t class_code, std::vector<MemoryArea*> areas) -> DownloadFile& {
    model_.download_files.push_back(std::make_unique<DownloadFile>("x.fls", 0, 0));
    DownloadFile& download = *model_.download_files.back();
    download.memory_class = qorv::fls::class_by_code(class_code);
    for (MemoryArea* area : areas) {
      download.regions.push_back(std::make_unique<MemoryRegion>("x.fls", 0, 0));
      download.regions.back()->set_area(area);
    }
    return download;
  };
  MemoryArea* psi = model_.memory_map[0].get();
  MemoryArea* code = model_.memory_map[1].get();
  MemoryArea* cust = model_.memory_map[2].get();
  // Has the right class for the first lookup but its area starts at 0x0, so the search must move
  // on to the next file.
  add_download(4, {nullptr, psi});  // regions without an area are passed over
  DownloadFile& code_file = add_download(4, {nullptr, code});
  DownloadFile& cust_file = add_download(5, {cust});
  // Matches the same start and class as code_file; coming later in the list, it must not be
  // returned.
  add_download(4, {code});

  EXPECT_EQ(model_.download_file_by_region(0x1000, 4), &code_file);
  EXPECT_EQ(model_.download_file_by_region(0x1000, 5), &cust_file);
  // It is the class of the download file that is compared. The PSI area has start 0x0 and class 1,
  // but the file holding it has class 4.
  EXPECT_EQ(model_.download_file_by_region(0x0, 1), nullptr) << "the PSI area sits in a CODE file";
  EXPECT_EQ(model_.download_file_by_region(0x9000, 7), nullptr);
}

// A copy of the fixture's map in a second model, changed by one step.
struct CompareCase {
  const char* what;
  // A plain function pointer is enough, since the lambdas below capture nothing and convert to it.
  void (*change)(FlsMetaFile&);
  bool equal;
  const char* detail_line;
};

class CompareMemoryMap : public MemoryMapTest, public testing::WithParamInterface<CompareCase> {};

// The copy is rebuilt field by field and then changed, so whatever is reported stems from that one
// step. At level 2 the first difference is printed, and an equal pair prints nothing.
TEST_P(CompareMemoryMap, StopsAtTheFirstDifference) {
  FlsMetaFile other;
  other.path = "second.fls";
  for (const auto& area : model_.memory_map) {
    add_area(other, area->tag, area->memory_class.code, area->start, area->length, area->options);
  }
  GetParam().change(other);
  model_.set_verbosity(2);
  CaptureCout out;
  EXPECT_EQ(model_.compare_memory_map(other), GetParam().equal) << GetParam().what;
  EXPECT_EQ(out.text(), GetParam().detail_line) << GetParam().what;
}

// Areas are compared in map order and the first difference ends the comparison. Within an area the
// length is reported before the start. Classes count by code and options by their combined flag
// word, so a renamed class or reordered options make no difference.
INSTANTIATE_TEST_SUITE_P(
    Changes, CompareMemoryMap,
    testing::Values(
        CompareCase{"nothing", [](FlsMetaFile&) {}, true, ""},
        CompareCase{"class name only", [](FlsMetaFile& m) { m.memory_map[1]->memory_class.name = "Other"; }, true, ""},
        CompareCase{"options in another order",
                    [](FlsMetaFile& m) { m.memory_map[4]->options = {0x40000000, 0x40000}; }, true, ""},
        CompareCase{"tag", [](FlsMetaFile& m) { m.memory_map[1]->tag = "CODE:1#5"; }, false,
                    " Area[1] TAG mismatch: CODE != CODE:1#5\n"},
        CompareCase{"class", [](FlsMetaFile& m) { m.memory_map[2]->memory_class.code = 13; }, false,
                    " Area[2] Type mismatch on CUST5 != 13\n"},
        CompareCase{"length before start",
                    [](FlsMetaFile& m) {
                      m.memory_map[3]->length = 0x5000;
                      m.memory_map[3]->start = 0x2000;
                    },
                    false, " Area[3] Size mismatch on CODE_RAM0x00004000 != 0x00005000\n"},
        CompareCase{"start", [](FlsMetaFile& m) { m.memory_map[0]->start = 0x100000000; }, false,
                    " Area[0] Address mismatch on PSI0x00000000 != 0x100000000\n"},
        CompareCase{"flags", [](FlsMetaFile& m) { m.memory_map[4]->options = {0x40000}; }, false,
                    " Area[4] Flag mismatch on STATIC_NVM0x40040000 != 0x00040000\n"},
        CompareCase{"two differences", [](FlsMetaFile& m) {
                      // Area 4 is changed first but area 1 is reported: position in the map
                      // decides, not the order of the changes.
                      m.memory_map[4]->tag = "X";
                      m.memory_map[1]->start = 0;
                    },
                    false, " Area[1] Address mismatch on CODE0x00001000 != 0x00000000\n"},
        CompareCase{"one area more",
                    [](FlsMetaFile& m) { m.memory_map.push_back(std::make_unique<MemoryArea>(0)); }, false,
                    "MemoryMap size mismatch between first.fls & second.fls\n"},
        CompareCase{"empty map", [](FlsMetaFile& m) { m.memory_map.clear(); }, false,
                    "MemoryMap size mismatch between first.fls & second.fls\n"}));

TEST_F(MemoryMapTest, AModelComparesEqualToItself) { EXPECT_TRUE(model_.compare_memory_map(model_)); }

TEST(CompareEmptyMaps, TwoEmptyMapsAreEqual) {
  const FlsMetaFile a;
  const FlsMetaFile b;
  EXPECT_TRUE(a.compare_memory_map(b));
}

}  // namespace
