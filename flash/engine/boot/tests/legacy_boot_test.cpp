// The older platforms' ROM road against the simulated older ROM: sync and
// acknowledge forms, boot code and EBL loader with their headers and XORs,
// the divider word and the rate change, the chip report, the GPuK
// certificate, the fast path's security record, the built-in images, and
// every fault a failure with its text.
#include "boot_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace boot_test;

// Acknowledges of a target that is not secure: revision byte, customer 5.
const Bytes kOpenAck3 = {0x90, 0x05, 0x2A};
// Platform 13 answers with five bytes. The first three carry the same fields as the whole
// three-byte answer of platforms 8 and 11.
const Bytes kOpenAck5 = {0x90, 0x05, 0x2A, 0x01, 0x02};

// Builds a target with an older ROM on the serial channel. An empty `acknowledge` means the usual
// one: platforms 8, 11 and 13 get a target that is not secure, while platforms 1 and 7 pass the
// empty value on to the simulated ROM. A test that wants other behaviour changes the returned
// setup before it constructs the rig from it.
sim::TargetSetup legacy(uint8_t platform, Bytes acknowledge = {}) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = BootChannel::serial;
  sim::LegacyRomSetup rom;
  rom.platform = platform;
  if (acknowledge.empty()) {
    if (platform == 8 || platform == 11) acknowledge = kOpenAck3;
    if (platform == 13) acknowledge = kOpenAck5;
  }
  rom.acknowledge = acknowledge;
  setup.boot.legacy_rom = rom;
  return setup;
}

// The reference points into the rig's own target, so it must not outlive the rig.
const sim::LegacyRomRecord& rom_record(BootRig& rig) { return rig.target().legacy_rom()->record(); }

// Matches one whole progress text, so leading spaces and punctuation count.
bool saw(const std::string& text) {
  return std::find(g_outcome.texts.begin(), g_outcome.texts.end(), text) != g_outcome.texts.end();
}

