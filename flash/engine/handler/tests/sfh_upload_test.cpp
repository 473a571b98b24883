// Uploads through the handler's job calls against the simulated module: the
// file read back equals the module's flash, with the NAND trailer, the header
// and its ".mbn" file where asked; the address request each loader takes;
// the software version read into memory; and every failure ends the job with
// its text and result 2, never "Upload OK".
#include "handler_rig.h"

#include "handler/sfh_upload_file.h"

#include "byte_order.h"
#include "protocol/prot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using k270test::booting;
using k270test::Bytes;
using k270test::HandlerRig;
using k270test::host_reports;
using k270test::host_texts_of;
using k270test::image;
using k270test::port_of;
using sim::BootChannel;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr uint8_t kChannel = HandlerRig::kChannel;
// flash_file writes this address into the memory map, and the software version test reads the
// flash at the same address, so the two must stay one constant.
constexpr uint32_t kVersionLocation = 0x3456;

// The defaults describe platform 20 with technology 0, for which the upload writes only the flash
// data. The NAND tests pass technology 1, and the address table varies both fields.
struct FlashFileShape {
  uint32_t platform = 20;
  uint32_t technology = 0;
};

// A flash file with PSI, EBL, one code region and a sec pack whose data block
// is not all zeros.
Bytes flash_file(const FlashFileShape& shape = {}) {
  k270test::Fls2Image file;
  file.hardware(shape.platform, 0x4000000, 115200, shape.technology);
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, kVersionLocation);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, image(4000, 1));
  file.injected(19, image(9000, 2));
  file.download_data(0, 0, image(0x100, 9));
  // The pack carries one region entry, start 0x1000 and total 0x100. Later tests recognise this
  // pack by those two numbers, in the module's load map and in the region entry at offset 1920.
  Bytes pack = file.sec_pack_body(4, {{0x1000, 0x100, 0x100, 0}});
  // Fills the 119 bytes from 532 to 650 with their own offset times 7, cut to a byte: offset 532
  // gives 3724, which is stored as 140. The software version test computes its expected block with
  // the same formula, so a change here must be made there too.
  for (size_t at = 532; at < 651; ++at) pack[at] = static_cast<uint8_t>(at * 7);
  file.element(15, 0, pack);
  file.end();
  return file.bytes;
}

// A file that cannot be opened gives an empty result, just like an empty file. A test that expects
// no bytes therefore has to check separately that the file exists.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads the simulated flash directly, without any protocol exchange, so the expected bytes do not
// depend on the upload path under test.
Bytes flash_at(sim::FlashTarget& target, uint32_t address, uint32_t length) {
  Bytes bytes(length);
  target.flash().read(address, bytes.data(), length);
  return bytes;
}

// Collects the length word of each read request in transcript order, which shows how an upload was
// cut into blocks. Only the first two payload bytes are decoded, as the length is a 16-bit
// little-endian word.
std::vector<uint32_t> read_block_words(const sim::FlashTarget& target) {
  std::vector<uint32_t> words;
  for (const sim::Exchange& e : target.transcript()) {
    if (e.type == sim::T_FLASH_READ_BLOCK) words.push_back(read_le16(e.payload.data()));
  }
  return words;
}

// The status text is dropped, so a refused value would show up only through the behaviour the test
// checks afterwards.
void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  PARAM_set(code, value, status);
}

