// Download jobs against a module that misbehaves: every fault ends the job
// with result 2, its failure text as the status text and a kind-1 report
// carrying it, never with "Verify OK"; and the end pack's longer time-out
// stays its own request's.
#include "handler/sfh.h"

#include "download_rig.h"

#include "protocol/package.h"
#include "target_answers.h"
#include "target_replies.h"
#include "transfer/tra.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace k270test::download;
using k270test::Bytes;
using k270test::FileSpec;
using k270test::host_texts_of;
using sim::BootChannel;
using sim::Fault;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Goes into library parameter 2. The tests then expect 1000 ms back from the channel's time-out
// and from the library setting, and 4000 ms while an end pack is awaited.
constexpr uint32_t kPackageTimeoutMs = 1000;

// A case can make the module misbehave in two ways: tune changes its setup before it boots, fault
// is scripted on the running target. The rows that break a raw chunk need both, one to get raw
// mode and one to disturb it.
struct FaultCase {
  // Becomes the test's name suffix, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  BootChannel channel;
  void (*tune)(sim::TargetSetup&);  // null: the plain module
  void (*fault)(sim::FlashTarget&);  // armed after the boot; null: none
  bool raw_image;                    // a raw image job instead of the code file
  const char* text;                  // the status text contains it
};

// A plain function so that rows can name it as their tune and the pre-erase row can call it from
// its own lambda.
void usb_raw(sim::TargetSetup& s) { s.boot.ebl_info.ext[1] = 1; }

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// FaultCase. The checksum and erase rows give just the fixed start of their text, because sums and
// addresses follow it.
const FaultCase kFaults[] = {
    {"dropped_bytes_of_a_write_answer", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::drop_bytes(2, 3).on(sim::T_FLASH_WRITE_BLOCK)); }, false,
     "Timeout occured during packet reception"},
    {"corrupt_byte_of_a_write_answer", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::corrupt_byte(1, 5).on(sim::T_FLASH_WRITE_BLOCK)); }, false,
     "Received package length"},
    {"silence_at_a_write", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::silence(3).on(sim::T_FLASH_WRITE_BLOCK)); }, false,
     "Timeout occured during packet reception"},
    {"silence_at_the_security_pack", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::silence(0).on(sim::T_SEC_START)); }, false,
     "Timeout occured during packet reception"},
    {"silence_at_the_end_pack", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::silence(0).on(sim::T_SEC_END)); }, false,
     "Timeout occured during packet reception"},
    {"error_indication_at_an_erase", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) {
       // The module answers the erase with an error entry instead of going silent, so the job must
       // end with the entry's text and not with a time-out.
       t.add_fault(Fault::error_indication(0, sim::error_entry(sim::replies::kEraseLoadMap)).on(sim::T_FLASH_ERASE_START));
     },
     false, "Erase load map out of range."},
    {"error_package_type_for_a_write", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::error_type(0, sim::T_RSP_CHECKSUM_ERROR).on(sim::T_FLASH_WRITE_BLOCK)); },
     false, "(package type 0x001)"},
    {"end_pack_verdict_0", BootChannel::usb, [](sim::TargetSetup& s) { s.loader.sec_end_verdict = 0; }, nullptr, false,
     "Could not verify downloaded image."},
    {"checksum_mismatch_compared", BootChannel::usb, [](sim::TargetSetup& s) { s.loader.spoil_checksum = true; },
     nullptr, false, "Expected checksum "},
    {"checksum_mismatch_of_a_raw_image", BootChannel::usb, [](sim::TargetSetup& s) { s.loader.spoil_checksum = true; },
     nullptr, true, "Expected checksum "},
    {"pre_erase_never_completes", BootChannel::usb,
     [](sim::TargetSetup& s) {
       // Raw mode erases before it writes, so the job waits for the erase to complete and meets
       // the missing progress there, before any data goes out.
       usb_raw(s);
       s.loader.erase_never_completes = true;
     },
     nullptr, false, "Erase did not complete: no progress at address 0x"},
    {"port_vanishes_mid_write", BootChannel::usb, nullptr,
     [](sim::FlashTarget& t) { t.add_fault(Fault::vanish(2).on(sim::T_FLASH_WRITE_BLOCK)); }, false,
     "Timeout occured during packet reception"},
    {"port_vanishes_at_a_raw_chunk", BootChannel::usb, usb_raw,
     [](sim::FlashTarget& t) { t.add_fault(Fault::vanish(0).on(sim::T_WRITE_IMAGE_RAW)); }, true,
     "WIN32 Comport error 260."},
    {"silence_after_a_raw_chunk", BootChannel::usb, usb_raw,
     [](sim::FlashTarget& t) { t.add_fault(Fault::silence(0).on(sim::T_WRITE_IMAGE_RAW)); }, true,
     "Timeout occured during packet reception"},
    {"error_indication_for_a_raw_chunk", BootChannel::usb, usb_raw,
     [](sim::FlashTarget& t) {
       t.add_fault(Fault::error_indication(0, sim::error_entry(sim::replies::kWriteLoadMap)).on(sim::T_WRITE_IMAGE_RAW));
     },
     true, "Write load map out of range."},
};