// `rfind` with position 0 can match only at the start of the text, which makes it a prefix test
// without a search through the rest.
size_t count_starting(const std::string& prefix) {
  return static_cast<size_t>(std::count_if(g_outcome.texts.begin(), g_outcome.texts.end(),
                                           [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

// Both halves are needed: the last progress event must be the failure, so nothing may follow it,
// and the channel must keep exactly this text. An outcome without events counts as not failed.
bool failed_with(const char* text) {
  return !g_outcome.kinds.empty() && g_outcome.kinds.back() == BOOT_PROGRESS_FAILED &&
         std::string(channel_status_text(kChannel)) == text;
}

// Call this once the rig exists, because the rig puts the parameters back when it is destroyed.
// The status text that `PARAM_set` writes is not looked at.
void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  PARAM_set(code, value, status);
}

// A boot code carrying a GPuK certificate at `offset` for `customer`.
Bytes with_certificate(size_t size, uint32_t offset, uint8_t customer, uint32_t key_bits = 1024) {
  Bytes code = image(size, 9);
  // Stores a value low byte first: 1024 (0x400) becomes 00 04 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) code[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The certificate's offset sits in bytes 20 to 23, so a code needs at least 24 bytes to have
  // one. The 22-byte case in the table below relies on that.
  put32(20, offset);
  // The sum is 32 bits wide. Offset 272 in 300 bytes just fits (272 + 28 = 300) and 273 does not,
  // so no certificate is written for it. Offset 0xFFFFFFF0 wraps to 12 and passes, and the fields
  // then land at bytes 0, 4 and 8: a loader that wraps in the same way would find a plausible
  // certificate there, yet the test expects a refusal.
  if (offset + 28 <= size) {
    put32(offset + 16, key_bits);
    put32(offset + 20, 3);
    // The low four bits hold the customer, to be compared with the low four bits of the second
    // acknowledge byte. Customer 3 gives 0xA3, and the set upper bits must not disturb the match.
    code[offset + 24] = static_cast<uint8_t>(0xA0 | customer);
  }
  return code;
}

// ---- every platform and verdict to a running loader ----

struct RoadCase {
  // Becomes the suffix of the GoogleTest name, so it must be unique in the table and use letters,
  // digits and underscores only.
  const char* name;
  uint8_t platform;
  // The byte the ROM answers to the boot code. It decides whether the divider step and the
  // security record take part in the boot.
  uint8_t verdict;
  Bytes header;  // for a boot code of 200 bytes
};

// Platforms 1 and 7 put the length in a single byte. Platforms 8, 11 and 13 send 0x30 and then 16
// bits, low byte first, so 200 goes out as C8 00.
const RoadCase kRoads[] = {
    {"platform_1_divider", 1, 0xAB, {200}},
    {"platform_7_no_divider", 7, 0x00, {200}},
    {"platform_8_divider", 8, 0xAB, {0x30, 200, 0}},
    {"platform_11_no_divider", 11, 0x5A, {0x30, 200, 0}},
    {"platform_13_divider", 13, 0xAB, {0x30, 200, 0}},
    {"platform_13_fast_path", 13, 0xA3, {0x30, 200, 0}},
};

class LegacyRoad : public ::testing::TestWithParam<RoadCase> {};

// Follows one boot from both ends: what the simulated ROM received, and what the caller got back
// as texts, baud rate and EBL information.
TEST_P(LegacyRoad, ReachesARunningLoader) {
  const RoadCase& c = GetParam();
  sim::TargetSetup setup = legacy(c.platform);
  setup.boot.legacy_rom->boot_code_verdict = c.verdict;
  BootRig rig(setup);
  const Bytes code = image(200, 1);
  const Bytes loader = image(30000, 2);
  // A true answer says only that the boot was started, since the fault cases below get it too. How
  // the boot ended shows in `done_ok`.
  ASSERT_TRUE(rig.boot(code, loader, c.platform)) << channel_status_text(kChannel);
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  const sim::LegacyRomRecord& record = rom_record(rig);
  EXPECT_EQ(record.boot_header, c.header);
  EXPECT_EQ(record.boot_code, code);
  EXPECT_TRUE(record.boot_checksum_ok);
  EXPECT_EQ(record.ebl, loader);
  EXPECT_TRUE(record.ebl_checksum_ok);
  // 0xAB and 0xA3 ask for the divider word. With the other verdicts in the table, 0x00 and 0x5A,
  // no word may be sent and the line stays at its starting rate.
  const bool divider = c.verdict == 0xAB || c.verdict == 0xA3;
  EXPECT_EQ(record.divider_taken, divider);
  // 921600 -> divider 436 at b = 2.
  if (divider) {
    // The low half is the divider, 436 = 0x1B4, and the high half is b = 2.
    EXPECT_EQ(record.divider_word, 0x000201B4u);
  }
  EXPECT_EQ(EMU_baud(kChannel), divider ? kOpenBaud : 115200u);
  // A rate change made too early or too late on one side would show up here as garbled bytes, even
  // if the boot got through.
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
  const std::vector<uint8_t>& info = rig.target().legacy_rom()->ebl_info();
  // Vectors of different length are never equal, so this also pins `kEblInfoSize` to 76.
  EXPECT_EQ(Bytes(rig.ebl_info(), rig.ebl_info() + kEblInfoSize), Bytes(info.begin(), info.begin() + 76));
  EXPECT_EQ(rig.target().mode(), sim::FlashTarget::Mode::loader);
  EXPECT_TRUE(saw("Device synchronized."));
  EXPECT_TRUE(saw("Injecting RPSI"));
  EXPECT_TRUE(saw("Injecting EBL"));
  // A successful boot must leave no status text behind, not even one from a step that was
  // repeated.
  EXPECT_STREQ(channel_status_text(kChannel), "");
}

INSTANTIATE_TEST_SUITE_P(Platforms, LegacyRoad, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyDivider, At115200TheWordIs001B01FC) {
  sim::TargetSetup setup = legacy(8);
  BootRig rig(setup);
  // Has to come before the boot, because the divider word is worked out and sent during it.
  BOOT_set_baudrate(kChannel, 115200);
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 8));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  // Split as above, the high half is 0x1B = 27 and the low half is 0x1FC = 508.
  EXPECT_EQ(rom_record(rig).divider_word, 0x001B01FCu);
  EXPECT_EQ(rig.target().garbled_bytes(), 0u);
}

// Only the older platforms report the acknowledge as progress kind 2; every
// sync is kind 3.
TEST(LegacyProgress, SyncsAndTheOlderAcknowledgeAreReported) {
  for (uint8_t platform : {1, 8}) {
    SCOPED_TRACE(static_cast<int>(platform));
    sim::TargetSetup setup = legacy(platform);
    // Three syncs go unanswered, so the fourth is the earliest that can succeed. The checks below
    // use "at least 4" because extra syncs do no harm.
    setup.boot.legacy_rom->syncs_unanswered = 3;
    BootRig rig(setup);
    ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), platform));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    EXPECT_GE(std::count(g_outcome.kinds.begin(), g_outcome.kinds.end(), BOOT_PROGRESS_SYNC_SENT), 4);
    // Platform 1 must report its acknowledge exactly once, and platform 8 must not report one at
    // all.
    EXPECT_EQ(std::count(g_outcome.kinds.begin(), g_outcome.kinds.end(), BOOT_PROGRESS_ACKNOWLEDGED),
              platform == 1 ? 1 : 0);
    EXPECT_GE(rom_record(rig).syncs, 4u);
  }
}

