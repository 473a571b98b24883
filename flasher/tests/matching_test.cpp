// Which device paths are the module, which items go first and how they are
// sent.
#include "command_line.h"
#include "device_search.h"
#include "download_items.h"
#include "run_log.h"

#include "flasher_rig.h"

#include <gtest/gtest.h>

namespace {

// One row of the path table. The verdict in matches belongs to the path and the product together,
// so the same path can be right for one product and wrong for another.
struct PathCase {
  const char* path;
  uint16_t product;
  bool matches;
};

class DevicePaths : public ::testing::TestWithParam<PathCase> {};

// Comparing against the row's flag lets one body prove both acceptance and refusal.
TEST_P(DevicePaths, MatchOnLowerCaseVendorAndProduct) {
  EXPECT_EQ(flasher::device_path_matches(GetParam().path, GetParam().product), GetParam().matches);
}

// The first two rows show that both products are found under different interface class GUIDs. The
// others each break one thing: a product that was not asked for, capital letters, product 0aca,
// which neither search may take, vendor 8086, a missing vendor, a product cut to three digits, and
// an empty path. The upper-case row expects false, so a caller has to pass paths already in lower
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, DevicePaths,
    ::testing::Values(
        PathCase{"\\\\?\\usb#vid_8087&pid_0acc#5&1&0&1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", 0x0ACC, true},
        PathCase{"\\\\?\\usb#vid_8087&pid_0ac9#5&1&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", 0x0AC9, true},
        PathCase{"\\\\?\\usb#vid_8087&pid_0acc#5&1&0&1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", 0x0AC9, false},
        PathCase{"\\\\?\\USB#VID_8087&PID_0ACC#5&1&0&1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}", 0x0ACC, false},
        PathCase{"\\\\?\\usb#vid_8087&pid_0aca#5&1&0&1", 0x0ACC, false},
        PathCase{"\\\\?\\usb#vid_8087&pid_0aca#5&1&0&1", 0x0AC9, false},
        PathCase{"\\\\?\\usb#vid_8086&pid_0acc#5&1&0&1", 0x0ACC, false},
        PathCase{"\\\\?\\usb#pid_0acc", 0x0ACC, false}, PathCase{"vid_8087&pid_0ac", 0x0ACC, false},
        PathCase{"", 0x0ACC, false}));

// The ports are planted in the reverse of their listing order, 7&b before 7&a, so a search that
// went by planting order would return the wrong path and fail here.
TEST(DeviceSearch, FirstOfTwoFlashPortsInListingOrderIsUsed) {
  flashertest::FlasherRig rig;
  const std::string second = "\\\\?\\usb#vid_8087&pid_0acc#7&b#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
  const std::string first = "\\\\?\\usb#vid_8087&pid_0acc#7&a#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
  ASSERT_TRUE(rig.plant_flash_port("7&b", second));
  ASSERT_TRUE(rig.plant_flash_port("7&a", first));

  std::string path;
  ASSERT_TRUE(flasher::find_usb_device(flasher::kFlashPortProductId, path, flasher::kComPortInterfaceClass));
  EXPECT_EQ(path, first);
  // Only the flash port was planted, so a search for the MBIM product must come back empty-handed.
  EXPECT_FALSE(flasher::find_usb_device(flasher::kMbimProductId, path, flasher::kUsbDeviceInterfaceClass));
}

// The long path has the right vendor and product and is 277 characters in all, so only its length
// can rule it out. Alone it gives no match; followed by a short one, the search must go on and
// return the short path whole.
TEST(DeviceSearch, OverlongPathIsPassedOverNotCut) {
  const std::string longer = "\\\\?\\usb#vid_8087&pid_0acc#" + std::string(240, 'a') + "#{86e0d1e0}";
  const std::string fitting = "\\\\?\\usb#vid_8087&pid_0acc#7&a";
  std::string path;
  EXPECT_FALSE(flasher::first_matching_path({longer}, flasher::kFlashPortProductId, path));
  EXPECT_TRUE(flasher::first_matching_path({longer, fitting}, flasher::kFlashPortProductId, path));
  EXPECT_EQ(path, fitting);
}

// The expected name, priority and firmware flag for one memory class number. A lower priority
// value is sent earlier.
struct ClassCase {
  uint32_t memory_class;
  const char* name;
  int priority;
  bool firmware;
};

