// Reading the core dump a PSI announces, against the simulated PSI's dump:
// the list lines, one Start and one Stop per file, files equal to the
// target's data, the boot going on afterwards; and every fault (short or
// lying list, names that would leave the folder, a file that never ends) a
// failure with its text.
#include "boot_rig.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace boot_test;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
// Has to match the character the boot puts between folder and file name, since the expected lines
// are compared whole.
constexpr char kSeparator = '/';
#endif

sim::CoreDumpFile dump_file(const std::string& name, size_t size, uint8_t seed) {
  return {name, image(size, seed)};
}

// Ready code 0xDD01 sends the boot into the dump; 0xAA00 is what the PSI reports later, when it is
// ready for the EBL. The dump is taken by value, so a test that passes its own variable can still
// compare the files with it afterwards.
sim::TargetSetup dumping(BootChannel channel, sim::CoreDumpSetup dump) {
  sim::TargetSetup setup = booting(channel);
  setup.boot.ready_code = 0xDD01;
  setup.boot.rpsi.ebl_ready = 0xAA00;
  setup.boot.core_dump = std::move(dump);
  return setup;
}

// The value is an intptr_t because some parameters are numbers and others, such as the folder of
// parameter 40, are pointers. ASSERT_EQ needs a void function and returns from this helper only:
// the calling test runs on, marked as failed.
void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  ASSERT_EQ(PARAM_set(code, value, status), 0) << status;
}

// Binary mode keeps Windows from translating line ends, and the stream buffer iterators skip no
// white space, so the bytes compare exactly. A path that cannot be opened gives an empty result.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Picks the plain-text lines by the word they share and keeps their order. Coded lines do not
// contain that word, so with parameter 4 set the result is empty.
std::vector<std::string> dump_lines() {
  std::vector<std::string> lines;
  for (const std::string& text : g_outcome.texts) {
    if (text.find("Coredump") != std::string::npos) lines.push_back(text);
  }
  return lines;
}

// Codes in the order the target recorded them: 1 sets the baud rate, 16 asks for the list, 17 for
// one file, 2 starts the EBL.
std::vector<uint16_t> rpsi_codes(BootRig& rig) {
  std::vector<uint16_t> codes;
  for (const sim::RpsiCommand& command : rig.target().boot_record().rpsi) codes.push_back(command.code);
  return codes;
}

// The failure must be the last progress report, and the status text must match in full. The empty
// check comes first because back() on an empty vector is undefined.
bool failed_with(const std::string& text) {
  return !g_outcome.kinds.empty() && g_outcome.kinds.back() == BOOT_PROGRESS_FAILED &&
         channel_status_text(kChannel) == text;
}

// ---- a dump read whole, then the boot goes on ----

TEST(CoreDump, ThreeFilesAreWrittenAndTheBootGoesOn) {
  k270test::TempFolder folder;
  // The test does not create this subfolder itself; the files can only be read back below if the
  // boot has made it.
  const std::string dir = (folder.path() / "dumps").string();
  sim::CoreDumpSetup dump;
  // Empty, small, and more than two 64 KiB chunks.
  dump.files = {dump_file("empty.bin", 0, 1), dump_file("trace.log", 100, 2), dump_file("ram.bin", 150000, 3)};
  BootRig rig(dumping(BootChannel::usb, dump));
  rig.channel_kind_ = BootChannel::usb;
  set_param(40, reinterpret_cast<intptr_t>(dir.c_str()));
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  for (const sim::CoreDumpFile& file : dump.files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(read_file(fs::path(dir) / file.name), file.data);
  }
  const std::string at = dir + kSeparator;
  // The whole list is reported before the first file is fetched, and an empty file still gets its
  // Start and Stop. Sizes are eight hex digits: 100 is 0x64, and 150000 is 0x249F0, two chunks of
  // 65536 and a rest of 18928.
  const std::vector<std::string> expected = {
      "   - Coredump detected by PSI",
      "   - Coredump List. File 0. Size 0x00000000. Name: empty.bin",
      "   - Coredump List. File 1. Size 0x00000064. Name: trace.log",
      "   - Coredump List. File 2. Size 0x000249F0. Name: ram.bin",
      "   - Start  Coredump file " + at + "empty.bin",
      "   - Stop  Coredump file " + at + "empty.bin",
      "   - Start  Coredump file " + at + "trace.log",
      "   - Stop  Coredump file " + at + "trace.log",
      "   - Start  Coredump file " + at + "ram.bin",
      "   - Stop  Coredump file " + at + "ram.bin",
  };
  EXPECT_EQ(dump_lines(), expected);
  // The list, the three files by index, then the EBL start.
  EXPECT_EQ(rpsi_codes(rig), (std::vector<uint16_t>{16, 17, 17, 17, 2}));
  const auto& rpsi = rig.target().boot_record().rpsi;
  // The list command carries 4096 as its value; each file command carries the file's index in the
  // list, from 0.
  EXPECT_EQ(rpsi[0].value, 4096u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rpsi[1 + i].value, i);
    EXPECT_TRUE(rpsi[1 + i].check_ok);
  }
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
}