// ---- the acknowledge ----

TEST(LegacyAcknowledge, BytesBeforeItArePassedOver) {
  struct Case {
    const char* name;
    uint8_t platform;
    // What the ROM sends ahead of its real acknowledge. The reader has to skip it one byte at a
    // time, as the length of the noise is not a multiple of the acknowledge's length.
    Bytes before;
  };
  const Case cases[] = {
      {"zeros before 0xA0", 7, {0x00, 0x00, 0x00}},
      {"noise before the newer acknowledge", 8, {0x00, 0x13}},
      {"four bytes of noise on platform 13", 13, {0x00, 0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TargetSetup setup = legacy(c.platform);
    setup.boot.legacy_rom->before_acknowledge = c.before;
    BootRig rig(setup);
    ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), c.platform));
    EXPECT_TRUE(done_ok()) << channel_status_text(kChannel);
  }
}

// The third acknowledge byte lands at offset 56 of the caller's record.
TEST(LegacyAcknowledge, ThirdByteGoesToTheEblInformation) {
  // The third byte differs from the usual 0x2A, so finding 0x6C at offset 56 shows that it came
  // from this acknowledge. The boot has to stop early because a complete one fills all 76 bytes of
  // the record and would overwrite it.
  sim::TargetSetup setup = legacy(11, {0x90, 0x05, 0x6C});
  setup.boot.legacy_rom->wrong_answer_pattern = true;  // ends before the EBL information
  BootRig rig(setup);
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 11));
  ASSERT_TRUE(failed_with("Ebl loader Checksum error."));
  EXPECT_EQ(rig.ebl_info()[56], 0x6C);
}

// ---- what the newer ROMs say about their chip ----

TEST(LegacyChipReport, NamesTheRevisionAndTheSecurityFields) {
  struct Case {
    uint8_t platform;
    Bytes ack;
    std::vector<std::string> lines;
  };
  // The first byte selects the revision, and one that is not recognised reads "Unknown". The
  // second holds the security level in its high four bits and the customer in its low four: 0x17
  // gives level 1, customer 7. The third holds Sec X in bits 0 to 2, Sec Y in bits 3 to 5 and the
  // row bit in bit 6: 0x4B is 100 1011 in binary, so X = 3, Y = 1 and row = 1.
  const Case cases[] = {
      {8, {0x82, 0x17, 0x4B},
       {"  - Target is: B2", "    - Sec Level: 1", "    - Cust ID: 7", "    - Sec X: 3", "    - Sec Y: 1",
        "    - Row bit: 1"}},
      {11, {0x83, 0x20, 0x00},
       {"  - Target is: B3", "    - Sec Level: 2", "    - Cust ID: 0", "    - Sec X: 0", "    - Sec Y: 0",
        "    - Row bit: 0"}},
      {13, {0x9F, 0x3C, 0x3F, 0, 0},
       {"  - Target is: F1.1", "    - Sec Level: 3", "    - Cust ID: 12", "    - Sec X: 7", "    - Sec Y: 7",
        "    - Row bit: 0"}},
      {8, {0xA5, 0x00, 0x40},
       {"  - Target is: Unknown", "    - Sec Level: 0", "    - Cust ID: 0", "    - Sec X: 0", "    - Sec Y: 0",
        "    - Row bit: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    BootRig rig(legacy(c.platform, c.ack));
    set_param(18, 0);  // secure ones too: only the report matters here
    ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), c.platform));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    auto at = std::find(g_outcome.texts.begin(), g_outcome.texts.end(), c.lines[0]);
    ASSERT_NE(at, g_outcome.texts.end());
    // The six lines must follow one another in this order. The `min` keeps the range inside the
    // vector, so a report cut short fails the comparison and does not read past the end.
    EXPECT_EQ(std::vector<std::string>(at, at + std::min<ptrdiff_t>(6, g_outcome.texts.end() - at)), c.lines);
  }
}