class MemoryClasses : public ::testing::TestWithParam<ClassCase> {};

// The spec is built from the item's index and file, here 2 and a.fls, and does not vary with the
// class.
TEST_P(MemoryClasses, HaveTheirPriorityAndRoad) {
  const flasher::DownloadItem item = flasher::make_item(0, GetParam().memory_class, "a.fls", 2);
  EXPECT_EQ(item.class_name, GetParam().name);
  EXPECT_EQ(item.priority, GetParam().priority);
  EXPECT_EQ(item.spec, "|2|a.fls");
  EXPECT_EQ(flasher::is_firmware_class(GetParam().memory_class), GetParam().firmware);
}

// Priority and the firmware flag are independent: class 0 has priority 3, between Bootcore and
// Code, yet is not firmware. Classes 3, 6 and the out-of-table 20 share the name Not Used and
// priority 255, which puts them last.
INSTANTIATE_TEST_SUITE_P(Table, MemoryClasses,
                         ::testing::Values(ClassCase{0, "Binary", 3, false}, ClassCase{1, "Bootcore(PSI)", 1, true},
                                           ClassCase{2, "Bootcore", 2, true}, ClassCase{3, "Not Used", 255, false},
                                           ClassCase{4, "Code", 4, true}, ClassCase{5, "Cust", 10, false},
                                           ClassCase{6, "Not Used", 255, false},
                                           ClassCase{20, "Not Used", 255, false}));

// The classes map to priorities 4, 255, 1, 4, 255, 2, 3, 10. Sorted, that gives indexes 2, 5, 6,
// then 0 before 3 for the two Code items, then 7, then 1 before 4 for the two unused ones. An
// unstable sort could swap either pair.
TEST(DownloadOrder, SortKeepsEqualPrioritiesInTheirOrder) {
  std::vector<flasher::DownloadItem> items;
  const uint32_t classes[] = {4, 3, 1, 4, 6, 2, 0, 5};
  for (uint32_t index = 0; index < 8; ++index) items.push_back(flasher::make_item(0, classes[index], "f", index));
  flasher::sort_items(items);
  std::vector<uint32_t> order;
  for (const auto& item : items) order.push_back(item.index);
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 6, 0, 3, 7, 1, 4}));
}

struct FolderCase {
  const char* program;
  const char* folder;
};

class ProgramFolders : public ::testing::TestWithParam<FolderCase> {};

// The expected folder keeps its trailing separator, so a file name can be appended to it directly.
TEST_P(ProgramFolders, CutTheProgramFileName) {
  EXPECT_EQ(flasher::program_folder(GetParam().program), GetParam().folder);
}

#ifdef _WIN32
// The first "\dialforgecmd.exe" anywhere in the lower-cased path ends it.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFolders,
    ::testing::Values(FolderCase{"C:\\Tools\\Flash\\DialforgeCMD.exe", "c:\\tools\\flash\\"},
                      FolderCase{"C:\\Tools\\dialforgecmd.EXE", "c:\\tools\\"},
                      FolderCase{"C:\\Tools\\Flasher.exe", "c:\\tools\\flasher.exe\\"},
                      FolderCase{"C:\\X\\DialforgeCMD.exe.d\\DialforgeCMD.exe", "c:\\x\\"}));
#else
// The folder the program file is in, whatever the names on the way.
INSTANTIATE_TEST_SUITE_P(Table, ProgramFolders,
                         ::testing::Values(FolderCase{"/opt/Tools/DialforgeCMD", "/opt/Tools/"},
                                           FolderCase{"/opt/Tools/dialforgecmd", "/opt/Tools/"},
                                           FolderCase{"/opt/Tools/Flasher", "/opt/Tools/"},
                                           FolderCase{"/opt/DialforgeCMD/DialforgeCMD", "/opt/DialforgeCMD/"},
                                           FolderCase{"/opt/dialforgecmd-7.5/bin/DialforgeCMD",
                                                      "/opt/dialforgecmd-7.5/bin/"}));
#endif

// The path is 313 characters long. Refusal shows as an empty string, not as a shortened folder.
TEST(ProgramFolder, OverlongProgramPathIsRefused) {
  EXPECT_EQ(flasher::program_folder(std::string(300, 'a') + "/dialforgecmd"), "");
}

}  // namespace
