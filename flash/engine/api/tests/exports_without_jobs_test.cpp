// The exports while no job handler is installed, and those that never need
// one: every job call fails with a text and reports no success, the open
// count, the functions that are not implemented, the version text and the
// argument checks of the frame.
#include "frame_fixture.h"

#include "multi_file/mfh.h"
#include "platform/named_mutex.h"

#include <functional>
#include <string>

namespace k270test {
namespace {

// Drives the exports through two parameterised suites and a row of single tests, each on a library
// freshly started by LibraryTest. One suite empties the job table after that start and expects
// code 1 and a text in the caller's status buffer; the other expects its text through the host
// callback on channel 5, whatever the return code. Some of the single tests leave failed opens
// uncounted-for at their end, so the open count has to begin from 1 again with the next start.
struct JobExportCase {
  const char* name;
  const char* operation;
  std::function<int(char* status)> call;
};

// A table without the handler's functions: each job names what is missing.
class JobExportWithoutHandler : public LibraryTest, public testing::WithParamInterface<JobExportCase> {
 protected:
  // The empty table has to go in after the base start, so that it replaces whatever table is
  // installed by then. The base TearDown installs the real handler again through
  // FakeJobHandler::uninstall, which works without a prior install.
  void SetUp() override {
    LibraryTest::SetUp();
    single_file_jobs_install(SingleFileJobs());
  }
};

TEST_P(JobExportWithoutHandler, FailsWithTheMissingOperationsName) {
  // The old text shows that the call itself wrote the status: if it left the buffer alone, the
  // comparison below would fail.
  char status[500] = "stale";
  EXPECT_EQ(GetParam().call(status), 1);
  // The text names the missing SFH_ operation and not the export that was called, which is why the
  // case carries both a short name and the operation.
  EXPECT_EQ(std::string(status), std::string("Function ") + GetParam().operation + " is not yet implemented.");
}

// The control case needs a real array: a null one is answered with 1 as well, as
// ArgumentChecksOfTheFrame shows, so the return code could not tell the two refusals apart. It is
// static because the lambdas run long after the case list was built.
uint8_t g_signals[8];

// Each name becomes the suffix of a test name, so names must be unique and hold only letters,
// digits and underscores. A new job export needs its own case here, as nothing else checks that
// the list is complete.
INSTANTIATE_TEST_SUITE_P(
    Exports, JobExportWithoutHandler,
    testing::Values(
        JobExportCase{"open", "SFH_open_comm_port",
                      [](char* s) { return OBRN_DL_open_comm_port(1, "COM1", "COM1", 115200, s); }},
        JobExportCase{"boot", "SFH_boot_target", [](char* s) { return OBRN_DL_boot_target(1, "a.fls", nullptr, s); }},
        JobExportCase{"boot_bin", "SFH_boot_bin_target",
                      [](char* s) { return OBRN_DL_boot_bin_target(1, "a.fls", nullptr, s); }},
        JobExportCase{"pre_boot", "SFH_pre_boot_target", [](char* s) { return OBRN_DL_pre_boot_target(1, 3, s); }},
        JobExportCase{"control", "SFH_set_get_control_signal",
                      [](char* s) { return OBRN_DL_set_get_control_signal(1, g_signals, s); }},
        JobExportCase{"fls", "SFH_download_fls_file", [](char* s) { return OBRN_DL_download_fls_file(1, "|0|a", s); }},
        JobExportCase{"cust", "SFH_download_cust_file",
                      [](char* s) { return OBRN_DL_download_cust_file(1, "|0|a", s); }},
        JobExportCase{"dffs", "SFH_download_dffs_file",
                      [](char* s) { return OBRN_DL_download_dffs_file(1, "|0|a", 4, s); }},
        JobExportCase{"upload", "SFH_upload_bin_image",
                      [](char* s) { return OBRN_DL_upload_bin_image(1, 0, 16, "out.bin", "", s); }},
        JobExportCase{"download_bin", "SFH_download_bin_image",
                      [](char* s) { return OBRN_DL_download_bin_image(1, 0, 16, 0, "in.bin", "", s); }},
        JobExportCase{"erase", "SFH_erase_image", [](char* s) { return OBRN_DL_erase_image(1, 0, 16, "", s); }},
        JobExportCase{"abort", "SFH_abort", [](char* s) { return OBRN_DL_abort_process(1, s); }},
        JobExportCase{"close", "SFH_close_comm_port", [](char* s) { return OBRN_DL_close_comm_port(1, s); }},
        JobExportCase{"reset", "SFH_force_target_reset",
                      [](char* s) { return OBRN_DL_force_target_reset(1, 0, 0, 0, 0, s); }},
        JobExportCase{"end", "SFH_end_of_process", [](char* s) { return OBRN_DL_end_of_process(1, s); }},
        JobExportCase{"sw_version", "SFH_get_sw_version_data",
                      [](char* s) {
                        // The size passed in the call below must match this array.
                        uint8_t out[16];
                        return OBRN_DL_get_sw_version_data(1, "a.fls", out, 16, 0, s);
                      }},
        JobExportCase{"at_start", "SFH_start_AT_mode", [](char* s) { return OBRN_DL_start_AT_mode(1, s); }},
        JobExportCase{"at_stop", "SFH_stop_AT_mode", [](char* s) { return OBRN_DL_stop_AT_mode(1, s); }},
        JobExportCase{"at_send", "SFH_AT_send",
                      [](char* s) { return OBRN_DL_AT_send(1, reinterpret_cast<const uint8_t*>("AT\r"), 3, s); }},
        JobExportCase{"gpio", "SFH_setup_prolific_reset",
                      [](char* s) { return OBRN_DL_setup_prolific_gpio_reset(1, "COM3", 1, s); }},
        JobExportCase{"chip_response", "SFH_get_chip_response",
                      [](char* s) {
                        uint8_t buffer[64];
                        return OBRN_DL_get_chip_response(1, buffer, s);
                      }}),
    [](const testing::TestParamInfo<JobExportCase>& info) { return std::string(info.param.name); });

// COM199 exists on no machine here (Wine maps the first COM ports to real
// serial devices).
TEST_F(LibraryTest, TheNextFreeChannelCountsEveryOpenEvenAFailedOne) {
  EXPECT_EQ(OBRN_get_next_free_channel(), 1);
  char status[500];
  // The open fails, yet it is counted: the next free channel moves from 1 to 2, and it takes a
  // close to bring it back.
  EXPECT_EQ(OBRN_DL_open_comm_port(1, "COM199", "COM199", 115200, status), 1);
  EXPECT_EQ(OBRN_get_next_free_channel(), 2);
  OBRN_DL_close_comm_port(1, status);
  EXPECT_EQ(OBRN_get_next_free_channel(), 1);
  // A second close has no open to match it. The count stays at its floor, so closing once too
  // often cannot shift the numbers handed out later.
  OBRN_DL_close_comm_port(1, status);
  EXPECT_EQ(OBRN_get_next_free_channel(), 1);  // never below the first
}

TEST_F(LibraryTest, AFailedOpenLeavesNoChannelListed) {
  char status[500];
  ASSERT_EQ(OBRN_DL_open_comm_port(3, "COM199", "COM199", 115200, status), 1);
  // Counting and listing are separate: the failed open raises the open count but must not leave a
  // channel entry behind.
  EXPECT_FALSE(MFH_has_channel(3));
}

TEST_F(LibraryTest, AnOpenWithoutPortNamesFailsWithoutAText) {
  char status[500] = "stale";
  // A missing port name fails with an empty text, so a caller cannot rely on the status to explain
  // this failure. The old content is still cleared.
  EXPECT_EQ(OBRN_DL_open_comm_port(1, nullptr, "COM1", 115200, status), 1);
  EXPECT_STREQ(status, "");
  EXPECT_EQ(OBRN_DL_open_comm_port(1, "COM1", nullptr, 115200, status), 1);
  // Both refused opens were counted: 1 + 2 = 3.
  EXPECT_EQ(OBRN_get_next_free_channel(), 3);
}

// The name serves twice, as the test's suffix and as the function name expected in the report, so
// it must be spelled exactly like the export. The result is kept per case because
// OBRN_DL_update_static_eeprom answers 0 where the others answer 1.
struct NotImplementedCase {
  const char* name;
  int result;
  std::function<int(char* status)> call;
};

class NotImplementedExport : public LibraryTest, public testing::WithParamInterface<NotImplementedCase> {};

TEST_P(NotImplementedExport, ReportsItsOwnNameAsAnErrorOnTheChannel) {
  char status[500] = "stale";
  EXPECT_EQ(GetParam().call(status), GetParam().result);
  const std::string expected = std::string("Function ") + GetParam().name + " is not yet implemented.";
  HostReport report;
  // The report is the dependable sign here, since one of these functions returns 0 although it did
  // nothing. Each case calls on channel 5, and kind 1 is the error kind.
  ASSERT_TRUE(HostReports::instance().wait_for(5, 1, report));
  EXPECT_EQ(report.text, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, NotImplementedExport,
    testing::Values(
        NotImplementedCase{"OBRN_DL_download_eep_file", 1,
                           [](char* s) { return OBRN_DL_download_eep_file(5, "a.eep", 0, s); }},
        NotImplementedCase{"OBRN_DL_upload_eep_file", 1,
                           [](char* s) { return OBRN_DL_upload_eep_file(5, "a.eep", "x", s); }},
        NotImplementedCase{"OBRN_DL_update_static_eeprom", 0,
                           [](char* s) { return OBRN_DL_update_static_eeprom(5, "a", "b", "c", s); }},
        NotImplementedCase{"OBRN_DL_verify_flash_image", 1,
                           [](char* s) { return OBRN_DL_verify_flash_image(5, 1, 2, 3, s); }}),
    [](const testing::TestParamInfo<NotImplementedCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, SecureChannelSetupReportsItIsDisabled) {
  // There is no status argument, so the reason arrives as an error report on the channel that was
  // passed, here 4.
  EXPECT_EQ(OBRN_DL_secure_channel_setup(4, 1, 2), 1);
  HostReport report;
  ASSERT_TRUE(HostReports::instance().wait_for(4, 1, report));
  EXPECT_EQ(report.text, "Secure Channel was disabled during compile time");
}

TEST_F(LibraryTest, ArgumentChecksOfTheFrame) {
  char status[500] = "stale";
  EXPECT_EQ(OBRN_DL_set_get_control_signal(1, nullptr, status), 1);
  uint32_t value = 7;
  EXPECT_EQ(OBRN_DL_dll_get_parameter(11, &value, "a.fls"), 1);
  char text[64] = "stale";
  // A size of 0 leaves no room even for the terminator, so it is refused although the buffer
  // pointer is valid.
  EXPECT_EQ(OBRN_DL_get_sys_version("a.fls", 0, text, 0), 1);
  EXPECT_EQ(OBRN_DL_get_sys_version("a.fls", 4, text, sizeof text), 1);
  EXPECT_EQ(OBRN_DL_get_sys_version("missing.fls", 0, text, sizeof text), 1);
  // The buffer began as "stale"; after the failed calls it holds an empty string, so a caller that
  // ignores the code does not show an old version.
  EXPECT_STREQ(text, "");
}

TEST_F(LibraryTest, TheVersionTextIsBuiltOnceAndStaysTheSame) {
  const char* first = OBRN_DL_get_dll_version();
  ASSERT_NE(first, nullptr);
  const std::string copy = first;
  // Two char pointers are compared by address here, which proves the text was not built a second
  // time. The next line compares the characters with the copy, which proves they were not
  // rewritten in place.
  EXPECT_EQ(OBRN_DL_get_dll_version(), first);
  EXPECT_EQ(copy, OBRN_DL_get_dll_version());
  // Without a version block (an in-process start has no library file).
  EXPECT_EQ(copy, "?.?,?.?");
}

TEST_F(LibraryTest, TheFlashlessOptionMakesTheNvmCountZeroUnread) {
  EXPECT_EQ(OBRN_DL_NVM_set_flashless_option("nvm_folder", 3), 0);
  // Any value but 0 would do: it shows that the call stores the count even though the named file
  // does not exist.
  uint32_t count = 9;
  EXPECT_EQ(OBRN_DL_NVM_get_nof_user_options("missing.fls", &count), 0);
  EXPECT_EQ(count, 0u);
  // A null folder with option 0 switches the option off. The same call on the same missing file
  // then fails, which shows that the earlier success came from the option alone.
  EXPECT_EQ(OBRN_DL_NVM_set_flashless_option(nullptr, 0), 0);
  EXPECT_EQ(OBRN_DL_NVM_get_nof_user_options("missing.fls", &count), 1);
}

TEST_F(LibraryTest, TwoStartsInOneProcessGetDifferentInstanceIndexes) {
  const int first = library_instance_index();
  EXPECT_GE(first, 0);
  // A second library in the process holds the first name.
  platform::NamedMutex other;
  bool existed = false;
  // The library already holds this name, so the create succeeds and reports it as existing. From
  // here on the test holds it too, and it stays taken when library_detach lets go, which forces
  // the second start to pick another index.
  ASSERT_TRUE(other.create("OBRNLoop_" + std::to_string(first), existed));
  EXPECT_TRUE(existed);
  library_detach();
  library_attach("");
  EXPECT_NE(library_instance_index(), first);
}

}  // namespace
}  // namespace k270test
