// Download jobs through the handler's job calls against the simulated
// module, with the module's flash read back as the oracle: every write mode,
// erase before or while writing, erase-only regions, the erase of the whole
// NAND flash, raw images and erase jobs, and what the job calls refuse.
#include "handler/sfh.h"

#include "download_rig.h"

#include "protocol/package.h"
#include "protocol/prot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace k270test::download;
using k270test::Bytes;
using k270test::FileSpec;
using k270test::HandlerRig;
using k270test::host_texts_of;
using k270test::RegionSpec;
using sim::BootChannel;
using testing::Contains;
using testing::HasSubstr;

// ---- every write mode, flash read back ----

struct WriteModeCase {
  // Besides naming the test, the name is compared in the body: the row called usb_unconfirmed is
  // the one expected to have unanswered writes. Renaming that row breaks the check.
  const char* name;
  BootChannel channel;
  void (*tune)(sim::TargetSetup&);
  // Goes into library parameter 3. The raw rows leave it false and still expect a pre-erase,
  // because raw mode brings its own.
  bool pre_erase;
  // Goes into library parameter 5 and is also the expected outcome: blocks must be skipped when it
  // is set and must not be when it is clear.
  bool skip_empty;
  // Also decides the order check: a text with "Pre-erase" requires an erase check before the first
  // address goes out.
  const char* erase_text;
  // Also decides the raw check: a text with "RAW" requires that the module received raw bytes, any
  // other that it received none.
  const char* send_text;
  uint16_t header_type;
};

// Each row is a plain module with at most one capability changed. Skipping empty blocks needs two
// settings, caps[5] in the module and parameter 5 in the library, so that row sets both.
const WriteModeCase kWriteModes[] = {
    {"usb_confirmed_erase_while_writing", BootChannel::usb, nullptr, false, false,
     "  - Erasing. (Erase while writing, Used-length)", "  - Sending data. (Normal mode)", 0x110},
    {"usb_confirmed_pre_erase", BootChannel::usb, nullptr, true, false, "  - Erasing. (Pre-erase, Used-length)",
     "  - Sending data. (Normal mode)", 0x110},
    {"usb_unconfirmed", BootChannel::usb, [](sim::TargetSetup& s) { s.boot.ebl_info.caps[4] = 1; }, false, false,
     "  - Erasing. (Erase while writing, Used-length)", "  - Sending data. (Normal mode)", 0x110},
    {"usb_skip_empty_blocks", BootChannel::usb, [](sim::TargetSetup& s) { s.boot.ebl_info.caps[5] = 1; }, false,
     true, "  - Erasing. (Erase while writing, Used-length)", "  - Sending data. (Normal mode)", 0x110},
    {"usb_fixed_frames", BootChannel::usb, [](sim::TargetSetup& s) { s.boot.ebl_info.caps[0] = 3; }, false, false,
     "  - Erasing. (Erase while writing, Used-length)", "  - Sending data. (Normal mode)", 0x220},
    {"usb_raw", BootChannel::usb, [](sim::TargetSetup& s) { s.boot.ebl_info.ext[1] = 1; }, false, false,
     "  - Erasing. (Pre-erase, Used-length)", "  - Sending data. (USB RAW mode)", 0x110},
    {"mipi_raw", BootChannel::mipi22, [](sim::TargetSetup& s) { s.boot.ebl_info.ext[4] = 0x05; }, false, false,
     "  - Erasing. (Pre-erase, Used-length)", "  - Sending data. (MIPI RAW mode)", 0x220},
    {"serial_confirmed", BootChannel::serial, nullptr, false, false,
     "  - Erasing. (Erase while writing, Used-length)", "  - Sending data. (Normal mode)", 0x110},
};

class DownloadWriteModes : public ::testing::TestWithParam<WriteModeCase> {};