// A booted channel with a flash file written to the module's flash.
class BootedChannel {
 public:
  // Fills the flash first, then opens the port, writes the flash file and boots. A constructor
  // cannot use gtest's ASSERT macros, so failures are kept in booted_, and each test must check
  // ready() before it goes on.
  explicit BootedChannel(BootChannel kind, const FlashFileShape& shape = {},
                         void (*adjust)(sim::TargetSetup&) = nullptr)
      : rig_(setup(kind, adjust)) {
    const Bytes stored = image(rig_.target().flash().size(), 77);
    // The whole flash gets known content from address 0, so an upload from any offset has data to
    // be compared with.
    rig_.target().flash().program(0, stored.data(), static_cast<uint32_t>(stored.size()));
    opened_ = rig_.open(port_of(kind), port_of(kind)) == kSfhAccepted;
    flash_file_ = rig_.write_flash_file(flash_file(shape));
    // The conditions run from left to right: no boot is tried on a port that did not open, and a
    // boot that ran but ended with another result also leaves the channel not ready.
    booted_ = opened_ && rig_.boot(flash_file_) && rig_.result() == SFH_RESULT_OK;
    // Drops the reports of the boot, so that checks on the last report, or on a text that must be
    // absent, see the upload's messages alone.
    host_reports().clear();
  }
  bool ready() const { return booted_; }
  HandlerRig& rig() { return rig_; }
  sim::FlashTarget& target() { return rig_.target(); }
  const std::string& flash_file_path() const { return flash_file_; }

  // True does not mean that the upload succeeded: the fault tests get true here and a failed
  // result afterwards. The outcome has to be read from rig().result(). A null flash_file uploads
  // with the sec pack left from the boot.
  bool upload(uint32_t start, uint32_t length, const std::string& target_file, const char* flash_file = nullptr,
              uint32_t completion = SFH_COMPLETION_CALLBACK) {
    return rig_.run_job([&](char* status) {
      return SFH_upload_bin_image(kChannel, start, length, target_file.c_str(), flash_file, completion, status);
    });
  }

 private:
  // Static because it runs in the initializer list, before rig_ exists. The adjust function is
  // applied last, so a test can override what the channel kind has set.
  static sim::TargetSetup setup(BootChannel kind, void (*adjust)(sim::TargetSetup&)) {
    sim::TargetSetup s = booting(kind);
    if (kind == BootChannel::mipi22) {
      s.wire.mipi = true;
      s.wire.alignment = 4;
    }
    if (adjust != nullptr) adjust(s);
    return s;
  }
  HandlerRig rig_;
  std::string flash_file_;
  bool opened_ = false;
  bool booted_ = false;
};

// ---- the upload file equals the module's flash ----

struct UploadCase {
  const char* name;
  BootChannel channel;
  uint32_t start;
  uint32_t length;
  std::vector<uint32_t> blocks;  // the length word of each read request
};

// The expected blocks add up to the length, with the remainder last: 1000 is 3 * 256 + 232, and
// 200000 is 3 * 64512 + 6464. The starts 0x7 and 0x10001 show that an upload may begin at an odd
// address.
const UploadCase kUploads[] = {
    {"serial_256_byte_blocks", BootChannel::serial, 0x2000, 1000, {256, 256, 256, 232}},
    {"serial_one_short_block", BootChannel::serial, 0x7, 5, {5}},
    // 128 KiB negotiated: the 16-bit length word holds 63 KiB at most.
    {"usb_large_blocks", BootChannel::usb, 0x10001, 200000, {64512, 64512, 64512, 6464}},
    {"usb_exactly_one_block", BootChannel::usb, 0x0, 64512, {64512}},
    {"mipi_large_blocks", BootChannel::mipi22, 0x400, 70000, {64512, 5488}},
};

class UploadToFile : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadToFile, FileEqualsTheFlashAndTheJobEndsWell) {
  const UploadCase& c = GetParam();
  BootedChannel channel(c.channel);
  ASSERT_TRUE(channel.ready()) << channel.rig().status_text();
  const std::string out = channel.rig().path("upload.bin");
  // This checks only that the job was accepted, with the refusal text in call_status(); the result
  // and status_text() below tell how it ended.
  ASSERT_TRUE(channel.upload(c.start, c.length, out, channel.flash_file_path().c_str()))
      << channel.rig().call_status();
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  EXPECT_EQ(file_bytes(out), flash_at(channel.target(), c.start, c.length));
  // Equal file content alone would not reveal a wrong split, so the block lengths are compared as
  // well.
  EXPECT_EQ(read_block_words(channel.target()), c.blocks);