class DownloadFaults : public ::testing::TestWithParam<FaultCase> {};

// Tunes and boots a module, arms the fault, runs one job to its end, then checks the three places
// where the failure must show: the job result, the status text and the last host report.
TEST_P(DownloadFaults, EndTheJobWithTheirText) {
  const FaultCase& c = GetParam();
  sim::TargetSetup setup = module(c.channel);
  if (c.tune != nullptr) c.tune(setup);
  // The area spans 0x10000 to 0x30000. It also serves the raw image rows: their 0x8003 bytes at
  // 0x10000 end at 0x18003, so no load map error can hide the fault under test.
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x20000, pattern(0x10003, 1)}}};
  Booted b(setup, image_of({code}), c.channel, [] {
    set_param(2, kPackageTimeoutMs);
    set_param(34, 1);
  });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // Arming waits until the boot has succeeded, so the boot's own exchanges cannot use up the
  // fault.
  if (c.fault != nullptr) c.fault(b.rig.target());
  bool ended = false;
  if (c.raw_image) {
    const std::string data = b.rig.write_file("image.bin", pattern(0x8003, 2));
    ended = b.rig.run_job([&](char* status) {
      // Length 0 and offset 0 send the whole data file. The flash file is passed along as well.
      return SFH_download_bin_image(kChannel, 0x10000, 0, 0, data.c_str(), b.path.c_str(), SFH_COMPLETION_CALLBACK,
                                    status);
    });
  } else {
    ended = b.download(0);
  }
  // A fault may fail the job but must not hang it: ended is about reaching the end, and the result
  // is judged separately below.
  ASSERT_TRUE(ended) << b.rig.call_status() << " / " << b.rig.status_text() << " / state "
                     << SFH_record(kChannel)->state;
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  const std::string text = b.rig.status_text();
  EXPECT_THAT(text, HasSubstr(c.text));
  // back() on an empty list is undefined, so the test stops here if nothing was reported.
  ASSERT_FALSE(k270test::host_reports().empty());
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_ERROR);
  // The report has to equal the whole status text, not just contain the expected part.
  EXPECT_EQ(k270test::host_reports().back().text, text);
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Not(Contains("Verify OK")));
  // Nothing of the job is left behind: the package time-out is the
  // library's again and the channel takes the next job.
  EXPECT_EQ(TRA_package_timeout(kChannel), kPackageTimeoutMs);
  // The library-wide setting is checked next to the channel's own value, so a job that changed the
  // shared one would show.
  EXPECT_EQ(dll_settings().comm_timeout_ms, kPackageTimeoutMs);
  // The flag must be down after a failed job too, whichever step the fault hit.
  EXPECT_FALSE(SFH_record(kChannel)->time_critical);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the checksum rule ----

