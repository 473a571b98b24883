// With parameter 4 set the handler's refusals reach the host coded, as the
// frame's do: the table and index, then each conversion with its value, so a
// host can tell them apart whatever their wording.
#include "api/api_lock.h"
#include "fls2_fixture.h"
#include "module_exports_rig.h"
#include "module_flash_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::kChannel;
using k270test::pattern;

// Inside the channel range but not opened by the fixtures here, so calls on it get index 55,
// whereas channel 40, outside the range, gets index 51.
constexpr uint8_t kClosedChannel = 9;

// Builds a flash file with two images: item 0 is the code image with 0x1001 bytes of data, item 1
// the customisation image with 0x801. Only the code region's address varies, in the memory map and
// in the security pack alike, so two files made with different addresses differ in nothing else.
// The tests rely on the item order, the names and the data patterns.
Bytes image(uint32_t code_address) {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{code_address, 0x4000, 4, 0, "CODE"}, {0x40000, 0x1000, 5, 0, "CUST"}}, 0, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}, {1, 5, "cust.fls"}});
  file.injected(18, pattern(4000, 1));
  file.injected(19, pattern(9000, 2));
  file.download_data(0, 0, pattern(0x1001, 9));
  file.sec_pack(0, 4, {{code_address, 0x4000, 0x1001, 0}});
  file.download_data(1, 0, pattern(0x801, 8));
  file.sec_pack(1, 5, {{0x40000, 0x1000, 0x801, 0}});
  file.end();
  return file.bytes;
}

Bytes flash_file() { return image(0x10000); }

class CodedRefusals : public k270test::LibraryOverModule {
 protected:
  CodedRefusals() : LibraryOverModule(flash_file) {}