// With the coded form asked for (library parameter 4) the dump's lines come
// as their table entries with the values, the folder and name among them.
TEST(CoreDump, CodedFormGivesTheTableEntries) {
  k270test::TempFolder folder;
  const std::string dir = folder.path().string();
  sim::CoreDumpSetup dump;
  dump.files = {dump_file("a.bin", 10, 4)};
  BootRig rig(dumping(BootChannel::usb, dump));
  rig.channel_kind_ = BootChannel::usb;
  set_param(40, reinterpret_cast<intptr_t>(dir.c_str()));
  set_param(4, 1);  // the rig puts the parameters back when it goes
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  // In the coded form each value follows its own format, parted by bars: %s with the folder, %c
  // with the separator, %s with the name. The size 10 likewise appears as %08X and 0000000A.
  const std::string file = "|%s|" + dir + "|%c|" + kSeparator + "|%s|a.bin";
  const std::vector<std::string> expected = {
      "2|215",                              // RPSI command mode
      "2|228",                              // Coredump detected by PSI
      "2|229|%d|0|%08X|0000000A|%s|a.bin",  // the list's entry
      "2|232|%s|Start " + file,
      "2|232|%s|Stop " + file,
      "2|217",  // Load/Execute EBL
  };
  std::vector<std::string> lines;
  for (const std::string& text : g_outcome.texts) {
    // rfind with position 0 only matches at the start of the text, so this is a prefix test. Lines
    // of other boot steps are left out, and the order among the chosen ones is kept.
    for (const char* head : {"2|215", "2|217", "2|228", "2|229|", "2|232|"}) {
      if (text.rfind(head, 0) == 0) lines.push_back(text);
    }
  }
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(dump_lines().empty());  // none came plain
}

// On a serial channel the dump follows the baud change.
TEST(CoreDump, OnASerialChannelTheDumpFollowsTheBaudRate) {
  k270test::TempFolder folder;
  sim::CoreDumpSetup dump;
  dump.files = {dump_file("a.bin", 3000, 4)};
  BootRig rig(dumping(BootChannel::serial, dump));
  set_param(40, reinterpret_cast<intptr_t>(folder.path().string().c_str()));
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  // Code 1 comes before 16, so both the list and the file cross the line after the baud change;
  // over USB there is no code 1.
  EXPECT_EQ(rpsi_codes(rig), (std::vector<uint16_t>{1, 16, 17, 2}));
  EXPECT_EQ(read_file(folder.path() / "a.bin"), dump.files[0].data);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
}

