// The older platforms' boot ROM driven with the bytes a host puts on the
// wire: sync and acknowledge, boot code, divider word, EBL loader.
#include "legacy_rom.h"

#include "host_side.h"

#include <gtest/gtest.h>

namespace {

using namespace hostside;

// Returns what these bytes brought out and empties the output, so answers from earlier steps do
// not leak into the next comparison.
Bytes feed(sim::LegacyRom& rom, const Bytes& bytes) {
  rom.take(bytes.data(), bytes.size());
  return rom.take_output();
}

// ---- sync and acknowledge ----

struct SyncCase {
  const char* name;
  uint8_t platform;
  // Bytes the ROM puts out ahead of its acknowledge.
  Bytes before;
  // How many syncs the ROM swallows before it answers one.
  uint32_t unanswered;
  Bytes sent;
  Bytes answer;
};

TEST(LegacyRomSync, AnswersThe55SyncWithItsPlatformsAcknowledge) {
  // The acknowledge depends on the platform: one, three or five bytes. With two syncs unanswered,
  // the third 0x55 brings the acknowledge and two alone bring nothing. Other bytes before the sync
  // are dropped without an answer.
  const SyncCase cases[] = {
      {"platform 8: three bytes", 8, {}, 0, {0x55}, {0x90, 0x13, 0x2A}},
      {"platform 11: three bytes", 11, {}, 0, {0x55}, {0x90, 0x13, 0x2A}},
      {"platform 13: five bytes", 13, {}, 0, {0x55}, {0x90, 0x33, 0x2A, 0x01, 0x02}},
      {"platform 1: one byte", 1, {}, 0, {0x55}, {0xA0}},
      {"platform 7: zeros first", 7, {0x00, 0x00}, 0, {0x55}, {0x00, 0x00, 0xA0}},
      {"noise before the sync", 8, {}, 0, {0x13, 0x00, 0x55}, {0x90, 0x13, 0x2A}},
      {"two syncs missed while starting", 1, {}, 2, {0x55, 0x55, 0x55}, {0xA0}},
      {"missed syncs, no answer yet", 1, {}, 2, {0x55, 0x55}, {}},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::LegacyRomSetup setup;
    setup.platform = c.platform;
    setup.before_acknowledge = c.before;
    setup.syncs_unanswered = c.unanswered;
    sim::LegacyRom rom(setup);
    EXPECT_EQ(feed(rom, c.sent), c.answer);
    // An empty answer here means the sync is still outstanding, so the record must agree with the
    // wire.
    EXPECT_EQ(rom.record().synchronised, !c.answer.empty());
  }
}

// ---- the whole road ----

struct BootCase {
  const char* name;
  uint8_t platform;
  // Comes back as the second byte of the answer to the boot code and selects the next step: 0xAB
  // and 0xA3 ask for a divider word, 0x10 does not.
  uint8_t verdict;
  Bytes boot_header;  // for a 300-byte boot code (100 on one-byte platforms)
  Bytes code_answer;
};

TEST(LegacyRomBoot, TakesBootCodeDividerAndEblAndAnswersWithTheInformation) {
  // Platforms 8, 11 and 13 take 0x30 and a 16-bit length, 0x012C = 300. Platforms 1 and 7 take a
  // single length byte, 0x64 = 100, and open their answer with 0xA5 where the others send 0x01.
  const BootCase cases[] = {
      {"platform 8 divider", 8, 0xAB, {0x30, 0x2C, 0x01}, {0x01, 0xAB}},
      {"platform 11 divider", 11, 0xAB, {0x30, 0x2C, 0x01}, {0x01, 0xAB}},
      {"platform 13 fast path", 13, 0xA3, {0x30, 0x2C, 0x01}, {0x01, 0xA3}},
      {"platform 1 one length byte", 1, 0xAB, {0x64}, {0xA5, 0xAB}},
      {"platform 7 no divider", 7, 0x10, {0x64}, {0xA5, 0x10}},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::LegacyRomSetup setup;
    setup.platform = c.platform;
    setup.boot_code_verdict = c.verdict;
    sim::LegacyRom rom(setup);
    ASSERT_FALSE(feed(rom, {0x55}).empty());

    // The header's size tells the two forms apart, and the code must be exactly as long as the
    // header says or the checksum byte is taken from the wrong place.
    const Bytes code = image(c.boot_header.size() == 3 ? 300 : 100, 0x21);
    EXPECT_EQ(feed(rom, cat({c.boot_header, code, {xor_of(code)}})), c.code_answer);
    EXPECT_EQ(rom.record().boot_code, code);
    EXPECT_TRUE(rom.record().boot_checksum_ok);

    const bool divider = c.verdict == 0xAB || c.verdict == 0xA3;
    if (divider) {
      // The ROM accepts the word without answering; what shows is the recorded word and the change
      // of rate. Low byte first, the divider is 0x01FC = 508 and b is 0x1B = 27.
      EXPECT_TRUE(feed(rom, {0xFC, 0x01, 0x1B, 0x00}).empty());
      EXPECT_EQ(rom.record().divider_word, 0x001B01FCu);
      const uint32_t baud = rom.take_baud_change();
      // 508 * 6348 / 28 gives about 115171, close to the asked rate but not equal, hence the
      // tolerance.
      EXPECT_NEAR(baud, 115200.0, 115200 * 0.01);
    }
    EXPECT_EQ(rom.record().divider_taken, divider);

    const Bytes ebl = image(5000, 0x09);
    // The length is 16 bits, low byte first: 0x1388 = 5000. Without a divider step it follows the
    // verdict directly.
    const Bytes answer = feed(rom, cat({{0x88, 0x13}, ebl, {xor_of(ebl)}}));
    EXPECT_EQ(rom.record().ebl_length, 5000u);
    EXPECT_EQ(rom.record().ebl, ebl);
    Bytes expected = {0x00, 0xA5};
    // With verdict 0xA3 the security block stands between the two answer bytes and the EBL
    // information.
    if (c.verdict == 0xA3) expected = cat({expected, rom.security()});
    expected = cat({expected, rom.ebl_info()});
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(rom.ebl_info().size(), 76u);
    EXPECT_TRUE(rom.done());
  }
}

TEST(LegacyRomBoot, SyncsStillArrivingAfterTheAcknowledgeArePassedOver) {
  sim::LegacyRomSetup setup;
  setup.platform = 8;
  sim::LegacyRom rom(setup);
  feed(rom, {0x55});
  const Bytes code = image(20, 1);
  // Two extra syncs sit before the header 0x30, 0x14, 0x00, which announces 20 bytes. If they were
  // taken as the header, the length would be wrong and the answer would not come.
  EXPECT_EQ(feed(rom, cat({{0x55, 0x55, 0x30, 0x14, 0x00}, code, {xor_of(code)}})), (Bytes{0x01, 0xAB}));
  EXPECT_EQ(rom.record().late_syncs, 2u);
}

// ---- faults ----

struct FaultCase {
  const char* name;
  sim::LegacyRomSetup setup;
  bool spoil_code;
  bool spoil_ebl;
  Bytes code_answer;
  Bytes ebl_answer_start;  // empty: no answer at all
  // Whether the ROM has stopped for good by the end of the run.
  bool dead;
};

sim::LegacyRomSetup platform8() {
  sim::LegacyRomSetup setup;
  setup.platform = 8;
  setup.boot_code_verdict = 0x10;  // no divider step
  return setup;
}

TEST(LegacyRomFaults, EachFaultShowsOnTheWire) {
  sim::LegacyRomSetup wrong_pattern = platform8();
  wrong_pattern.wrong_answer_pattern = true;
  sim::LegacyRomSetup silent_code = platform8();
  silent_code.silent_at = sim::LegacySilence::boot_code;
  sim::LegacyRomSetup silent_ebl = platform8();
  silent_ebl.silent_at = sim::LegacySilence::ebl;
  // The first two rows give the same bytes after the boot code, but a bad checksum ends the boot
  // while a wrong pattern alone lets it go on to a normal EBL answer. A bad EBL checksum turns
  // 0xA5 into 0xA4 and ends it too.
  const FaultCase cases[] = {
      {"boot code checksum off", platform8(), true, false, {0xFE, 0x10}, {}, true},
      {"wrong answer pattern", wrong_pattern, false, false, {0xFE, 0x10}, {0x00, 0xA5}, false},
      {"silent after the boot code", silent_code, false, false, {}, {}, true},
      {"EBL checksum off", platform8(), false, true, {0x01, 0x10}, {0x00, 0xA4}, true},
      {"silent after the EBL", silent_ebl, false, false, {0x01, 0x10}, {}, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::LegacyRom rom(c.setup);
    feed(rom, {0x55});
    const Bytes code = image(40, 3);
    // Flipping the lowest bit is enough to make the checksum byte wrong while the code itself
    // stays intact.
    const uint8_t code_xor = static_cast<uint8_t>(xor_of(code) ^ (c.spoil_code ? 1 : 0));
    EXPECT_EQ(feed(rom, cat({{0x30, 0x28, 0x00}, code, {code_xor}})), c.code_answer);
    const Bytes ebl = image(64, 4);
    const uint8_t ebl_xor = static_cast<uint8_t>(xor_of(ebl) ^ (c.spoil_ebl ? 1 : 0));
    // Sent even when the ROM should already be dead, to show that it then stays silent.
    const Bytes answer = feed(rom, cat({{0x40, 0x00}, ebl, {ebl_xor}}));
    // Compares just the opening bytes, since the EBL information follows them. The min keeps a
    // short answer from being read past its end.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + std::min(answer.size(), c.ebl_answer_start.size())),
              c.ebl_answer_start);
    // An expected start of no bytes matches any answer, so silence needs its own check.
    if (c.ebl_answer_start.empty()) {
      EXPECT_TRUE(answer.empty());
    }
    EXPECT_EQ(rom.dead(), c.dead);
  }
}

TEST(LegacyRomFaults, ANewerPlatformHeaderWithoutItsMarkEndsTheBoot) {
  sim::LegacyRom rom(platform8());
  feed(rom, {0x55});
  // The rest of the header is in order, length 2 and checksum 0xAA ^ 0xBB = 0x11, so it is the
  // first byte, 0x31 instead of 0x30, that ends the boot.
  EXPECT_TRUE(feed(rom, {0x31, 0x02, 0x00, 0xAA, 0xBB, 0x11}).empty());
  EXPECT_TRUE(rom.dead());
}

TEST(LegacyRomFaults, ASilentRomNeverAcknowledges) {
  sim::LegacyRomSetup setup;
  setup.silent_at = sim::LegacySilence::sync;
  sim::LegacyRom rom(setup);
  EXPECT_TRUE(feed(rom, {0x55, 0x55, 0x55}).empty());
  EXPECT_FALSE(rom.record().synchronised);
}

// ---- the divider word ----

TEST(LegacyRomDivider, TheWordSetsTheRateItWasComputedFor) {
  struct Row {
    uint32_t word;
    uint32_t rate;
  };
  // divider | b << 16, the divider being rate / (6348 / (b + 1)) rounded.
  const Row rows[] = {{0x001B01FC, 115200}, {0x000201B4, 921600}, {0x000601FC, 460800}, {0x001D002D, 9600}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    EXPECT_NEAR(sim::legacy_rate_of_divider_word(row.word), row.rate, row.rate * 0.01);
  }
}

}  // namespace