// Runs a code job and a customer job on one boot, compares the whole flash with a computed image,
// then reads the transcript to prove that the intended write mode was used and not just its text
// reported.
TEST_P(DownloadWriteModes, FlashHoldsTheImageAndNothingElseChanged) {
  const WriteModeCase& c = GetParam();
  sim::TargetSetup setup = module(c.channel);
  if (c.tune != nullptr) c.tune(setup);
  // Both specs are kept in variables because the expected flash and the expected checksums are
  // computed from them later.
  const FileSpec code = code_file();
  const FileSpec cust = cust_file();
  Booted b(setup, image_of({code, cust}), c.channel, [&] {
    set_param(3, c.pre_erase ? 1 : 0);
    set_param(34, 1);
    if (c.skip_empty) set_param(5, 1);
  });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // Filling the flash with known data first makes an untouched byte differ from an erased one.
  // Without it, an erase that reached too far could go unnoticed.
  const Bytes before = prefill(b.rig.target());

  ASSERT_TRUE(b.download(0)) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  ASSERT_TRUE(b.download_cust(1)) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(b.rig.status_text(), "");

  // The expected flash is the old content with both files' regions laid over it, with whole
  // sectors as the unit of erasing.
  const Bytes expected = k270test::expected_flash(before, {&code, &cust}, kSector);
  const Bytes flash = flash_of(b.rig.target());
  // Sizes are compared first so that the loop below cannot index past the end of expected.
  ASSERT_EQ(flash.size(), expected.size());
  // Compared byte by byte so that a failure names the first wrong address instead of printing two
  // whole flash images.
  for (size_t a = 0; a < flash.size(); ++a) {
    ASSERT_EQ(flash[a], expected[a]) << "first difference at 0x" << std::hex << a;
  }
  // The erase-only region was erased and nothing written to it.
  EXPECT_EQ(flash[0x28000], 0xFF);
  EXPECT_EQ(flash[0x29FFF], 0xFF);

  const std::vector<std::string> details = host_texts_of(HOST_DETAIL);
  EXPECT_THAT(details, Contains(c.erase_text));
  EXPECT_THAT(details, Contains(c.send_text));
  // The erase-only region has no data, so its erase covers the total area, while the regions with
  // data are erased by used length.
  EXPECT_THAT(details, Contains("  - Erasing. (Erase, Total length)"));
  // Region numbers in the texts count from 0, so this is the third region.
  EXPECT_THAT(details, Contains("  Load region 2"));
  EXPECT_THAT(details, Contains("Verify OK"));
  const std::vector<std::string> infos = host_texts_of(HOST_INFO);
  EXPECT_THAT(infos, Contains("Checksum OK (0x" + hex4(stored_checksum(code)) + ")"));
  EXPECT_THAT(infos, Contains("Checksum OK (0x" + hex4(stored_checksum(cust)) + ")"));
  EXPECT_THAT(infos, Contains("Start downloading item 'Code:modem.fls' from file '" + b.path + "'."));
  EXPECT_EQ(PROT_header_type(kChannel), c.header_type);
  ASSERT_FALSE(k270test::host_reports().empty());
  // The job-done report must be the last thing the host hears; anything reported after it fails
  // here.
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_JOB_DONE);

  // Gathers from the whole transcript whether any write skipped bytes and whether any write went
  // unanswered. Both are compared for equality below, so a mode that turns up in the wrong row
  // fails as well.
  bool skipped = false;
  bool unanswered_write = false;
  for (const sim::Exchange& e : b.rig.target().transcript()) {
    skipped = skipped || (e.type == sim::T_FLASH_WRITE_BLOCK && e.skipped > 0);
    unanswered_write = unanswered_write || (e.type == sim::T_FLASH_WRITE_BLOCK && e.answer_bytes == 0);
  }
  EXPECT_EQ(skipped, c.skip_empty);
  EXPECT_EQ(unanswered_write, std::string(c.name) == "usb_unconfirmed");
  // Pre-erase: the first region's erase is checked complete before its
  // address goes out; erase while writing goes on at once.
  bool checked_before_address = false;
  // Erase checks seen before the first erase request do not count, hence this flag.
  bool erase_started = false;
  for (const sim::Exchange& e : b.rig.target().transcript()) {
    if (e.type == sim::T_FLASH_ERASE_START) erase_started = true;
    if (e.type == sim::T_FLASH_ERASE_CHECK && erase_started) checked_before_address = true;
    // Stops at the first address, so only the first region's order is judged. Later regions would
    // set the flag even in erase-while-writing mode if one of their checks came before their
    // write.
    if (e.type == sim::T_FLASH_SET_ADDRESS) break;
  }
  EXPECT_EQ(checked_before_address, std::string(c.erase_text).find("Pre-erase") != std::string::npos);
  const bool raw = std::string(c.send_text).find("RAW") != std::string::npos;
  EXPECT_EQ(b.rig.target().raw_bytes() > 0, raw);
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadWriteModes, ::testing::ValuesIn(kWriteModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the security pack and the load map ----

TEST(DownloadSecurityPack, ReachesTheTargetAndItsLoadMapHoldsWritesIn) {
  // First a normal download, to show that the load map arrived in the module, then an oversized
  // raw image on the same channel, to show that the map is enforced.
  const FileSpec code = code_file();
  Booted b(module(BootChannel::usb), image_of({code}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  const std::vector<sim::LoadArea>& map = b.rig.target().load_map();
  // An ASSERT, because the loop uses the map's index on the spec's regions too.
  ASSERT_EQ(map.size(), code.regions.size());
  for (size_t j = 0; j < map.size(); ++j) {
    EXPECT_EQ(map[j].start, code.regions[j].address);
    // The map holds the whole area and not the length of the data, so a region filled only in part
    // still allows writes up to its area's end.
    EXPECT_EQ(map[j].length, code.regions[j].area_length);
  }
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Sending sec-pack."));

  // A raw image longer than the first area: its erase is refused already.
  const std::string data = b.rig.write_file("over.bin", pattern(0xA002, 7));
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    // Length 0 takes the data file to its end, so the file's size alone makes the image too long.
    return SFH_download_bin_image(kChannel, 0x10000, 0, 0, data.c_str(), b.path.c_str(), SFH_COMPLETION_CALLBACK,
                                  status);
  }));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  // The job call accepts the image; the refusal comes from the module while the job runs, so it
  // shows in the job's result and status text.
  EXPECT_THAT(b.rig.status_text(), HasSubstr("Erase load map out of range."));
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_ERROR);
}