// The older platforms have no chip bytes to report.
TEST(LegacyChipReport, OlderPlatformsReportNoChip) {
  BootRig rig(legacy(1));
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 1));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  EXPECT_EQ(count_starting("  - Target is:"), 0u);
}

// ---- the GPuK certificate of a secure target ----

struct CertificateCase {
  const char* name;
  uint8_t platform;
  Bytes ack;
  bool check;  // library parameter 18
  Bytes code;
  const char* text;  // null: boots
};

const Bytes kSecure8 = {0x90, 0x13, 0x2A};  // security level 1, customer 3
const Bytes kSecure13 = {0x90, 0x33, 0x2A, 1, 2};

// Which security level asks for a certificate depends on the platform: level 1 does on 8 and 11,
// level 3 does on 13, while level 3 on 8 and level 1 on 13 count as open. The table uses
// `kSecure8` and `kSecure13` while it is being initialised, so it has to stay below them.
const CertificateCase kCertificates[] = {
    {"valid_certificate", 8, kSecure8, true, with_certificate(300, 100, 3), nullptr},
    {"certificate_at_the_very_end", 11, kSecure8, true, with_certificate(300, 272, 3), nullptr},
    {"no_certificate", 8, kSecure8, true, image(300, 4), "A valid GPuK Certificate could not be identified."},
    {"wrong_key_size", 8, kSecure8, true, with_certificate(300, 100, 3, 2048),
     "A valid GPuK Certificate could not be identified."},
    {"offset_past_the_code", 8, kSecure8, true, with_certificate(300, 273, 3),
     "A valid GPuK Certificate could not be identified."},
    {"offset_that_wraps", 8, kSecure8, true, with_certificate(300, 0xFFFFFFF0u, 3),
     "A valid GPuK Certificate could not be identified."},
    {"code_shorter_than_the_offset_field", 8, kSecure8, true, image(22, 4),
     "A valid GPuK Certificate could not be identified."},
    {"other_customer", 8, kSecure8, true, with_certificate(300, 100, 4),
     "The CUSTOMER_ID bits in the GPuK Certificate do not match the target HW."},
    {"check_switched_off", 8, kSecure8, false, image(300, 4), nullptr},
    {"platform_13_secure_needs_it", 13, kSecure13, true, image(300, 4),
     "A valid GPuK Certificate could not be identified."},
    {"platform_13_level_1_is_open", 13, {0x90, 0x13, 0x2A, 1, 2}, true, image(300, 4), nullptr},
    {"platform_8_level_3_is_open", 8, {0x90, 0x33, 0x2A}, true, image(300, 4), nullptr},
};

class LegacyCertificate : public ::testing::TestWithParam<CertificateCase> {};