  void SetUp() override {
    LibraryOverModule::SetUp();
    // The boot comes before parameter 4 is set, so this fixture covers the lines of later jobs;
    // CodedBootLines covers those of the boot itself.
    ASSERT_TRUE(boot(k270test::checking_usb_module())) << status_;
    other_map_ = folder_ / "other_map.fls";
    // Moves the code region from 0x10000 to 0x12000, which is enough for the download to be
    // refused with index 70, naming both files.
    const Bytes other = image(0x12000);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test hands its path to the library.
    std::ofstream(other_map_, std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    // Only the path is made; no file is written there, so opening it fails.
    missing_ = folder_ / "missing.fls";
    set(4, 1);
  }
  void TearDown() override {
    set(4, 0);
    LibraryOverModule::TearDown();
  }
  // A failed ASSERT leaves just this helper, not the test that called it, which then goes on with
  // the parameter unset.
  void set(uint32_t code, intptr_t value) {
    char status[500];
    ASSERT_EQ(OBRN_DL_set_dll_parameter(code, value, status), 0) << status;
  }
  // Gives the file specification the download exports take: spec(0, "a.fls") is "|0|a.fls".
  std::string spec(uint32_t index, const std::string& path) const { return "|" + std::to_string(index) + "|" + path; }

  std::string other_map_;
  std::string missing_;
};

TEST_F(CodedRefusals, EveryJobRefusalOfTheHandlerComesCoded) {
  // One refusal: the call to make and the exact text expected. "0|55|%d|9" is table 0, index 55,
  // then the conversion %d with its value 9; a text without conversions ends after its index, as
  // in "0|83".
  struct Row {
    const char* name;
    std::function<int(char*)> call;
    std::string coded;
  };
  const std::string file = flash_file_;
  uint8_t signals[8] = {0};
  // The lambdas hold references to the locals above and to the fixture, so the rows must not
  // outlive this test.
  const Row rows[] = {
      {"download_on_a_closed_channel",
       [&](char* s) { return OBRN_DL_download_fls_file(kClosedChannel, spec(0, file).c_str(), s); }, "0|55|%d|9"},
      {"boot_on_a_closed_channel",
       [&](char* s) { return OBRN_DL_boot_target(kClosedChannel, file.c_str(), signals, s); }, "0|55|%d|9"},
      {"erase_on_a_closed_channel",
       [&](char* s) { return OBRN_DL_erase_image(kClosedChannel, 0x10000, 0x1000, file.c_str(), s); }, "0|55|%d|9"},
      {"upload_on_a_closed_channel",
       [&](char* s) {
         return OBRN_DL_upload_bin_image(kClosedChannel, 0, 16, (folder_ / "up.bin").c_str(), "", s);
       },
       "0|55|%d|9"},
      {"reset_on_a_closed_channel",
       [&](char* s) { return OBRN_DL_force_target_reset(kClosedChannel, 0, 0, 0, 0, s); }, "0|55|%d|9"},
      {"close_of_a_closed_channel", [&](char* s) { return OBRN_DL_close_comm_port(kClosedChannel, s); },
       "0|55|%d|9"},
      {"open_outside_the_range",
       [&](char* s) { return OBRN_DL_open_comm_port(40, k270test::kPort, k270test::kPort, 921600, s); },
       "0|51|%d|40"},
      {"boot_of_a_missing_file", [&](char* s) { return OBRN_DL_boot_target(kChannel, missing_.c_str(), signals, s); },
       "0|61|%s|" + missing_},
      {"download_of_a_missing_file",
       [&](char* s) { return OBRN_DL_download_fls_file(kChannel, spec(0, missing_).c_str(), s); },
       "0|61|%s|" + missing_},
      {"download_index_past_256",
       [&](char* s) { return OBRN_DL_download_fls_file(kChannel, spec(257, file).c_str(), s); }, "0|90|%d|257"},
      {"download_of_another_memory_map",
       [&](char* s) { return OBRN_DL_download_fls_file(kChannel, spec(0, other_map_).c_str(), s); },
       "0|70|%s|" + other_map_ + "|%s|" + file},
      {"customisation_of_a_code_file",
       [&](char* s) { return OBRN_DL_download_cust_file(kChannel, spec(0, file).c_str(), s); }, "0|83"},
      {"static_part_of_a_code_file",
       [&](char* s) { return OBRN_DL_download_dffs_file(kChannel, spec(0, file).c_str(), 1, s); }, "0|83"},
      {"software_version_without_a_buffer",
       [&](char* s) { return OBRN_DL_get_sw_version_data(kChannel, file.c_str(), nullptr, 16, 0, s); },
       "0|50|%s|SFH_get_sw_version_data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The old text makes a call fail the comparison below if it returns 1 without writing a
    // status.
    char status[500] = "stale";
    EXPECT_EQ(row.call(status), 1);
    EXPECT_EQ(std::string(status), row.coded);
  }
}

// The handler's information lines of a job come coded too.
TEST_F(CodedRefusals, TheInformationLinesOfADownloadComeCoded) {
  ASSERT_EQ(OBRN_DL_download_fls_file(kChannel, spec(0, flash_file_).c_str(), status_), 0) << status_;
  // Has to use the same length and seed as item 0's data in image(), since the line reports the
  // checksum of that data.
  const uint16_t checksum = static_cast<uint16_t>(k270test::xor16_of(pattern(0x1001, 9)));
  char checksum_line[32];
  // The doubled percent sign leaves a literal %04X in the text: a checksum of 0x0A3F gives
  // "2|64|%04X|0A3F".
  std::snprintf(checksum_line, sizeof checksum_line, "2|64|%%04X|%04X", checksum);
  bool start_line = false;
  bool checksum_ok = false;
  for (const k270test::HostReport& report : k270test::HostReports::instance().all()) {
    if (report.kind != 3) continue;
    // The rfind at position 0 tests the start of the line. The first value is left unchecked; the
    // image name and the file path must follow it. One matching report is enough, as later ones
    // cannot clear the flag.
    start_line |= report.text.rfind("2|59|%s|", 0) == 0 && report.text.find("|%s|modem_code.fls|%s|" + flash_file_) !=
                                                              std::string::npos;
    checksum_ok |= report.text == checksum_line;
  }
  EXPECT_TRUE(start_line);
  EXPECT_TRUE(checksum_ok);
}

// Before the erase of the whole flash only a code or system image may start.
TEST_F(CodedRefusals, TheEraseAllRuleComesCoded) {
  set(8, 1);
  // Item 1 is the customisation image, so its kind suits this export and the refusal comes from
  // parameter 8. EXPECT lets the test run on, so the parameter is cleared even after a failure.
  EXPECT_EQ(OBRN_DL_download_cust_file(kChannel, spec(1, flash_file_).c_str(), status_), 1);
  EXPECT_STREQ(status_, "0|85");
  set(8, 0);
}

// A job refused while another runs on the channel (completion mode 1; the
// module keeps the first one waiting for its security pack's answer).
TEST_F(CodedRefusals, ASecondJobWhileOneRunsComesCoded) {
  {
    ApiLock lock;  // the worker reaches the module under it
    // The lock covers only the adding of the fault and is released at the end of this block,
    // before the download needs the worker.
    target().add_fault(sim::Fault::silence(0).on(sim::T_SEC_START));
  }
  set(0, 0);
  // In completion mode 1 the call returns 0 once the job has started. In mode 2 it would wait here
  // for a module that stays silent, and the second call would not be made while the job runs.
  ASSERT_EQ(OBRN_DL_download_fls_file(kChannel, spec(0, flash_file_).c_str(), status_), 0) << status_;
  char second[500] = {0};
  EXPECT_EQ(OBRN_DL_download_fls_file(kChannel, spec(0, flash_file_).c_str(), second), 1);
  EXPECT_STREQ(second, "0|60");
  // Ends the first job, which would otherwise still be waiting on the channel when the mode is set
  // back and the fixture is torn down.
  OBRN_DL_abort_process(kChannel, status_);
  set(0, 1);
}

// The boot sequence's own lines come coded as well, so a boot made with
// parameter 4 set reports no plain line that has a table entry.
class CodedBootLines : public k270test::LibraryOverModule {
 protected:
  CodedBootLines() : LibraryOverModule(flash_file) {}

  void SetUp() override {
    LibraryOverModule::SetUp();
    char status[500];
    // Set before any boot, unlike in CodedRefusals, so that the boot's own lines are coded too.
    ASSERT_EQ(OBRN_DL_set_dll_parameter(4, 1, status), 0) << status;
  }
  void TearDown() override {
    char status[500];
    OBRN_DL_set_dll_parameter(4, 0, status);
    LibraryOverModule::TearDown();
  }
};

// Checks both directions: each listed line came in coded form with its kind, and none of the plain
// wordings came at all.
TEST_F(CodedBootLines, TheBootReportsItsLinesCoded) {
  ASSERT_TRUE(boot(k270test::checking_usb_module())) << status_;
  struct Line {
    uint32_t kind;
    std::string text;
  };
  const Line coded[] = {
      {3, "2|200"},         // Device synchronized.
      {4, "2|231|%d|0"},    //   - Link response SecureLevel: %d
      {4, "2|201"},  // Injecting RPSI
      {4, "2|202"},  // Injecting EBL
  };
  const std::vector<k270test::HostReport> reports = k270test::HostReports::instance().all();
  // Joins all reports as "kind text" lines, both to search for plain wording and to show in a
  // failure message.
  std::string seen;
  for (const k270test::HostReport& report : reports) seen += std::to_string(report.kind) + " " + report.text + "\n";
  for (const Line& line : coded) {
    bool found = false;
    // Kind and text must match in the same report; a right text under another kind does not count.
    for (const k270test::HostReport& report : reports) found |= report.kind == line.kind && report.text == line.text;
    EXPECT_TRUE(found) << line.text << " missing from:\n" << seen;
  }
  // These are fragments, so "  - Link" catches the secure level line whatever its value. The coded
  // form of such a line holds numbers and conversions but not its wording, so a hit means it was
  // sent plain.
  for (const char* plain : {"Device synchronized.", "Injecting RPSI", "Injecting EBL", "  - Link", "  - RPSI", "    - Load"}) {
    EXPECT_EQ(seen.find(plain), std::string::npos) << plain << " came plain in:\n" << seen;
  }
}

}  // namespace