// Flashless: no erase goes out, so the module's write check refuses the write
// that leaves the area.
TEST(DownloadSecurityPack, AWriteOutsideTheLoadMapIsRefused) {
  const FileSpec code = code_file();
  // The second argument 2 makes the image a flashless one; the NAND tests pass 1.
  Booted b(module(BootChannel::usb), image_of({code}, 2), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const std::string data = b.rig.write_file("over.bin", pattern(0xA001, 7));
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    return SFH_download_bin_image(kChannel, 0x10000, 0, 0, data.c_str(), b.path.c_str(), SFH_COMPLETION_CALLBACK,
                                  status);
  }));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  EXPECT_THAT(b.rig.status_text(), HasSubstr("Write load map out of range."));
  // Without any erase request, the refusal above can only have come from the check of the write.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 0u);
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_ERROR);
}

// ---- NAND: the whole flash erased first ----

struct EraseAllCase {
  const char* name;
  uint32_t erase_level;      // library parameter 8
  uint32_t memory_class;     // classes 1 to 3 erase bad blocks too at level 3
  uint8_t extended_0;        // bit 3: erase all through an out-of-session control
  // 0xFFFFFFFF asks for the whole flash, 0xFFFFFFFE for the whole flash with its bad blocks. The
  // second needs level 3 together with a memory class from 1 to 3.
  uint32_t erase_all_length;
  // The request type that must carry the erase; it is counted and has to appear exactly once.
  uint16_t erase_request;
};

// Two levels times two ways of asking. 0x5F and 0x57 differ in bit 3 alone, so each pair of rows
// changes nothing but the request that goes out.
const EraseAllCase kEraseAll[] = {
    {"level_1_out_of_session", 1, 4, 0x5F, 0xFFFFFFFF, sim::T_OOS_CONTROL},
    {"level_3_bad_blocks_out_of_session", 3, 2, 0x5F, 0xFFFFFFFE, sim::T_OOS_CONTROL},
    {"level_1_erase_request", 1, 4, 0x57, 0xFFFFFFFF, sim::T_FLASH_ERASE_START},
    {"level_3_bad_blocks_erase_request", 3, 2, 0x57, 0xFFFFFFFE, sim::T_FLASH_ERASE_START},
};

class DownloadEraseAll : public ::testing::TestWithParam<EraseAllCase> {};