TEST(DownloadChecksum, AMismatchIsIgnoredWhenTheTargetSkipsTheDataCheck) {
  // The same spoilt sum fails the job in the checksum_mismatch_compared row; the one difference in
  // the setup here is caps[3].
  sim::TargetSetup setup = module(BootChannel::usb);
  setup.loader.spoil_checksum = true;
  setup.boot.ebl_info.caps[3] = 1;  // negotiated to 1: the host offers it too
  Booted b(setup, image_of({code_file()}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Verify OK"));
}

// Recomputes both sums from the spec the image was built from, so the text is compared whole and
// in order: expected first, received second.
TEST(DownloadChecksum, TheMismatchTextNamesBothSums) {
  sim::TargetSetup setup = module(BootChannel::usb);
  setup.loader.spoil_checksum = true;
  const FileSpec code = code_file();
  Booted b(setup, image_of({code}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  const uint16_t expected = stored_checksum(code);
  // The simulated module spoils its sum by XOR with a fixed mask, so the same XOR gives the value
  // it reports. The cast brings the int result of ^ back to 16 bits.
  const uint16_t spoilt = static_cast<uint16_t>(expected ^ sim::replies::kChecksumSpoil);
  EXPECT_EQ(b.rig.status_text(), "Expected checksum " + hex4(expected) + " got " + hex4(spoilt));
}

// ---- the end pack's time-out ----

TEST(DownloadEndPack, WaitsFourPackageTimeOutsOnItsOwnChannelOnly) {
  sim::TargetSetup setup = module(BootChannel::usb);
  Booted b(setup, image_of({code_file()}), BootChannel::usb, [] { set_param(2, kPackageTimeoutMs); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // With the end pack unanswered, the job sits out its full time-out, which makes the wait
  // measurable.
  b.rig.target().add_fault(Fault::silence(0).on(sim::T_SEC_END));
  {
    // The job is started by hand because b.download would run it to its end, and the test has to
    // stop in the middle. The lock is released before the engine is driven.
    EngineLock lock;
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_download_fls_file(kChannel, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhAccepted);
  }
  // Run until the end pack is out, then time how long its answer is awaited.
  ASSERT_TRUE(run_until(b.rig, [&] { return b.rig.target().last(sim::T_SEC_END) != nullptr; }));
  // 4 * 1000 = 4000 ms on the job's channel while the end pack is out. The next channel and the
  // library setting are read at the same moment to show that neither was raised.
  EXPECT_EQ(TRA_package_timeout(kChannel), 4 * kPackageTimeoutMs);
  EXPECT_EQ(TRA_package_timeout(kChannel + 1), kTraUnknownChannelTimeoutMs);
  EXPECT_EQ(dll_settings().comm_timeout_ms, kPackageTimeoutMs);
  const uint64_t sent_at = b.rig.clock().now_ms();
  ASSERT_TRUE(b.rig.run_until_idle());
  const uint64_t waited = b.rig.clock().now_ms() - sent_at;
  // The wait must fall in 4000 to 4199 ms. One more package time-out of 1000 ms, or one fewer,
  // would miss this window.
  EXPECT_GE(waited, 4 * kPackageTimeoutMs);
  EXPECT_LT(waited, 4 * kPackageTimeoutMs + 200);
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(TRA_package_timeout(kChannel), kPackageTimeoutMs);
}

// The counterpart of the case above: the longer time-out must also be taken back when the end pack
// is answered.
TEST(DownloadEndPack, TheTimeOutIsTheLibrarysAgainAfterASuccess) {
  Booted b(module(BootChannel::usb), image_of({code_file()}), BootChannel::usb,
           [] { set_param(2, kPackageTimeoutMs); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(TRA_package_timeout(kChannel), kPackageTimeoutMs);
}

// ---- erase all: its end pack verdict and an erase that never ends ----

struct EraseAllFaultCase {
  const char* name;
  // Called without a null check, unlike FaultCase's tune, so each row has to supply one.
  void (*tune)(sim::TargetSetup&);
  const char* text;
};

const EraseAllFaultCase kEraseAllFaults[] = {
    {"verdict_0_after_the_erase",
     [](sim::TargetSetup& s) {
       // 0x57 has bit 3 clear, so the whole-flash erase goes out as an erase request and not as an
       // out-of-session control. The failing verdict then belongs to the erase-all's own end pack.
       s.boot.ebl_info.ext[0] = 0x57;
       s.loader.sec_end_verdict = 0;
     },
     "Could not verify downloaded image."},
    {"erase_never_completes", [](sim::TargetSetup& s) { s.loader.erase_never_completes = true; },
     "Erase did not complete: no progress at address 0x"},
};

class DownloadEraseAllFaults : public ::testing::TestWithParam<EraseAllFaultCase> {};

// Level 1 in parameter 8 puts an erase of the whole flash ahead of the regions. The job has to
// fail in that step.
TEST_P(DownloadEraseAllFaults, EndTheJobBeforeAnyRegion) {
  const EraseAllFaultCase& c = GetParam();
  sim::TargetSetup setup = module(BootChannel::usb);
  c.tune(setup);
  Booted b(setup, image_of({code_file()}, 1), BootChannel::usb, [] {
    set_param(8, 1);
    set_param(2, kPackageTimeoutMs);
  });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  EXPECT_THAT(b.rig.status_text(), HasSubstr(c.text));
  // A region's write begins with a set-address request, so a count of zero shows that no region
  // was started.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_SET_ADDRESS), 0u);
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_ERROR);
  // A failed erase-all does not count as done: the next job erases again.
  EXPECT_FALSE(SFH_record(kChannel)->download.erase_done);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadEraseAllFaults, ::testing::ValuesIn(kEraseAllFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