  // Sec pack, start address (platform 20: the upload address), reads, end pack.
  const sim::Exchange* sec = channel.target().last(sim::T_SEC_START);
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->payload.size(), 2048u);
  const sim::Exchange* address = channel.target().last(sim::T_SET_UPLOAD_ADDRESS);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(read_le32(address->payload.data()), c.start);
  // Exactly one of the two address requests may appear. The absence of the other matters as much
  // as the presence of the right one.
  EXPECT_EQ(channel.target().last(sim::T_FLASH_SET_ADDRESS), nullptr);
  ASSERT_NE(channel.target().last(sim::T_SEC_END), nullptr);
  EXPECT_EQ(channel.target().last(sim::T_SEC_END)->payload, (Bytes{0, 0}));
  // A header file belongs to NAND uploads with parameter 15 set, so none may appear for technology
  // 0.
  EXPECT_FALSE(std::filesystem::exists(channel.rig().path("upload.mbn")));

  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("Start uploading to file " + out + "."));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Sending sec-pack."));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("  - Receiving data."));
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Contains("Upload OK"));
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains(HasSubstr("Process time was ")));
  EXPECT_THAT(host_texts_of(HOST_PROGRESS), Contains("100"));
  ASSERT_FALSE(host_reports().empty());
  // The done callback has to be the very last report, with an empty text, so that a host can treat
  // it as the end of all output.
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
  EXPECT_EQ(host_reports().back().text, "");
  EXPECT_FALSE(SFH_time_critical());
}

// gtest builds the test names from the case names, so these must be unique within the table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, UploadToFile, ::testing::ValuesIn(kUploads),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file given, the pack has to come from the boot. Its single region starting at 0x1000
// proves that it is the one flash_file built.
TEST(UploadToFileAlone, WithoutAFlashFileSendsTheBootsSecPack) {
  BootedChannel channel(BootChannel::usb);
  ASSERT_TRUE(channel.ready());
  const std::string out = channel.rig().path("plain.bin");
  ASSERT_TRUE(channel.upload(0x100, 3000, out));
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  EXPECT_EQ(file_bytes(out), flash_at(channel.target(), 0x100, 3000));
  ASSERT_NE(channel.target().last(sim::T_SEC_START), nullptr);
  // The load map of the file's pack reached the module.
  ASSERT_EQ(channel.target().load_map().size(), 1u);
  EXPECT_EQ(channel.target().load_map()[0].start, 0x1000u);
}

// The session is still closed with the end pack although nothing is read. Existence and size are
// checked separately because file_bytes cannot tell an empty file from a missing one.
TEST(UploadToFileAlone, ZeroLengthLeavesAnEmptyFileAndReadsNothing) {
  BootedChannel channel(BootChannel::usb);
  ASSERT_TRUE(channel.ready());
  const std::string out = channel.rig().path("empty.bin");
  ASSERT_TRUE(channel.upload(0x100, 0, out));
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
  EXPECT_TRUE(read_block_words(channel.target()).empty());
  EXPECT_NE(channel.target().last(sim::T_SEC_END), nullptr);
}

TEST(UploadToFileAlone, EventModeSignalsTheDoneEventInsteadOfTheCallback) {
  // Static storage lets the lambda below reach the list without a capture. It also outlives a test
  // run, so it is cleared first in case the test is repeated in the same process.
  static std::vector<std::pair<uint8_t, uint32_t>> signals;
  signals.clear();
  BootedChannel channel(BootChannel::usb);
  ASSERT_TRUE(channel.ready());
  SFH_set_job_done_signal([](uint8_t ch, uint32_t result) { signals.emplace_back(ch, result); });
  ASSERT_TRUE(channel.upload(0, 100, channel.rig().path("event.bin"), nullptr, SFH_COMPLETION_EVENT));
  // Comparing the whole list also proves that the event is signalled once and not twice.
  EXPECT_EQ(signals, (std::vector<std::pair<uint8_t, uint32_t>>{{kChannel, SFH_RESULT_OK}}));
  for (const k270test::HostReport& report : host_reports()) EXPECT_NE(report.kind, HOST_JOB_DONE);
}