// Checks the order rule, the single erase and the final flash: a customer file is refused first,
// accepted after the system file has erased everything, and does not erase the whole flash again.
TEST_P(DownloadEraseAll, ErasesTheWholeFlashOnceThenWritesTheRegions) {
  const EraseAllCase& c = GetParam();
  sim::TargetSetup setup = module(BootChannel::usb);
  // Has to be set before Booted, which takes the setup and boots the module with it.
  setup.boot.ebl_info.ext[0] = c.extended_0;
  setup.loader.erase_polls = 3;
  FileSpec system{0, c.memory_class, "system.fls", {{0x10000, 0x4000, pattern(0x3001, 8)}}};
  const FileSpec cust = cust_file();
  Booted b(setup, image_of({system, cust}, 1), BootChannel::usb, [&] { set_param(8, c.erase_level); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const Bytes before = prefill(b.rig.target());

  // Before the erase-all only a system or code image may start it.
  {
    // The refusal comes from the job call itself, so no job is left behind and the system download
    // below can start on the same channel.
    EngineLock lock;
    char status[kChannelStatusSize];
    EXPECT_EQ(SFH_download_cust_file(kChannel, b.spec(1).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
    EXPECT_STREQ(status, "The erase-all mode is only allowed for boot-system/code images");
  }

  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  // The same item that was refused above now runs, because the first job has done the erase-all.
  ASSERT_TRUE(b.download_cust(1)) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();

  // Still 1 after two jobs, so the second one relied on the erase of the first.
  EXPECT_EQ(b.rig.target().erase_all_count(), 1u);
  EXPECT_EQ(b.rig.target().erase_all_length(), c.erase_all_length);
  EXPECT_EQ(count_of(b.rig.target(), c.erase_request), 1u);
  // Erased whole: nothing of the pattern is left outside the regions.
  const Bytes expected = k270test::expected_flash(Bytes(before.size(), 0xFF), {&system, &cust}, kSector);
  // Starts from 0xFF everywhere and not from the prefilled content, so a leftover pattern byte
  // outside the regions fails. Comparing inside EXPECT_TRUE keeps gtest from printing both images.
  EXPECT_TRUE(flash_of(b.rig.target()) == expected);
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Erasing all flash memory"));
}

INSTANTIATE_TEST_SUITE_P(Levels, DownloadEraseAll, ::testing::ValuesIn(kEraseAll),
                         [](const auto& info) { return std::string(info.param.name); });

// With the erase-only option (library parameter 45) a code image stops after
// the erase of the whole flash: nothing is written, the job succeeds.
TEST(DownloadEraseAll, TheEraseOnlyOptionStopsAfterTheEraseOfTheWholeFlash) {
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x4000, pattern(0x3001, 8)}}};
  // Parameter 8 asks for the erase of the whole flash and parameter 45 ends the job after it.
  Booted b(module(BootChannel::usb), image_of({code}, 1), BootChannel::usb, [] {
    set_param(8, 1);
    set_param(45, 1);
  });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(b.rig.target().erase_all_count(), 1u);
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_WRITE_BLOCK), 0u);
  // The job stops ahead of its end pack too, not just ahead of the data.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_SEC_END), 0u);
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Process stopped due to special option set"));
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_JOB_DONE);
}

// ---- after the erase of the whole flash ----

// Only ranges nothing was written to since skip their erase.
TEST(DownloadAfterEraseAll, AnEraseJobOfAWrittenRangeErasesItAndOfAnUnwrittenOneNeedsNone) {
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x4000, pattern(0x3001, 8)}}};
  Booted b(module(BootChannel::usb), image_of({code}, 1), BootChannel::usb, [] { set_param(8, 1); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  ASSERT_EQ(b.rig.target().erase_all_count(), 1u);
  // The erase-all went out as another request and the freshly erased region needed none, so the
  // counts below start from 0.
  ASSERT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 0u);
  // Runs one erase job to its end. The booted flash file is passed along as the file the job
  // refers to.
  auto erase = [&](uint32_t start, uint32_t length) {
    return b.rig.run_job([&](char* status) {
      return SFH_erase_image(kChannel, start, length, b.path.c_str(), SFH_COMPLETION_CALLBACK, status);
    });
  };

  // 0x20000 to 0x21FFF lies outside the one region written, so the job succeeds without sending an
  // erase.
  ASSERT_TRUE(erase(0x20000, 0x2000));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 0u);

  // 0x11000 to 0x11FFF lies inside the data, which runs from 0x10000 to 0x13000, so this range has
  // to be erased for real.
  ASSERT_TRUE(erase(0x11000, 0x1000));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 1u);
  const Bytes flash = flash_of(b.rig.target());
  const Bytes& data = code.regions[0].data;
  EXPECT_TRUE(std::all_of(flash.begin() + 0x11000, flash.begin() + 0x12000, [](uint8_t v) { return v == 0xFF; }));
  // The data on both sides must survive: the first 0x1000 bytes, and those from offset 0x2000 on,
  // which sit at 0x12000.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x1000, flash.begin() + 0x10000));
  EXPECT_TRUE(std::equal(data.begin() + 0x2000, data.end(), flash.begin() + 0x12000));
}

// A second flash file with other data for the same region: without its
// erase the flash would hold the AND of both.
TEST(DownloadAfterEraseAll, ASecondFileIntoAWrittenRegionErasesItFirst) {
  FileSpec first{0, 4, "modem.fls", {{0x10000, 0x4000, pattern(0x3001, 8)}}};
  // A copy keeps address and area the same, since a file whose memory map differs from the boot
  // file's is refused. Only the data changes.
  FileSpec second = first;
  second.regions[0].data = pattern(0x2801, 9);
  Booted b(module(BootChannel::usb), image_of({first}, 1), BootChannel::usb, [] { set_param(8, 1); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const std::string described = b.rig.write_file("second_described.fls", k270test::described_image(image_of({second}, 1)));
  const std::string other = b.rig.path("second.fls");
  // Turns the described image into the flash file that the second job reads.
  k270test::write_with_project_writer(described, other);
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    // The leading |0| picks item 0 of the file's table of contents.
    return SFH_download_fls_file(kChannel, ("|0|" + other).c_str(), SFH_COMPLETION_CALLBACK, status);
  })) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_EQ(b.rig.target().erase_all_count(), 1u);
  // The first job sent no erase request of this type, so the single one counted belongs to the
  // second file's region.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 1u);
  const Bytes flash = flash_of(b.rig.target());
  const Bytes& data = second.regions[0].data;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x10000));
}