// The check runs before anything is injected. A refused code must therefore never reach the ROM,
// and an accepted one must arrive unchanged.
TEST_P(LegacyCertificate, DecidesWhetherTheCodeGoesOut) {
  const CertificateCase& c = GetParam();
  BootRig rig(legacy(c.platform, c.ack));
  set_param(18, c.check ? 1 : 0);
  ASSERT_TRUE(rig.boot(c.code, image(1000, 2), c.platform));
  if (c.text == nullptr) {
    EXPECT_TRUE(done_ok()) << channel_status_text(kChannel);
    EXPECT_EQ(rom_record(rig).boot_code, c.code);
  } else {
    EXPECT_TRUE(failed_with(c.text)) << channel_status_text(kChannel);
    EXPECT_TRUE(rom_record(rig).boot_code.empty());  // refused before it went out
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, LegacyCertificate, ::testing::ValuesIn(kCertificates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the fast path's security record ----

// Loader RPSI12 3.7, fusing B3, boot mode 00C0FFEE, serial words 0x10..0x17,
// hash words 0xA0000000..0xAE000000.
Bytes rpsi12_record() {
  // The length comes from the layout: 32 bytes of head and serial words, then 15 hash words of 4
  // bytes, 32 + 60 = 92.
  Bytes security(92, 0);
  const char name[] = "RPSI12";
  // Copies six characters without the terminating zero; the bytes after them are zero already.
  std::copy(name, name + 6, security.begin());
  security[8] = 3;
  security[9] = 7;
  security[10] = 1;  // fusing: B3
  // The boot mode is stored low byte first, so EE FF C0 00 reads as 00C0FFEE.
  security[12] = 0xEE;
  security[13] = 0xFF;
  security[14] = 0xC0;
  security[15] = 0x00;
  // Serial words are 16 bits wide and only the low byte is set, so word 7 at offset 30 reads as
  // 0017.
  for (int i = 0; i < 8; ++i) security[16 + 2 * i] = static_cast<uint8_t>(0x10 + i);
  // Only the top byte of each hash word is set. For i = 14 that is offset 32 + 56 + 3 = 91, the
  // last byte of the record, with the value 0xAE.
  for (int i = 0; i < 15; ++i) security[32 + 4 * i + 3] = static_cast<uint8_t>(0xA0 + i);
  return security;
}

sim::TargetSetup fast_path_module() {
  sim::TargetSetup setup = legacy(8);
  // The verdict 0xA3 selects the fast path, on which the loader also receives the security record.
  setup.boot.legacy_rom->boot_code_verdict = 0xA3;
  setup.boot.legacy_rom->security = rpsi12_record();
  return setup;
}

TEST(LegacyFastPath, ReportsTheSecurityRecordAndKeepsTheEblInformation) {
  BootRig rig(fast_path_module());
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 8));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  EXPECT_TRUE(saw("  - RPSI version RPSI12 3.7"));
  EXPECT_TRUE(saw("    - Fusing verified as: B3"));
  EXPECT_TRUE(saw("    - bootmode 00C0FFEE"));
  EXPECT_TRUE(saw("    - SNUM[0] 0010"));
  EXPECT_TRUE(saw("    - SNUM[7] 0017"));
  EXPECT_TRUE(saw("    - HASH[0] A0000000"));
  EXPECT_TRUE(saw("    - HASH[14] AE000000"));
  EXPECT_EQ(count_starting("    - SNUM["), 8u);
  EXPECT_EQ(count_starting("    - HASH["), 15u);
  // The security record arrives in the same boot, and none of its 92 bytes may end up in the EBL
  // information handed to the caller.
  const std::vector<uint8_t>& info = rig.target().legacy_rom()->ebl_info();
  EXPECT_EQ(Bytes(rig.ebl_info(), rig.ebl_info() + kEblInfoSize), Bytes(info.begin(), info.begin() + 76));
}

// With the coded form asked for (library parameter 4) every line of this
// road that has a table entry comes as its table, index and values.
TEST(LegacyFastPath, CodedFormGivesTheTableEntries) {
  BootRig rig(fast_path_module());
  set_param(4, 1);  // the rig puts the parameters back when it goes
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 8));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  // Collects every text, so that a failing check prints the whole conversation and not only the
  // missing line.
  std::string seen;
  for (const std::string& text : g_outcome.texts) seen += text + "\n";
  SCOPED_TRACE(seen);
  // A coded line is the table, the index and then each format with its value.
  // "2|206|%d|0|%04X|0010" is the plain "SNUM[0] 0010", and the value is already formatted.
  for (const char* line : {"2|200", "2|201", "2|202", "2|204|%s|RPSI12|%d|3|%d|7", "2|208|%s|B3",
                           "2|205|%08X|00C0FFEE", "2|206|%d|0|%04X|0010", "2|207|%d|14|%08X|AE000000"}) {
    EXPECT_TRUE(saw(line)) << line;
  }
  EXPECT_EQ(count_starting("2|209|%s|"), 1u);  // the chip: revision, then its security fields
  for (const char* head : {"2|210|%d|", "2|211|%d|", "2|212|%d|", "2|213|%d|", "2|214|%d|"}) {
    EXPECT_EQ(count_starting(head), 1u) << head;
  }
  EXPECT_EQ(count_starting("2|206|"), 8u);
  EXPECT_EQ(count_starting("2|207|"), 15u);
  // No plain text may slip in between the coded ones, so the beginnings of the plain lines are
  // counted and must be absent.
  for (const char* plain : {"Device synchronized.", "Injecting", "  - ", "    - "}) {
    EXPECT_EQ(count_starting(plain), 0u) << plain;
  }
}