// ---- NAND: boot file, header and sizes appended ----

struct NandCase {
  const char* name;
  bool plain;   // parameter 14: no trailer
  bool header;  // parameter 15: the 256-byte header too
};

const NandCase kNand[] = {
    {"trailer", false, false},
    {"trailer_and_header", false, true},
    {"plain", true, false},
};

class NandUpload : public ::testing::TestWithParam<NandCase> {};

// Builds the expected file piece by piece: data, boot file, the header if asked, then two 32-bit
// sizes. The second size is the data length plus the boot file and leaves the header out, so a
// boot file of 20000 bytes gives 5001 and 25001 with or without a header.
TEST_P(NandUpload, FileHoldsDataBootFileHeaderAndSizes) {
  const NandCase& c = GetParam();
  BootedChannel channel(BootChannel::usb, FlashFileShape{20, 1});
  ASSERT_TRUE(channel.ready()) << channel.rig().status_text();
  // Both parameters are written in every case, so no case depends on the values an earlier one
  // left behind.
  set_param(14, c.plain ? 1 : 0);
  set_param(15, c.header ? 1 : 0);
  const std::string out = channel.rig().path("nand.img");
  const uint32_t start = 0x8000;
  // An odd length shows that the boot file follows the data directly, without padding.
  const uint32_t length = 5001;
  ASSERT_TRUE(channel.upload(start, length, out, channel.flash_file_path().c_str()));
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();

  // The header is the first 256 bytes at the start; the data follows it.
  const uint32_t data_at = c.header ? start + 256 : start;
  Bytes expected = flash_at(channel.target(), data_at, length);
  if (!c.plain) {
    const Bytes boot = file_bytes(channel.flash_file_path());
    expected.insert(expected.end(), boot.begin(), boot.end());
    if (c.header) {
      const Bytes header = flash_at(channel.target(), start, 256);
      expected.insert(expected.end(), header.begin(), header.end());
    }
    uint8_t sizes[8];
    write_le32(sizes, length);
    write_le32(sizes + 4, static_cast<uint32_t>(length + boot.size()));
    expected.insert(expected.end(), sizes, sizes + 8);
  }
  EXPECT_EQ(file_bytes(out), expected);
  const std::string mbn = channel.rig().path("nand.mbn");
  if (c.header) {
    EXPECT_EQ(file_bytes(mbn), flash_at(channel.target(), start, 256));
    // The header is fetched by a read of its own before any data, so the first request is for
    // exactly 256 bytes.
    EXPECT_EQ(read_block_words(channel.target()).front(), 256u);
  } else {
    EXPECT_FALSE(std::filesystem::exists(mbn));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NandUpload, ::testing::ValuesIn(kNand),
                         [](const auto& info) { return std::string(info.param.name); });

// Clearing ext[5] in the simulated loader's information makes the handler rewrite the first region
// entry of the pack. The entry then holds the range being uploaded, 0x9000 and 0x2000, instead of
// the file's 0x1000 and 0x100.
TEST(NandUploadPack, LoaderWithoutThePatchBitGetsTheUploadRangeInRegionZero) {
  BootedChannel channel(BootChannel::usb, FlashFileShape{20, 1},
                        [](sim::TargetSetup& s) { s.boot.ebl_info.ext[5] = 0; });
  ASSERT_TRUE(channel.ready()) << channel.rig().status_text();
  ASSERT_TRUE(channel.upload(0x9000, 0x2000, channel.rig().path("n.bin"), channel.flash_file_path().c_str()));
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  const sim::Exchange* sec = channel.target().last(sim::T_SEC_START);
  ASSERT_NE(sec, nullptr);
  // The first region entry lies at offset 1920 of the pack and is read as four little-endian
  // words: start, total, used and flags.
  const uint8_t* entry = sec->payload.data() + 1920;
  EXPECT_EQ(read_le32(entry), 0x9000u);        // start
  EXPECT_EQ(read_le32(entry + 4), 0x2000u);    // total
  EXPECT_EQ(read_le32(entry + 8), 0x2000u);    // used
  EXPECT_NE(read_le32(entry + 12) & 512u, 0u);  // image flags
}

// The counterpart of the test above: with ext[5] left as the simulator sets it, the region entry
// from the flash file must arrive unchanged.
TEST(NandUploadPack, LoaderWithThePatchBitGetsTheFilesPack) {
  BootedChannel channel(BootChannel::usb, FlashFileShape{20, 1});
  ASSERT_TRUE(channel.ready()) << channel.rig().status_text();
  ASSERT_TRUE(channel.upload(0x9000, 0x2000, channel.rig().path("n.bin"), channel.flash_file_path().c_str()));
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  const uint8_t* entry = channel.target().last(sim::T_SEC_START)->payload.data() + 1920;
  EXPECT_EQ(read_le32(entry), 0x1000u);
  EXPECT_EQ(read_le32(entry + 4), 0x100u);
}

// The header of "dump.MBN" would go to "dump.mbn", so the comparison of the two names has to
// ignore case. The refusal comes before any job starts, which is why the record is still idle.
TEST(NandUploadPack, HeaderFileNamedLikeTheUploadIsRefused) {
  BootedChannel channel(BootChannel::usb, FlashFileShape{20, 1});
  ASSERT_TRUE(channel.ready());
  set_param(15, 1);
  EXPECT_FALSE(channel.upload(0, 100, channel.rig().path("dump.MBN"), channel.flash_file_path().c_str()));
  EXPECT_THAT(std::string(channel.rig().call_status()), HasSubstr("would replace the upload file"));
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
}

struct MbnNameCase {
  const char* upload;
  const char* header;
};

// Only the last extension is replaced, so "a.b.img" keeps its "a.b". A dot in a folder name is not
// an extension: "dir.v2/dump" gets ".mbn" appended instead of losing "v2/dump".
TEST(HeaderFileName, ExtensionReplacedByMbn) {
  const MbnNameCase cases[] = {
      {"dump.bin", "dump.mbn"},
      {"dump", "dump.mbn"},
      {"a.b.img", "a.b.mbn"},
      {"dir.v2/dump", "dir.v2/dump.mbn"},
      {"/tmp/x/nand.raw", "/tmp/x/nand.mbn"},
  };
  for (const MbnNameCase& c : cases) EXPECT_EQ(sfh_header_file_name(c.upload), c.header) << c.upload;
}

// ---- the address request each loader takes ----

struct AddressCase {
  const char* name;
  uint32_t platform;
  uint32_t technology;
  const char* ebl_name;
  uint32_t major, minor;
  uint16_t expected;
};

// Most rows come in pairs around a version limit: on platform 13, loader 10.6 still takes the
// flash address request and 10.7 takes the upload address. The major number counts before the
// minor, so 11.0 is newer than 10.16. On platform 12, LBOOT keeps the older request even at 42.99,
// and NORBOOT-3 with technology 1 takes the upload address even at 10.2.
const AddressCase kAddressCases[] = {
    {"platform_9", 9, 0, "SimEbl", 10, 8, sim::T_FLASH_SET_ADDRESS},
    {"platform_10_new_loader", 10, 0, "SimEbl", 10, 8, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_13_ebl_10_6", 13, 0, "SimEbl", 10, 6, sim::T_FLASH_SET_ADDRESS},
    {"platform_13_ebl_10_7", 13, 0, "SimEbl", 10, 7, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_10_loader_a_10_10", 10, 0, "NORBOOT-3", 10, 10, sim::T_FLASH_SET_ADDRESS},
    {"platform_10_loader_a_10_11", 10, 0, "NORBOOT-3", 10, 11, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_10_loader_a_on_nand", 10, 1, "NORBOOT-3", 10, 2, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_12_loader_b_10_16", 12, 0, "XBOOT", 10, 16, sim::T_FLASH_SET_ADDRESS},
    {"platform_12_loader_b_11_0", 12, 0, "XBOOT", 11, 0, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_12_loader_c_10_2", 12, 0, "SBOOT", 10, 2, sim::T_FLASH_SET_ADDRESS},
    {"platform_12_loader_c_10_3", 12, 0, "SBOOT", 10, 3, sim::T_SET_UPLOAD_ADDRESS},
    {"platform_12_loader_d_any", 12, 0, "LBOOT", 42, 99, sim::T_FLASH_SET_ADDRESS},
    {"platform_14_loader_d", 14, 0, "LBOOT", 10, 0, sim::T_SET_UPLOAD_ADDRESS},
};

class UploadAddressRequest : public ::testing::TestWithParam<AddressCase> {};

// A loader already running (booted by another instance); the record carries
// the EBL information its boot left behind.
TEST_P(UploadAddressRequest, FollowsPlatformAndLoader) {
  const AddressCase& c = GetParam();
  HandlerRig rig{sim::TargetSetup{}};
  ASSERT_EQ(rig.open("COM2", "COM2"), kSfhAccepted);
  SfhRecord* record = SFH_record(kChannel);
  // No boot runs in this test, so the loader's version and name are written straight into the
  // record, where the upload looks them up.
  write_le32(record->ebl_info + kEblMajorOffset, c.major);
  write_le32(record->ebl_info + kEblMinorOffset, c.minor);
  // The copy is bounded by the field size and always terminated, so a longer name in the table
  // would be cut and not run into the bytes behind it.
  std::snprintf(reinterpret_cast<char*>(record->ebl_info + kEblNameOffset), kEblNameSize, "%s", c.ebl_name);
  const std::string file = rig.write_flash_file(flash_file(FlashFileShape{c.platform, c.technology}));
  ASSERT_TRUE(rig.run_job([&](char* status) {
    return SFH_upload_bin_image(kChannel, 0x40, 16, rig.path("a.bin").c_str(), file.c_str(),
                                SFH_COMPLETION_CALLBACK, status);
  }));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const sim::Exchange* address = rig.target().last(c.expected);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(read_le32(address->payload.data()), 0x40u);
  // Whichever request is expected, the other one must not have been sent at all.
  const uint16_t other = c.expected == sim::T_FLASH_SET_ADDRESS ? sim::T_SET_UPLOAD_ADDRESS : sim::T_FLASH_SET_ADDRESS;
  EXPECT_EQ(rig.target().last(other), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loaders, UploadAddressRequest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the software version read into memory ----

TEST(SoftwareVersion, ReadsAtTheFilesLocationAndCopiesTheDataBlock) {
  BootedChannel channel(BootChannel::usb);
  ASSERT_TRUE(channel.ready());
  // Both buffers are 8 bytes longer than needed and filled with 0xEE, so a write past the end
  // lands in bytes the test can check.
  Bytes version(40 + 8, 0xEE);
  // The data block in the pack is 119 bytes long, but the caller's length of 40 limits this copy
  // too.
  Bytes block(119 + 8, 0xEE);
  ASSERT_TRUE(channel.rig().run_job([&](char* status) {
    return SFH_get_sw_version_data(kChannel, channel.flash_file_path().c_str(), block.data(), version.data(), 40,
                                   SFH_COMPLETION_CALLBACK, status);
  })) << channel.rig().call_status();
  ASSERT_EQ(channel.rig().result(), SFH_RESULT_OK) << channel.rig().status_text();
  EXPECT_EQ(Bytes(version.begin(), version.begin() + 40), flash_at(channel.target(), kVersionLocation, 40));
  EXPECT_EQ(version[40], 0xEE) << "nothing past the caller's length";
  Bytes expected_block(40);
  for (size_t i = 0; i < 40; ++i) expected_block[i] = static_cast<uint8_t>((532 + i) * 7);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 40), expected_block);
  // A copy running past 40 would store 572 * 7 cut to a byte, which is 0xA4, so the surviving 0xEE
  // proves that it stopped in time.
  EXPECT_EQ(block[40], 0xEE);
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains("Reading SW version data"));
  EXPECT_EQ(host_reports().back().kind, HOST_JOB_DONE);
}

// Each refusal must come back from the call itself with its own text and start no job, which the
// idle state at the end confirms for all of them.
TEST(SoftwareVersion, RefusalsCarryTheirText) {
  BootedChannel channel(BootChannel::usb);
  ASSERT_TRUE(channel.ready());
  Bytes version(16);
  // The handler is called directly here and not through run_job, so the test holds the engine lock
  // itself until it ends.
  EngineLock lock;
  char status[kChannelStatusSize];
  EXPECT_EQ(SFH_get_sw_version_data(kChannel, channel.flash_file_path().c_str(), nullptr, nullptr, 16,
                                    SFH_COMPLETION_CALLBACK, status),
            kSfhFailed);
  EXPECT_STREQ(status, "Function SFH_get_sw_version_data is not yet implemented.");
  const std::string missing = channel.rig().path("missing.fls");
  EXPECT_EQ(SFH_get_sw_version_data(kChannel, missing.c_str(), nullptr, version.data(), 16, SFH_COMPLETION_CALLBACK,
                                    status),
            kSfhFailed);
  EXPECT_EQ(std::string(status), "File " + missing + " not found.");
  // The missing file is also reported to the host as an information text, with the same wording as
  // the status.
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains(std::string(status)));
  EXPECT_EQ(SFH_get_sw_version_data(9, channel.flash_file_path().c_str(), nullptr, version.data(), 16,
                                    SFH_COMPLETION_CALLBACK, status),
            kSfhFailed);
  EXPECT_STREQ(status, "Channel 9 is not in use.");
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
}

// ---- failures: each ends the upload with its text and result 2 ----

// One entry of a target error report: module, line, kind and value words.
Bytes error_entry(uint16_t module, uint16_t line, uint16_t kind, uint16_t value) {
  Bytes payload(64, 0);
  write_le16(payload.data(), module);
  write_le16(payload.data() + 2, line);
  write_le16(payload.data() + 4, kind);
  write_le16(payload.data() + 6, value);
  return payload;
}

// The two hooks act at different times: setup changes the simulated module before it boots, while
// loader adds its faults to a module that has already booted. Either may be null.
struct UploadFailure {
  const char* name;
  void (*loader)(sim::FlashTarget&);
  void (*setup)(sim::TargetSetup&);
  const char* text;  // the status text starts with it
};

// The uploads here ask for 200000 bytes, which takes four read requests, so a fault can strike
// after some blocks have arrived. In the short answer 3 bytes of 64512 are missing, hence 64509 in
// the text. An empty text means that the wording is left open.
const UploadFailure kFailures[] = {
    {"end_pack_verdict_zero", nullptr, [](sim::TargetSetup& s) { s.loader.sec_end_verdict = 0; },
     "Could not verify downloaded image."},
    {"short_read_answer",
     [](sim::FlashTarget& t) { t.add_fault(sim::Fault::short_payload(1, 3).on(sim::T_FLASH_READ_BLOCK)); }, nullptr,
     "Answer too short: 64509 of 64512 bytes (package type 0x803)"},
    {"silent_at_a_read", [](sim::FlashTarget& t) { t.add_fault(sim::Fault::silence(2).on(sim::T_FLASH_READ_BLOCK)); },
     nullptr, "Timeout occured during packet reception"},
    {"silent_at_the_end_pack", [](sim::FlashTarget& t) { t.add_fault(sim::Fault::silence(0).on(sim::T_SEC_END)); },
     nullptr, "Timeout occured during packet reception"},
    {"error_indication_at_the_address",
     [](sim::FlashTarget& t) {
       t.add_fault(sim::Fault::error_indication(0, error_entry(28, 77, 0, 30)).on(sim::T_SET_UPLOAD_ADDRESS));
     },
     nullptr, "Target error[0]: 'Read failed.'  Line: 77  File: flash_drv"},
    {"error_package_type", [](sim::FlashTarget& t) { t.add_fault(sim::Fault::error_type(0, 0x001).on(sim::T_SEC_START)); },
     nullptr, "Error occured during packet reception (package type 0x001)"},
    {"corrupt_byte_in_a_read_answer",
     [](sim::FlashTarget& t) { t.add_fault(sim::Fault::corrupt_byte(0, 5).on(sim::T_FLASH_READ_BLOCK)); }, nullptr,
     ""},
    {"port_vanishes_mid_upload", [](sim::FlashTarget& t) { t.add_fault(sim::Fault::vanish(1).on(sim::T_FLASH_READ_BLOCK)); },
     nullptr, ""},
};

class UploadFault : public ::testing::TestWithParam<UploadFailure> {};

TEST_P(UploadFault, EndsTheJobWithItsText) {
  const UploadFailure& c = GetParam();
  BootedChannel channel(BootChannel::usb, {}, c.setup);
  ASSERT_TRUE(channel.ready()) << channel.rig().status_text();
  // Added only after the boot, so that the boot's own exchanges cannot trigger or use up the
  // fault.
  if (c.loader != nullptr) c.loader(channel.target());
  ASSERT_TRUE(channel.upload(0x1000, 200000, channel.rig().path("f.bin"), channel.flash_file_path().c_str()));
  EXPECT_EQ(channel.rig().result(), SFH_RESULT_FAILED);
  const std::string text = channel.rig().status_text();
  // Needed for the rows with an empty expected text, as the prefix check below accepts any string
  // for them.
  EXPECT_NE(text, "");
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  ASSERT_FALSE(host_reports().empty());
  // A failed job ends with an error report in place of the done callback, and its text must equal
  // the status text.
  EXPECT_EQ(host_reports().back().kind, HOST_ERROR);
  EXPECT_EQ(host_reports().back().text, text);
  EXPECT_THAT(host_texts_of(HOST_DETAIL), Not(Contains("Upload OK")));
  EXPECT_THAT(host_texts_of(HOST_INFO), Contains(HasSubstr("Process time was ")));
  EXPECT_FALSE(SFH_time_critical());
}

INSTANTIATE_TEST_SUITE_P(Faults, UploadFault, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps the engine by hand to look at the marker in the middle of an upload. At the 256-byte
// blocks of the serial channel, 4096 bytes need 16 reads, so the job is still running after two
// passes.
TEST(UploadMarker, TimeCriticalWhileTheUploadRuns) {
  BootedChannel channel(BootChannel::serial);
  ASSERT_TRUE(channel.ready());
  EXPECT_FALSE(SFH_time_critical());
  {
    // The lock lives in its own block, so it is released before run_until_idle below takes over.
    EngineLock lock;
    char status[kChannelStatusSize];
    ASSERT_EQ(SFH_upload_bin_image(kChannel, 0, 4096, channel.rig().path("m.bin").c_str(), nullptr,
                                   SFH_COMPLETION_CALLBACK, status),
              kSfhAccepted);
    ENGINE_pass();
    ENGINE_pass();
  }
  EXPECT_TRUE(SFH_time_critical());
  ASSERT_TRUE(channel.rig().run_until_idle());
  EXPECT_FALSE(SFH_time_critical());
}

// The reset has to drop the marker and return the record to idle at once, since no further engine
// pass runs between the reset and the checks.
TEST(UploadMarker, ChannelResetMidUploadClearsTheMarker) {
  BootedChannel channel(BootChannel::serial);
  ASSERT_TRUE(channel.ready());
  EngineLock lock;
  char status[kChannelStatusSize];
  ASSERT_EQ(SFH_upload_bin_image(kChannel, 0, 4096, channel.rig().path("m.bin").c_str(), nullptr,
                                 SFH_COMPLETION_CALLBACK, status),
            kSfhAccepted);
  ENGINE_pass();
  ASSERT_TRUE(SFH_time_critical());
  SFH_reset_layers(kChannel);
  EXPECT_FALSE(SFH_time_critical());
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
}

}  // namespace