// ---- raw images and erase jobs ----

struct RawImageCase {
  const char* name;
  BootChannel channel;
  uint8_t usb_raw;   // extended byte 1
  uint8_t mipi_raw;  // extended byte 4
  uint32_t length;
  uint32_t offset;
  const char* send_text;
};

// The three lengths are odd, to exercise the last odd byte. 0x800000 + 5 leaves 5 bytes for a
// second USB chunk, and 2 * 262140 + 7 leaves 7 bytes for a third MIPI chunk.
const RawImageCase kRawImages[] = {
    {"normal_mode", BootChannel::usb, 0, 0x01, 0x12345, 3, "  - Sending data. (Normal mode)"},
    {"usb_raw_two_chunks", BootChannel::usb, 1, 0x01, 0x800000 + 5, 3, "  - Sending data. (USB RAW mode)"},
    {"mipi_raw_three_chunks", BootChannel::mipi22, 0, 0x05, 2 * 262140 + 7, 1, "  - Sending data. (MIPI RAW mode)"},
};

class DownloadRawImage : public ::testing::TestWithParam<RawImageCase> {};

// Writes a slice of a larger file and checks three things: the slice is in flash, the sector
// behind it is unchanged, and the checksum covers the slice alone.
TEST_P(DownloadRawImage, WritesTheDataFileFromItsOffsetAndChecksWhatWasSent) {
  const RawImageCase& c = GetParam();
  sim::TargetSetup setup = module(c.channel);
  // 16 MiB leaves room for the area, which ends at 0x100000 + 0x900000 = 0xA00000. The longest
  // image, 0x800005 bytes, fits into that area.
  setup.flash_size = 16 << 20;
  setup.boot.ebl_info.ext[1] = c.usb_raw;
  setup.boot.ebl_info.ext[4] = c.mipi_raw;
  // A large area in the load map for the image.
  FileSpec code{0, 4, "modem.fls", {{0x100000, 0x900000, pattern(0x100, 9)}}};
  Booted b(setup, image_of({code}), c.channel, [] { set_param(34, 1); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const Bytes before = prefill(b.rig.target());
  // Two bytes more than offset and length need, so a job that ignored the length and read to the
  // end of the file would send too much and report another checksum.
  const Bytes file = pattern(c.length + c.offset + 2, 10);
  const std::string data = b.rig.write_file("image.bin", file);

  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    return SFH_download_bin_image(kChannel, 0x100000, c.length, c.offset, data.c_str(), b.path.c_str(),
                                  SFH_COMPLETION_CALLBACK, status);
  })) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  const Bytes flash = flash_of(b.rig.target());
  EXPECT_TRUE(std::equal(file.begin() + c.offset, file.begin() + c.offset + c.length, flash.begin() + 0x100000));
  // The sector behind the image's last one is untouched.
  const uint32_t after = (0x100000 + c.length - 2) / kSector * kSector + kSector;
  EXPECT_TRUE(std::equal(flash.begin() + after, flash.begin() + after + kSector, before.begin() + after));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains(c.send_text));
  // The sum starts at the offset and runs over the odd length; the cast keeps its low 16 bits for
  // the four-digit text.
  const uint16_t sent = static_cast<uint16_t>(k270test::xor16_of(&file[c.offset], c.length));
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("Checksum OK (0x" + hex4(sent) + ")"));
}

INSTANTIATE_TEST_SUITE_P(Images, DownloadRawImage, ::testing::ValuesIn(kRawImages),
                         [](const auto& info) { return std::string(info.param.name); });

// On NAND the image's last word gives where its trailing part starts; that
// part goes first. An offset past the file is refused before any write.
TEST(DownloadRawImage, ANandTrailerOffsetOutsideTheFileIsRefused) {
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x20000, pattern(0x100, 1)}}};
  Booted b(module(BootChannel::usb), image_of({code}, 1), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  Bytes file = pattern(0x1000, 2);
  // Overwrites the file's last word, at 0xFFC. The offset is inside the file, but 0xFF9 + 8 =
  // 0x1001 is one past its 0x1000 bytes.
  k270test::put32(file, file.size() - 4, 0x0FF9);  // 0xFF9 + 8 > 0x1000
  const std::string data = b.rig.write_file("nand.bin", file);
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    return SFH_download_bin_image(kChannel, 0x10000, 0, 0, data.c_str(), b.path.c_str(), SFH_COMPLETION_CALLBACK,
                                  status);
  }));
  // The job call accepts the file and the running job rejects the offset, so the text is found in
  // the job's status.
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(b.rig.status_text(), "NAND trailer offset 0x00000FF9 does not fit the file of 4096 bytes");
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_WRITE_BLOCK), 0u);
}