TEST(LegacyFastPath, AnUnknownFusingIsSaidSo) {
  Bytes security(92, 0);
  // The known value in the record above is 1 for B3. A value without a name must still let the
  // boot finish.
  security[10] = 9;
  sim::TargetSetup setup = legacy(11);
  setup.boot.legacy_rom->boot_code_verdict = 0xA3;
  setup.boot.legacy_rom->security = security;
  BootRig rig(setup);
  ASSERT_TRUE(rig.boot(image(100, 1), image(1000, 2), 11));
  ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
  EXPECT_TRUE(saw("    - Fusing verified as: Unknown"));
}

// ---- built-in images ----

struct BuiltinCase {
  const char* name;
  uint8_t platform;
  uint32_t code_length;
  uint32_t loader_length;
};

TEST(LegacyBuiltinImages, AFlashFileWithoutImagesBootsWithTheLibrarysOwn) {
  // The loaders' lengths differ between most platforms, so a wrong pick shows. The 255 bytes of
  // platforms 1 and 7 are also the most their one-byte length can express.
  const BuiltinCase cases[] = {
      {"platform 1", 1, 255, 32768},
      {"platform 7", 7, 255, 32768},
      {"platform 8", 8, 492, 29698},
      {"platform 11", 11, 526, 31996},
      {"platform 13", 13, 526, 42832},
  };
  for (const BuiltinCase& c : cases) {
    SCOPED_TRACE(c.name);
    BootRig rig(legacy(c.platform));
    // Two empty images are what a flash file without any looks like to the boot code.
    ASSERT_TRUE(rig.boot({}, {}, c.platform));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    const sim::LegacyRomRecord& record = rom_record(rig);
    EXPECT_EQ(record.boot_code.size(), c.code_length);
    EXPECT_TRUE(record.boot_checksum_ok);
    EXPECT_EQ(record.ebl.size(), c.loader_length);
    EXPECT_TRUE(record.ebl_checksum_ok);
    // The injection text belongs to images from the caller, so it must not appear for the built-in
    // ones.
    EXPECT_FALSE(saw("Injecting RPSI"));
  }
}