// Without a folder the file is made by its name alone (the working folder).
TEST(CoreDump, WithoutAFolderTheNameAloneIsUsed) {
  k270test::TempFolder folder;
  // The working folder belongs to the whole process, so it is saved here to be put back for the
  // tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  sim::CoreDumpSetup dump;
  dump.files = {dump_file("here.bin", 10, 5)};
  {
    // Parameter 40 is left alone, so this relies on earlier rigs having put it back to no folder.
    // The outcome texts are read after this block and must outlast the rig.
    BootRig rig(dumping(BootChannel::usb, dump));
    rig.channel_kind_ = BootChannel::usb;
    const bool ended = rig.boot(image(5000, 1), image(20000, 2), 20);
    // Restored before the assertions, because a failing ASSERT_TRUE returns at once and would
    // leave the process inside the temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  }
  EXPECT_EQ(read_file(folder.path() / "here.bin"), dump.files[0].data);
  EXPECT_NE(std::find(g_outcome.texts.begin(), g_outcome.texts.end(), "   - Start  Coredump file here.bin"),
            g_outcome.texts.end());
}

TEST(CoreDump, NoListOrModeTwoSkipsTheDump) {
  struct Case {
    const char* name;
    uint32_t marker;
    uint32_t mode;
    std::vector<uint16_t> codes;
  };
  // With marker 0x20000 the list is still requested, then ignored, hence 16 without 17. Mode 2
  // does not even ask for the list. In all three cases the EBL starts and the boot succeeds.
  const Case cases[] = {
      {"list without its marker", 0x20000, 0, {16, 2}},
      {"core-dump mode 2", 0x10000, 2, {2}},
      {"core-dump mode 1 reads it", 0x10000, 1, {16, 17, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k270test::TempFolder folder;
    sim::CoreDumpSetup dump;
    dump.files = {dump_file("x.bin", 10, 6)};
    dump.marker = c.marker;
    BootRig rig(dumping(BootChannel::usb, dump));
    rig.channel_kind_ = BootChannel::usb;
    set_param(40, reinterpret_cast<intptr_t>(folder.path().string().c_str()));
    set_param(41, c.mode);
    ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    EXPECT_EQ(rpsi_codes(rig), c.codes);
    // Only the row that reads the dump has three codes (16, 17, 2), so the count tells whether the
    // file should exist. A row with more files would need another test here.
    EXPECT_EQ(fs::exists(folder.path() / "x.bin"), c.codes.size() == 3);
  }
}

// A 32-character name has no NUL: its last character is dropped.
TEST(CoreDump, ALongNameIsCutAtItsLastByte) {
  k270test::TempFolder folder;
  const std::string name(32, 'n');
  sim::CoreDumpSetup dump;
  dump.files = {dump_file(name, 20, 7)};
  BootRig rig(dumping(BootChannel::usb, dump));
  rig.channel_kind_ = BootChannel::usb;
  set_param(40, reinterpret_cast<intptr_t>(folder.path().string().c_str()));
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  // The name field is 32 bytes and the last is given up for the terminator, so the file is found
  // under the first 31 characters.
  EXPECT_EQ(read_file(folder.path() / name.substr(0, 31)), dump.files[0].data);
}

// ---- faults ----

struct FaultCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  void (*spoil)(sim::CoreDumpSetup&);
  std::string text;  // "{dir}" stands for the dump folder
};

// Offsets follow from the list layout: the count is at 4, the first name at 12 and names are 36
// bytes apart. A count of 2 with one file thus fails at 12 + 36 = 48. The 113th name ends at 4076,
// while a 114th would end at 4112, past the 4096 bytes. A file_size of 5000 against 3000 bytes of
// data leaves the boot waiting until it times out.
const FaultCase kFaults[] = {
    {"short_list", [](sim::CoreDumpSetup& d) { d.list_bytes = 100; }, "Rx timeout while booting"},
    {"count_past_the_list", [](sim::CoreDumpSetup& d) { d.count = 114; },
     "Coredump list: file count 114 at offset 4 is more than the list holds (113)"},
    {"huge_count", [](sim::CoreDumpSetup& d) { d.count = 0xFFFFFFFF; },
     "Coredump list: file count 4294967295 at offset 4 is more than the list holds (113)"},
    {"count_past_the_entries", [](sim::CoreDumpSetup& d) { d.count = 2; },
     "Coredump list: file name \"\" at offset 48 is not a plain file name"},
    {"parent_folder", [](sim::CoreDumpSetup& d) { d.files[0].name = "../escape.bin"; },
     "Coredump list: file name \"../escape.bin\" at offset 12 is not a plain file name"},
    {"dot_dot", [](sim::CoreDumpSetup& d) { d.files[0].name = ".."; },
     "Coredump list: file name \"..\" at offset 12 is not a plain file name"},
    {"sub_folder", [](sim::CoreDumpSetup& d) { d.files[0].name = "a/b.bin"; },
     "Coredump list: file name \"a/b.bin\" at offset 12 is not a plain file name"},
    {"backslash", [](sim::CoreDumpSetup& d) { d.files[0].name = "a\\b.bin"; },
     "Coredump list: file name \"a\\b.bin\" at offset 12 is not a plain file name"},
    {"drive_letter", [](sim::CoreDumpSetup& d) { d.files[0].name = "C:x.bin"; },
     "Coredump list: file name \"C:x.bin\" at offset 12 is not a plain file name"},
    {"file_that_never_ends", [](sim::CoreDumpSetup& d) { d.file_size = 5000; }, "Rx timeout while booting"},
    {"port_gone_mid_dump", [](sim::CoreDumpSetup& d) { d.vanish_at_file = 0; }, "Rx timeout while booting"},
    {"name_taken_by_a_folder", [](sim::CoreDumpSetup& d) { d.files[0].name = "taken"; },
     "Coredump file {dir}taken could not be created"},
};

class CoreDumpFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CoreDumpFault, EndsInFailureWithItsText) {
  const FaultCase& c = GetParam();
  k270test::TempFolder folder;
  const fs::path dir = folder.path() / "dumps";
  // A folder that already has the name stops a file from being created there. It exists in every
  // case, but only the last row names its file so.
  fs::create_directories(dir / "taken");
  sim::CoreDumpSetup dump;
  dump.files = {dump_file("one.bin", 3000, 8)};
  // Has to run before the rig is built, which takes its own copy of the dump.
  c.spoil(dump);
  BootRig rig(dumping(BootChannel::usb, dump));
  rig.channel_kind_ = BootChannel::usb;
  set_param(40, reinterpret_cast<intptr_t>(dir.string().c_str()));
  // True here only means that the boot started and ran to its end; whether it failed is read from
  // the outcome below.
  ASSERT_TRUE(rig.boot(image(5000, 1), image(20000, 2), 20));
  std::string text = c.text;
  const size_t at = text.find("{dir}");
  // The folder is known only at run time. The 5 is the length of the placeholder, and the
  // separator goes in with the folder, which is why the table writes the name straight after it.
  if (at != std::string::npos) text.replace(at, 5, dir.string() + kSeparator);
  EXPECT_TRUE(failed_with(text)) << channel_status_text(kChannel);
  // Nothing was made outside the folder.
  EXPECT_FALSE(fs::exists(folder.path() / "escape.bin"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  // A boot that failed must not have reported success at any earlier point either.
  EXPECT_EQ(std::count(g_outcome.kinds.begin(), g_outcome.kinds.end(), BOOT_PROGRESS_DONE), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, CoreDumpFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