TEST(DownloadRawImage, ANandImageSendsItsTrailingPartFirst) {
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x20000, pattern(0x100, 1)}}};
  Booted b(module(BootChannel::usb), image_of({code}, 1), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  Bytes file = pattern(0x1000, 2);
  // The trailing part ends 8 bytes before the end of the file: 0xFF8 - 0xF00 = 0xF8 bytes.
  k270test::put32(file, file.size() - 4, 0xF00);  // trailing part: 0xF00 to 0xFF8
  const std::string data = b.rig.write_file("nand.bin", file);
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    return SFH_download_bin_image(kChannel, 0x10000, 0, 0, data.c_str(), b.path.c_str(), SFH_COMPLETION_CALLBACK,
                                  status);
  }));
  std::vector<uint32_t> writes;
  // The transcript is in the order of sending, so the first length collected is that of the first
  // write.
  for (const sim::Exchange& e : b.rig.target().transcript()) {
    if (e.type == sim::T_FLASH_WRITE_BLOCK) writes.push_back(e.length);
  }
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), 0xF8u) << b.rig.status_text();
  const Bytes flash = flash_of(b.rig.target());
  // The part sent first also lands first, at the image's start address.
  EXPECT_TRUE(std::equal(file.begin() + 0xF00, file.begin() + 0xFF8, flash.begin() + 0x10000));
}

TEST(DownloadEraseJob, ErasesTheRangeAndLeavesItsNeighbours) {
  const FileSpec code = code_file();
  Booted b(module(BootChannel::usb), image_of({code}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const Bytes before = prefill(b.rig.target());
  // An erase job has no data file: just start, length and the flash file.
  ASSERT_TRUE(b.rig.run_job([&](char* status) {
    return SFH_erase_image(kChannel, 0x20000, 0x2000, b.path.c_str(), SFH_COMPLETION_CALLBACK, status);
  }));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  const Bytes flash = flash_of(b.rig.target());
  EXPECT_TRUE(std::all_of(flash.begin() + 0x20000, flash.begin() + 0x22000, [](uint8_t v) { return v == 0xFF; }));
  // Everything below 0x20000 and from 0x22000 on must still hold the prefilled pattern, so
  // rounding to larger units would show on either side.
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x20000, before.begin()));
  EXPECT_TRUE(std::equal(flash.begin() + 0x22000, flash.end(), before.begin() + 0x22000));
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_WRITE_BLOCK), 0u);
  // The payload is two little-endian words: 00 00 02 00 is the start 0x20000, FE 1F 02 00 the end
  // 0x20000 + 0x2000 - 2 = 0x21FFE.
  const sim::Exchange* erase = b.rig.target().last(sim::T_FLASH_ERASE_START);
  ASSERT_NE(erase, nullptr);
  // End address = start + length - 2.
  EXPECT_EQ(erase->payload, (Bytes{0x00, 0x00, 0x02, 0x00, 0xFE, 0x1F, 0x02, 0x00}));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Verify OK"));
}

// ---- the NVM option list ----