// The current road takes built-in images too where a platform has them.
TEST(BuiltinImagesOnTheCurrentRoad, SerialPlatformsWithoutImagesUseTheLibrarysOwn) {
  struct Case {
    const char* name;
    uint8_t platform;
    uint32_t technology;
    uint32_t psi_length;  // as sent: 4 more when a multiple of 64
    uint32_t ebl_length;
  };
  const Case cases[] = {
      {"platform 5", 5, 0, 3988, 35748},
      {"platform 9", 9, 0, 4764, 37136},
      {"platform 6 on NAND", 6, 1, 6780, 85260},
      {"platform 12", 12, 0, 20200, 41080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TargetSetup setup = booting(BootChannel::serial, c.platform, 22);
    BootRig rig(setup);
    // Platform 6 has its built-in image chosen for a flash technology, so this must be set before
    // the boot.
    rig.flash_technology_ = c.technology;
    ASSERT_TRUE(rig.boot({}, {}, c.platform));
    ASSERT_TRUE(done_ok()) << channel_status_text(kChannel);
    const auto& record = rig.target().boot_record();
    EXPECT_EQ(record.psi_length, c.psi_length);
    EXPECT_TRUE(record.psi_checksum_ok);
    EXPECT_EQ(record.ebl_length, c.ebl_length);
    EXPECT_TRUE(record.ebl_checksum_ok);
  }
}

TEST(BuiltinImagesOnTheCurrentRoad, APlatformWithoutOneFails) {
  struct Case {
    const char* name;
    uint8_t platform;
    // With a PSI of the caller's own the boot gets past the PSI choice, and the missing EBL
    // becomes the reason. Without one it already stops at the PSI.
    bool psi;
    const char* text;
  };
  const Case cases[] = {
      {"no built-in PSI for platform 17", 17, false, "Platform not recognized."},
      {"no built-in EBL for platform 2", 2, true, "Platform not recognized."},
      {"platform 19 must bring its PSI", 19, false, "PSI RAM must be injected for this platform"},
      {"platform 19 must bring its EBL", 19, true, "EBL must be injected for this platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootRig rig(booting(BootChannel::serial, c.platform, 22));
    ASSERT_TRUE(rig.boot(c.psi ? image(3000, 1) : Bytes{}, {}, c.platform));
    EXPECT_TRUE(failed_with(c.text)) << channel_status_text(kChannel);
  }
}

// ---- faults: each a failure with its text, never success ----

struct FaultCase {
  const char* name;
  uint8_t platform;
  // Changes the simulated ROM just before the rig is built. A plain function pointer is enough
  // because the lambdas capture nothing.
  void (*spoil)(sim::LegacyRomSetup&);
  uint32_t code_length;
  uint32_t loader_length;
  const char* text;
};

// The length cases sit just outside what the header can hold: 256 does not fit one byte (at most
// 255), and 70000 does not fit 16 bits (at most 65535). They leave the ROM alone, so the refusal
// comes from the library itself.
const FaultCase kFaults[] = {
    {"silent_rom", 8, [](sim::LegacyRomSetup& s) { s.silent_at = sim::LegacySilence::sync; }, 100, 1000,
     "Timeout waiting for boot acknowledge code."},
    {"older_rom_silent", 1, [](sim::LegacyRomSetup& s) { s.silent_at = sim::LegacySilence::sync; }, 100, 1000,
     "Timeout waiting for boot acknowledge code."},
    {"never_a_newer_acknowledge", 8, [](sim::LegacyRomSetup& s) { s.acknowledge = {0x12, 0x13, 0x14}; }, 100, 1000,
     "Timeout waiting for boot acknowledge code."},
    {"bad_older_acknowledge", 7, [](sim::LegacyRomSetup& s) { s.acknowledge = {0x77}; }, 100, 1000,
     "Boot acknowledge code is invalid."},
    {"wrong_answer_pattern", 8, [](sim::LegacyRomSetup& s) { s.wrong_answer_pattern = true; }, 100, 1000,
     "Ebl loader Checksum error."},
    {"older_wrong_answer_pattern", 1, [](sim::LegacyRomSetup& s) { s.wrong_answer_pattern = true; }, 100, 1000,
     "Ebl loader Checksum error."},
    {"silent_after_the_boot_code", 11, [](sim::LegacyRomSetup& s) { s.silent_at = sim::LegacySilence::boot_code; },
     100, 1000, "Ebl loader Checksum error."},
    {"silent_after_the_loader", 13, [](sim::LegacyRomSetup& s) { s.silent_at = sim::LegacySilence::ebl; }, 100,
     1000, "Ebl Checksum error."},
    {"short_ebl_information", 8, [](sim::LegacyRomSetup& s) { s.ebl_info.assign(40, 1); }, 100, 1000,
     "Timeout waiting for EBL version."},
    {"short_security_record", 8,
     [](sim::LegacyRomSetup& s) {
       // Both records are cut short, 10 bytes in place of 92 and 40 in place of 76. The boot must
       // end with the text about the EBL version.
       s.boot_code_verdict = 0xA3;
       s.security.assign(10, 1);
       s.ebl_info.assign(40, 1);
     },
     100, 1000, "Timeout waiting for EBL version."},
    {"older_code_too_long_for_its_byte", 1, [](sim::LegacyRomSetup&) {}, 256, 1000,
     "Boot code of 256 bytes does not fit a 1-byte length"},
    {"newer_code_too_long_for_its_16_bits", 8, [](sim::LegacyRomSetup&) {}, 70000, 1000,
     "Boot code of 70000 bytes does not fit a 2-byte length"},
    {"loader_too_long_for_its_16_bits", 13, [](sim::LegacyRomSetup&) {}, 100, 70000,
     "EBL of 70000 bytes does not fit a 2-byte length"},
};

class LegacyFault : public ::testing::TestWithParam<FaultCase> {};

// The boot starts normally in every case, even when an image is too long, and the fault arrives
// later as the last progress event.
TEST_P(LegacyFault, EndsInFailureWithItsText) {
  const FaultCase& c = GetParam();
  sim::TargetSetup setup = legacy(c.platform);
  c.spoil(*setup.boot.legacy_rom);
  BootRig rig(setup);
  ASSERT_TRUE(rig.boot(image(c.code_length, 1), image(c.loader_length, 2), c.platform));
  EXPECT_TRUE(failed_with(c.text)) << channel_status_text(kChannel);
  // The failure text alone is not enough: a boot that reported done at some point before it would
  // be wrong as well.
  EXPECT_EQ(std::count(g_outcome.kinds.begin(), g_outcome.kinds.end(), BOOT_PROGRESS_DONE), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, LegacyFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