TEST(DownloadNvmOptions, ACodeDownloadHandsTheListToALoaderThatTakesIt) {
  Booted b(module(BootChannel::usb), image_of({code_file()}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const Bytes options = {1, 2, 3, 4, 5, 6};
  // The call names no channel, so the list is held for the library and stays set until it is
  // replaced. The vector outlives its use here.
  SFH_set_nvm_options(static_cast<uint32_t>(options.size()), options.data());
  ASSERT_TRUE(b.download(0));
  // Emptied before the results are judged, because a failed ASSERT leaves the test at once and the
  // list would reach the tests after it.
  SFH_set_nvm_options(0, nullptr);
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  const sim::Exchange* nvm = b.rig.target().last(sim::T_NVM_OPTIONS);
  ASSERT_NE(nvm, nullptr);
  EXPECT_EQ(nvm->payload, options);
  // The list goes before the end pack.
  EXPECT_EQ(b.rig.target().transcript().back().type, sim::T_SEC_END);
}

// ---- a certificate: an out-of-session write typed by its head word ----

struct CertificateCase {
  const char* name;
  uint32_t head;
  const char* refusal;  // null: accepted
};

// A valid head word has 8 as its top nibble and 0 as its low byte. Each refused row breaks one of
// the two: 0x81000001 ends in 01, 0x90123400 begins with 9.
const CertificateCase kCertificates[] = {
    {"head_word_accepted", 0x80123400, nullptr},
    {"low_byte_set", 0x81000001, "Error: Expected certificate head word 0x8nnnnn00 not found. Found 0x81000001"},
    {"top_nibble_not_8", 0x90123400, "Error: Expected certificate head word 0x8nnnnn00 not found. Found 0x90123400"},
};

class DownloadCertificate : public ::testing::TestWithParam<CertificateCase> {};

// A customer item of class 19 takes a path of its own: a control request announces it, a data
// write carries it, and the flash is never written.
TEST_P(DownloadCertificate, GoesOutOfSessionTypedByItsHeadWord) {
  const CertificateCase& c = GetParam();
  // Eleven bytes, an odd count, so that the raising to an even length shows in both requests.
  Bytes certificate = pattern(11, 12);
  k270test::put32(certificate, 0, c.head);
  FileSpec cert{1, 19, "cert.bin", {{0x60000, 0x1000, certificate}}};
  Booted b(module(BootChannel::usb), image_of({code_file(), cert}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const bool ran = b.download_cust(1);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(ran);
    EXPECT_STREQ(b.rig.call_status(), c.refusal);
    // The refusal happens in the job call, before anything is sent to the module.
    EXPECT_EQ(b.rig.target().last(sim::T_OOS_CONTROL), nullptr);
    return;
  }
  ASSERT_TRUE(ran) << b.rig.call_status();
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  const sim::Exchange* control = b.rig.target().last(sim::T_OOS_CONTROL);
  ASSERT_NE(control, nullptr);
  // Four words: 1, the head word as the type, the even length 12, and 0.
  Bytes expected(16, 0);
  k270test::put32(expected, 0, 1);
  k270test::put32(expected, 4, c.head);
  k270test::put32(expected, 8, 12);  // 11 bytes raised to even
  EXPECT_EQ(control->payload, expected);
  const sim::Exchange* data = b.rig.target().last(sim::T_OOS_DATA_WRITE);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->payload.size(), 12u);
  // Compares the certificate's own 11 bytes; the size check above covers the twelfth, added one.
  EXPECT_TRUE(std::equal(certificate.begin(), certificate.end(), data->payload.begin()));
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_WRITE_BLOCK), 0u);
}

INSTANTIATE_TEST_SUITE_P(HeadWords, DownloadCertificate, ::testing::ValuesIn(kCertificates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the job calls refuse ----

TEST(DownloadJobCalls, RefuseWithTheirText) {
  FileSpec dffs{2, 11, "static.fls", {{0x50000, 0x1000, pattern(0x100, 11)}}};
  Booted b(module(BootChannel::usb), image_of({code_file(), cust_file(), dffs}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // Held for the whole test: the engine makes no pass, so an accepted job stays in its first state
  // until it is aborted.
  EngineLock lock;
  char status[kChannelStatusSize];
  // The number between the bars is the item index, so this asks for item 257 of a table that may
  // hold 256.
  const std::string too_far = "|257|" + b.path;
  EXPECT_EQ(SFH_download_fls_file(kChannel, too_far.c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Too many files in Table Of Content: 257 files (Maximum is 256)");
  EXPECT_EQ(SFH_download_fls_file(kChannel, b.spec(1).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhAccepted);
  // A second call while that job runs is refused and leaves it alone.
  EXPECT_EQ(SFH_download_fls_file(kChannel, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Can not start boot when not in idle state.");
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_DOWNLOAD_START);
  // Frees the channel. Without it, the next call would be refused for not being idle and not for
  // the reason under test.
  SFH_abort_process(kChannel);
  // Item 0 is the code file, whose memory class a customer download does not take.
  EXPECT_EQ(SFH_download_cust_file(kChannel, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Could not find a suitable memory class in the TOC");
  EXPECT_EQ(SFH_download_dffs_file(kChannel, b.spec(2).c_str(), 2, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Could not find a suitable memory class in the TOC");
  // The same item as in the call before, refused with 2 and accepted with 1, so the argument has
  // to match the item's memory class.
  EXPECT_EQ(SFH_download_dffs_file(kChannel, b.spec(2).c_str(), 1, SFH_COMPLETION_CALLBACK, status), kSfhAccepted);
  SFH_abort_process(kChannel);
  const std::string missing = b.rig.path("missing.fls");
  EXPECT_EQ(SFH_download_fls_file(kChannel, missing.c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, ("File " + missing + " not found.").c_str());
  // The end address is start + length - 2, so a length of 1 would put it before the start, at
  // 0x1FFFF.
  EXPECT_EQ(SFH_erase_image(kChannel, 0x20000, 1, b.path.c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Erase length 1 at 0x00020000 is too short (at least 2 bytes)");
  const std::string data = b.rig.write_file("small.bin", pattern(16, 1));
  // Offset 17 alone lies beyond the 16-byte file. The next call has a valid offset, but 8 + 10 =
  // 18 passes the end, and that gets a text of its own.
  EXPECT_EQ(SFH_download_bin_image(kChannel, 0x10000, 0, 17, data.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status),
            kSfhFailed);
  EXPECT_THAT(status, HasSubstr("past the end"));
  EXPECT_EQ(SFH_download_bin_image(kChannel, 0x10000, 10, 8, data.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status),
            kSfhFailed);
  EXPECT_THAT(status, HasSubstr("pass the end"));
  // Channel 9 was never opened, so the call is refused before the otherwise valid file matters.
  EXPECT_EQ(SFH_download_fls_file(9, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, "Channel 9 is not in use.");
}

TEST(DownloadJobCalls, AMemoryMapOtherThanTheBootFilesIsRefused) {
  Booted b(module(BootChannel::usb), image_of({code_file()}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // Moving one region is enough to make the second file's memory map differ from the boot file's.
  FileSpec moved = code_file();
  moved.regions[0].address = 0x12000;
  const std::string described = b.rig.write_file("other_described.fls", k270test::described_image(image_of({moved})));
  const std::string other = b.rig.path("other.fls");
  k270test::write_with_project_writer(described, other);
  EngineLock lock;
  char status[kChannelStatusSize];
  const std::string spec = "|0|" + other;
  EXPECT_EQ(SFH_download_fls_file(kChannel, spec.c_str(), SFH_COMPLETION_CALLBACK, status), kSfhFailed);
  EXPECT_STREQ(status, ("The memory map does not match between files " + other + " and " + b.path).c_str());
}

// An NVM region must fill its area and be whole 32-bit words.
struct NvmRegionRule {
  // A row breaks one rule and keeps the other, so the text shows which check fired.
  const char* name;
  uint32_t area_length;
  uint32_t size;
  const char* text;
};

// 1002 fills its area but leaves a remainder of 2 when divided by 4. 0x1000 is whole words but
// covers half of its 0x2000 area.
const NvmRegionRule kNvmRegionRules[] = {
    {"odd_size", 1002, 1002, "File format rule violation - NVM Region size is not modulo 4 bytes"},
    {"smaller_than_its_area", 0x2000, 0x1000,
     "File format rule violation - NVM Region total and used-size is not equal"},
};

class DownloadNvmRegion : public ::testing::TestWithParam<NvmRegionRule> {};

TEST_P(DownloadNvmRegion, BreakingARuleFailsBeforeAnyErase) {
  const NvmRegionRule& c = GetParam();
  FileSpec code{0, 4, "modem.fls", {{0x30000, c.area_length, pattern(c.size, 3), 0x40000000}}};
  Booted b(module(BootChannel::usb), image_of({code}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  // The call accepts the file; the rule is checked once the job runs, so the failure is read from
  // the job's result.
  ASSERT_TRUE(b.download(0));
  EXPECT_EQ(b.rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(b.rig.status_text(), c.text);
  // An erase request before the check would already have destroyed the region's old content.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 0u);
  EXPECT_EQ(k270test::host_reports().back().kind, HOST_ERROR);
  EXPECT_EQ(k270test::host_reports().back().text, b.rig.status_text());
}

INSTANTIATE_TEST_SUITE_P(Rules, DownloadNvmRegion, ::testing::ValuesIn(kNvmRegionRules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadRegions, ASizeZeroRegionWithoutTheEraseOptionIsSkippedWithoutARequest) {
  // The second region has an area but no data, and its spec sets no erase option.
  FileSpec code{0, 4, "modem.fls", {{0x10000, 0x1000, pattern(0x800, 1)}, {0x20000, 0x1000, {}}}};
  Booted b(module(BootChannel::usb), image_of({code}), BootChannel::usb);
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  const Bytes before = prefill(b.rig.target());
  ASSERT_TRUE(b.download(0));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  // Two regions but one erase and one address, both for region 0.
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_ERASE_START), 1u);
  EXPECT_EQ(count_of(b.rig.target(), sim::T_FLASH_SET_ADDRESS), 1u);
  const Bytes flash = flash_of(b.rig.target());
  // The skipped area still holds its prefilled pattern, which proves that it was not erased by
  // other means.
  EXPECT_TRUE(std::equal(flash.begin() + 0x20000, flash.begin() + 0x21000, before.begin() + 0x20000));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), testing::Not(Contains("  Load region 1")));
}

}  // namespace
