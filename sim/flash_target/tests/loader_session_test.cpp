// The running loader's session: security pack, erase, address, writes in
// every mode, RAW chunks, NVM options, end pack, read, out-of-session,
// reset; the flash read back as the oracle.
#include "host_side.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace hostside;

constexpr uint16_t kSecStart = 0x204, kSecEnd = 0x205, kSetAddress = 0x802, kRead = 0x803, kWrite = 0x804,
                   kEraseStart = 0x805, kEraseCheck = 0x806, kNvm = 0x80A, kUploadAddress = 0x80B,
                   kOosControl = 0x80C, kOosWrite = 0x80D, kOosRead = 0x80E, kRaw = 0x80F, kReset = 0x208,
                   kSetLed = 0x102;

// Leaves the boot settings at their defaults, so a test can send framed requests from its first
// byte.
sim::TargetSetup loader(uint32_t flash_size = 1 << 20) {
  sim::TargetSetup setup;
  setup.flash_size = flash_size;
  return setup;
}

// The payload of a 0x110 answer frame (checks the frame's type).
Bytes payload_of(const Bytes& frame, uint16_t type) {
  // Six bytes of header and four of checksum and end mark make the smallest frame. The check does
  // not leave the function, so the next line guards the indexing.
  EXPECT_GE(frame.size(), 10u);
  if (frame.size() < 10) return {};
  EXPECT_EQ(frame[2] | frame[3] << 8, type);
  const size_t n = frame[4] | frame[5] << 8;
  EXPECT_EQ(frame.size(), n + 10);
  // The length field is compared with the real size above, but that check does not stop the test
  // either; the min keeps a wrong length from reading past the frame. The frame's checksum is not
  // looked at.
  return Bytes(frame.begin() + 6, frame.begin() + 6 + static_cast<std::ptrdiff_t>(std::min(n, frame.size() - 6)));
}

// Wraps the payload in a 0x110 frame and returns everything waiting on the port, so an unanswered
// request gives an empty result. Not usable where another wire kind is set.
Bytes ask(Port& port, uint16_t type, const Bytes& payload) {
  port.send(frame_110(type, payload));
  return port.read_all();
}

// A 2048-byte security pack whose load map holds the given areas.
Bytes sec_pack(std::initializer_list<std::pair<uint32_t, uint32_t>> areas) {
  Bytes pack(2048, 0);
  // The load map starts at 1920 and its entries are 16 bytes long, which leaves room for eight
  // areas before the pack's 2048 bytes end. More than eight would be copied past the buffer.
  size_t at = 1920;
  for (const auto& area : areas) {
    // Start address, the length twice, then a zero word. Unused entries stay zero and are not
    // counted as areas.
    const Bytes entry = cat({le(area.first, 4), le(area.second, 4), le(area.second, 4), le(0, 4)});
    std::copy(entry.begin(), entry.end(), pack.begin() + static_cast<std::ptrdiff_t>(at));
    at += 16;
  }
  return pack;
}

// The loader's xor16: 32-bit little-endian words (the last one completed with
// zeros), XORed, then the two halves XORed.
uint16_t xor16(const Bytes& data) {
  // Each byte lands in its place within a word, so missing bytes at the end act as zeros. For
  // "abc" the word is 0x00636261 and the result 0x6261 ^ 0x0063 = 0x6202.
  uint32_t x = 0;
  for (size_t i = 0; i < data.size(); ++i) x ^= uint32_t{data[i]} << (8 * (i % 4));
  return static_cast<uint16_t>(x ^ (x >> 16));
}

// ---- region checksum in the write answers and the end pack ----

TEST(LoaderChecksum, ThreeBytesGiveTheDocumentedWord) {
  Port port(loader());
  ask(port, kSecStart, Bytes(2048, 0));
  ask(port, kSetAddress, le(0x100, 4));
  const Bytes answer = payload_of(ask(port, kWrite, text("abc")), kWrite);
  // A write answer holds the region's checksum so far and the next address, here 0x100 + 3.
  EXPECT_EQ(answer, cat({le(0x6261 ^ 0x0063, 2), le(0x103, 4)}));
}

TEST(LoaderChecksum, RunsAcrossPackagesOfARegionAndRegionsOfASession) {
  sim::TargetSetup setup = loader();
  setup.loader.checksum_answer = true;
  Port port(setup);
  ask(port, kSecStart, Bytes(2048, 0));
  // Sizes 3001 and 77 are not multiples of four, so the last word of these regions is a partial
  // one.
  const Bytes first = image(3001, 1), second = image(77, 2), third = image(1024, 3);
  ask(port, kSetAddress, le(0x1000, 4));
  ask(port, kWrite, Bytes(first.begin(), first.begin() + 2048));
  // The answer to the second package covers all 3001 bytes of the region, not just the 953 of this
  // package.
  const Bytes end_of_region = payload_of(ask(port, kWrite, Bytes(first.begin() + 2048, first.end())), kWrite);
  EXPECT_EQ(end_of_region, cat({le(xor16(first), 2), le(0x1000 + 3001, 4)}));
  ask(port, kSetAddress, le(0x8000, 4));
  ask(port, kWrite, second);
  ask(port, kSetAddress, le(0x9000, 4));
  ask(port, kWrite, third);
  // Each region is summed from its own word boundary and the results are XORed. Running over the
  // joined bytes would differ, because the 3001 bytes of the first region would shift the second
  // one within its words.
  const uint16_t session = static_cast<uint16_t>(xor16(first) ^ xor16(second) ^ xor16(third));
  EXPECT_EQ(payload_of(ask(port, kSecEnd, {0, 0}), kSecEnd), cat({{1, 0}, le(session, 2)}));
}

TEST(LoaderChecksum, EndPackWithoutChecksumAnswerIsTwoBytes) {
  Port port(loader());
  // Leaves checksum_answer at its default, so the answer is the verdict word alone.
  ask(port, kSecStart, Bytes(2048, 0));
  EXPECT_EQ(payload_of(ask(port, kSecEnd, {0, 0}), kSecEnd), (Bytes{1, 0}));
}

struct EndCase {
  const char* name;
  // The byte the loader is told to give as its verdict, whatever the data was.
  uint8_t verdict;
  bool spoil;
};

// The two settings vary separately: a zero verdict still carries the right checksum, and a spoiled
// checksum still comes with verdict 1.
const EndCase kEndCases[] = {{"verdict_zero", 0, false}, {"checksum_off", 1, true}};

class LoaderEndPack : public ::testing::TestWithParam<EndCase> {};

TEST_P(LoaderEndPack, ScriptedVerdictAndChecksum) {
  sim::TargetSetup setup = loader();
  setup.loader.checksum_answer = true;
  setup.loader.sec_end_verdict = GetParam().verdict;
  setup.loader.spoil_checksum = GetParam().spoil;
  Port port(setup);
  ask(port, kSecStart, Bytes(2048, 0));
  ask(port, kSetAddress, le(0, 4));
  const Bytes data = image(100, 4);
  ask(port, kWrite, data);
  const Bytes answer = payload_of(ask(port, kSecEnd, {0, 0}), kSecEnd);
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[0], GetParam().verdict);
  const uint16_t sum = static_cast<uint16_t>(answer[2] | answer[3] << 8);
  // Must match when not spoiled and must differ when spoiled, so one line serves both rows.
  EXPECT_EQ(sum == xor16(data), !GetParam().spoil);
}

INSTANTIATE_TEST_SUITE_P(Scripted, LoaderEndPack, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- writes: confirmed, unconfirmed, skip prefix, fixed frames ----

TEST(LoaderWrite, UnconfirmedWritesGetNoAnswerButErrorsStillCome) {
  sim::TargetSetup setup = loader();
  setup.unconfirmed_writes = true;
  Port port(setup);
  ask(port, kSecStart, sec_pack({{0x0, 0x10000}}));
  // The area ends at 0x10000, so 0x100 bytes from here fill it to its last byte and the next write
  // starts outside.
  ask(port, kSetAddress, le(0xFF00, 4));
  EXPECT_TRUE(ask(port, kWrite, Bytes(0x100, 0x12)).empty());
  const Bytes refused = ask(port, kWrite, Bytes(0x10, 0x12));  // past the load map
  // Byte 2 of a frame is the low byte of its type; 0x41 is that of the error report 0x041.
  EXPECT_EQ(refused[2], 0x41);
  // The silent write is proved by the flash, at the last byte of the area.
  EXPECT_EQ(port.target().flash().data()[0xFFFF], 0x12);
}

TEST(LoaderWrite, SkippedErasedBlocksMoveTheAddressAndCountInTheChecksum) {
  sim::TargetSetup setup = loader();
  setup.skip_prefix = true;
  setup.skipped_block_size = 2048;
  Port port(setup);
  // With skip_prefix set, every request sent here starts with four bytes that count the erased
  // blocks the host left out, also where the count is zero.
  const Bytes prefix0 = {0, 0, 0, 0};
  port.send(frame_110(kSecStart, cat({prefix0, Bytes(2048, 0)})));
  port.read_all();
  port.send(frame_110(kSetAddress, cat({prefix0, le(0x4000, 4)})));
  port.read_all();
  const Bytes block = image(2048, 7);
  port.send(frame_110(kWrite, cat({prefix0, block})));
  port.read_all();
  // Two erased blocks were skipped before this one.
  port.send(frame_110(kWrite, cat({{2, 0, 0, 0}, block})));
  const Bytes answer = payload_of(port.read_all(), kWrite);
  // The two skipped blocks count as 4096 bytes of 0xFF, between the blocks that were really sent.
  const Bytes region = cat({block, Bytes(4096, 0xFF), block});
  EXPECT_EQ(answer, cat({le(xor16(region), 2), le(0x4000 + 4 * 2048, 4)}));
  // The second block lands after one written and two skipped blocks, at 0x4000 + 3 * 2048 =
  // 0x5800. The next address is then 0x6000.
  EXPECT_EQ(0, std::memcmp(port.target().flash().data() + 0x4000 + 3 * 2048, block.data(), 2048));
  EXPECT_EQ(port.target().transcript().back().skipped, 2);
}

TEST(LoaderWrite, FixedFramesCarryTheWriteAndAnswer) {
  sim::TargetSetup setup = loader();
  setup.wire.kind = 0x220;
  setup.wire.package_size = 4096;
  Port port(setup);
  port.send(frame_220(kSetAddress, le(0x2000, 4), 4096));
  // Answers are filled up to the package size as well, so even a short one is 8 + 4096 bytes long.
  EXPECT_EQ(port.read_all().size(), 4096u + 8);
  const Bytes data = image(4096, 9);
  port.send(frame_220(kWrite, data, 4096));
  const Bytes answer = port.read_all();
  ASSERT_EQ(answer.size(), 4096u + 8);
  // The payload starts after the 8-byte head, and its meaningful part is just the checksum and the
  // next address; the rest is filler.
  EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 14), cat({le(xor16(data), 2), le(0x3000, 4)}));
  EXPECT_EQ(0, std::memcmp(port.target().flash().data() + 0x2000, data.data(), data.size()));
}

// ---- the security pack's load map ----

struct LoadMapCase {
  const char* name;
  uint16_t type;
  Bytes request;
  Bytes error_entry;  // module, line, kind, code
};

// The first area runs from 0x10000 up to 0x11000. The write would go from 0x10F00 to 0x11100. The
// erase names 0x11000 as its last word, the first address outside, so it is refused too.
const LoadMapCase kLoadMapCases[] = {
    {"write_past_the_area", kWrite, Bytes(0x200, 0), {19, 0, 7, 0, 0, 0, 20, 0}},
    {"erase_past_the_area", kEraseStart, cat({le(0x10F00, 4), le(0x11000, 4)}), {19, 0, 8, 0, 0, 0, 19, 0}},
};

class LoaderLoadMap : public ::testing::TestWithParam<LoadMapCase> {};

TEST_P(LoaderLoadMap, RefusesWhatLiesOutside) {
  Port port(loader());
  ask(port, kSecStart, sec_pack({{0x10000, 0x1000}, {0x40000, 0x2000}}));
  ASSERT_EQ(port.target().load_map().size(), 2u);
  // The write takes its start from here; the erase request carries its own addresses.
  ask(port, kSetAddress, le(0x10F00, 4));
  const Bytes answer = ask(port, GetParam().type, GetParam().request);
  const Bytes report = payload_of(answer, 0x041);
  ASSERT_EQ(report.size(), 64u);
  EXPECT_EQ(Bytes(report.begin(), report.begin() + 8), GetParam().error_entry);
  // The refused write starts inside the area and carries zeros, so 0xFF here shows that no part of
  // it was programmed.
  EXPECT_EQ(port.target().flash().data()[0x10F00], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Requests, LoaderLoadMap, ::testing::ValuesIn(kLoadMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderLoadMapInside, WritesInsideAnyAreaAreTaken) {
  Port port(loader());
  ask(port, kSecStart, sec_pack({{0x10000, 0x1000}, {0x40000, 0x2000}}));
  // 0x41F00 + 0x100 = 0x42000 ends exactly at the limit of the second area, which must still be
  // accepted, and shows that more than the first entry is searched.
  ask(port, kSetAddress, le(0x41F00, 4));
  EXPECT_EQ(payload_of(ask(port, kWrite, Bytes(0x100, 0x5A)), kWrite).size(), 6u);
}

// ---- erase ----

TEST(LoaderErase, PollsReportProgressUntilDone) {
  sim::TargetSetup setup = loader();
  // Two checks report work in progress and the third reports the end.
  setup.loader.erase_polls = 2;
  Port port(setup);
  ask(port, kSetAddress, le(0x20000, 4));
  // Clears three sectors to zero first; on a fresh flash an erase could not be told from no erase.
  ask(port, kWrite, Bytes(0x3000, 0x00));
  EXPECT_EQ(payload_of(ask(port, kEraseStart, cat({le(0x20000, 4), le(0x20000 + 0x2000 - 2, 4)})), kEraseStart),
            (Bytes{1, 0}));
  const Bytes first = payload_of(ask(port, kEraseCheck, {0, 0}), kEraseCheck);
  const Bytes second = payload_of(ask(port, kEraseCheck, {0, 0}), kEraseCheck);
  const Bytes done = payload_of(ask(port, kEraseCheck, {0, 0}), kEraseCheck);
  ASSERT_EQ(done.size(), 6u);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(done[0], 1);
  // A finished check carries the state in byte 0 and then the end address as it was asked for,
  // unaligned to the bytes read here.
  EXPECT_EQ(Bytes(done.begin() + 1, done.begin() + 5), le(0x20000 + 0x2000 - 2, 4));
  // Sectors of 4 KiB: the two touched are erased, the third kept.
  EXPECT_EQ(port.target().flash().data()[0x21FFF], 0xFF);
  EXPECT_EQ(port.target().flash().data()[0x22000], 0x00);
}

// The end address is that of the last 16-bit word: an odd length whose last
// byte opens a sector erases that sector too.
TEST(LoaderErase, TheEndWordsSecondByteIsErased) {
  Port port(loader());
  ask(port, kSetAddress, le(0x20000, 4));
  ask(port, kWrite, Bytes(0x3000, 0x00));
  // The end word is at 0x20FFF and its second byte at 0x21000, the first byte of the next sector.
  // An erase that stopped at the word's address would leave that sector at zero.
  ask(port, kEraseStart, cat({le(0x20000, 4), le(0x20000 + 0x1001 - 2, 4)}));
  EXPECT_EQ(port.target().flash().data()[0x21000], 0xFF);
  EXPECT_EQ(port.target().flash().data()[0x22000], 0x00);
}

TEST(LoaderErase, EraseThatNeverCompletes) {
  sim::TargetSetup setup = loader();
  setup.loader.erase_never_completes = true;
  Port port(setup);
  ask(port, kEraseStart, cat({le(0, 4), le(0xFFE, 4)}));
  // Five checks stand in for a host that keeps polling; the state must stay 0 in each of them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(payload_of(ask(port, kEraseCheck, {0, 0}), kEraseCheck)[0], 0);
}

struct EraseAllCase {
  const char* name;
  uint16_t type;
  Bytes request;
  // The value the target keeps from the request, which tells the forms apart after the erase.
  uint32_t length;
};

// The first two forms put the special value in the end address of an erase request. The third
// carries it as the third word of an out-of-session control request.
const EraseAllCase kEraseAllCases[] = {
    {"erase_start_ff", kEraseStart, cat({le(0, 4), le(0xFFFFFFFF, 4)}), 0xFFFFFFFF},
    {"erase_start_fe_bad_blocks", kEraseStart, cat({le(0, 4), le(0xFFFFFFFE, 4)}), 0xFFFFFFFE},
    {"out_of_session_control", kOosControl, cat({le(3, 4), le(8, 4), le(0xFFFFFFFF, 4), le(0, 4)}), 0xFFFFFFFF},
};

class LoaderEraseAll : public ::testing::TestWithParam<EraseAllCase> {};

TEST_P(LoaderEraseAll, ErasesEverything) {
  // A small flash keeps the full comparison below cheap. The writes touch its first bytes and its
  // last sector, so an erase that missed either end would show.
  Port port(loader(64 * 1024));
  ask(port, kSetAddress, le(0, 4));
  ask(port, kWrite, Bytes(2000, 0));
  ask(port, kSetAddress, le(0xF000, 4));
  ask(port, kWrite, Bytes(0x1000, 0));
  EXPECT_FALSE(ask(port, GetParam().type, GetParam().request).empty());
  // The erase check works the same for all three forms, also when the erase came through the
  // out-of-session request.
  EXPECT_EQ(payload_of(ask(port, kEraseCheck, {0, 0}), kEraseCheck)[0], 1);
  EXPECT_EQ(port.target().erase_all_length(), GetParam().length);
  const Bytes all(port.target().flash().data(), port.target().flash().data() + 64 * 1024);
  EXPECT_EQ(all, Bytes(64 * 1024, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Forms, LoaderEraseAll, ::testing::ValuesIn(kEraseAllCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RAW chunks ----

struct RawCase {
  const char* name;
  sim::BootChannel channel;
  size_t prefix;  // the MIPI buffer starts with the chunk length
};

const RawCase kRawCases[] = {{"usb", sim::BootChannel::usb, 0}, {"mipi", sim::BootChannel::mipi22, 4}};

class LoaderRaw : public ::testing::TestWithParam<RawCase> {};

// The announcement gets no answer, the data then comes without frames, and one confirmation
// follows the last byte. The target must count exactly the announced bytes to find the next frame.
TEST_P(LoaderRaw, AnnouncementDataThenOneConfirmation) {
  sim::TargetSetup setup = loader();
  setup.boot.channel = GetParam().channel;
  Port port(setup);
  ask(port, kSetAddress, le(0x30000, 4));
  // Longer than 65535, so a length cut to 16 bits would end the chunk too early, and odd, so the
  // checksum has a partial last word.
  const Bytes chunk = image(70001, 5);
  EXPECT_TRUE(ask(port, kRaw, le(70001, 4)).empty());
  const Bytes buffer = cat({GetParam().prefix ? le(70001, 4) : Bytes{}, chunk});
  port.send(Bytes(buffer.begin(), buffer.begin() + 1000));  // in pieces, as a port may deliver
  EXPECT_TRUE(port.read_all().empty());
  port.send(Bytes(buffer.begin() + 1000, buffer.end()));
  EXPECT_EQ(payload_of(port.read_all(), kRaw), le(xor16(chunk), 2));
  EXPECT_EQ(0, std::memcmp(port.target().flash().data() + 0x30000, chunk.data(), chunk.size()));
  // The four bytes of the MIPI length are consumed but not counted or written, so both channels
  // give the same figure.
  EXPECT_EQ(port.target().raw_bytes(), 70001u);
  // Framed requests follow again.
  EXPECT_EQ(payload_of(ask(port, kSetAddress, le(0x50000, 4)), kSetAddress).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Channels, LoaderRaw, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderRawFault, AnswerFaultsOfTheAnnouncementHitTheConfirmation) {
  Port port(loader());
  ask(port, kSetAddress, le(0, 4));
  // Requests are counted from zero since the start of the session: the address request was 0, so 1
  // is the announcement. As that has no answer of its own, the changed type must appear in the
  // confirmation.
  port.target().add_fault(sim::Fault::error_type(1, 0x002));
  ask(port, kRaw, le(16, 4));
  port.send(Bytes(16, 1));
  EXPECT_EQ(port.read_all()[2], 0x02);
}

// ---- read and upload address ----

TEST(LoaderRead, ReadsBackFromEitherAddressRequest) {
  Port port(loader());
  const Bytes data = image(600, 3);
  // Programs the flash directly, so the read is tested without depending on the write path.
  port.target().flash().program(0x7000, data.data(), 600);
  ask(port, kUploadAddress, le(0x7000, 4));
  EXPECT_EQ(payload_of(ask(port, kRead, le(256, 2)), kRead), Bytes(data.begin(), data.begin() + 256));
  // Sends no address again, so it passes only if the first read moved the address on by 256. The
  // two reads together take 256 + 344 = 600 bytes.
  EXPECT_EQ(payload_of(ask(port, kRead, le(344, 2)), kRead), Bytes(data.begin() + 256, data.end()));
  ask(port, kSetAddress, le(0x7000 + 100, 4));
  EXPECT_EQ(payload_of(ask(port, kRead, le(4, 2)), kRead), Bytes(data.begin() + 100, data.begin() + 104));
}

TEST(LoaderRead, ReadPastTheFlashIsAnErrorReport) {
  Port port(loader(0x10000));
  ask(port, kSetAddress, le(0xFF00, 4));
  // 0xFF00 + 0x200 = 0x10100 runs past the end of the flash at 0x10000. The whole read is refused,
  // not shortened.
  EXPECT_EQ(ask(port, kRead, le(0x200, 2))[2], 0x41);
}

// ---- out-of-session, NVM options, reset, end of process ----

TEST(LoaderOutOfSession, RecordsEveryByteAndServesReads) {
  sim::TargetSetup setup = loader();
  setup.loader.oos_control_answer = 0xA1B2C3D4;
  setup.loader.oos_read_data = {1, 2, 3, 4, 5, 6};
  Port port(setup);
  const Bytes control = cat({le(1, 4), le(0x55, 4), le(8, 4), le(0, 4)});
  EXPECT_EQ(payload_of(ask(port, kOosControl, control), kOosControl), le(0xA1B2C3D4, 4));
  const Bytes odd = {9, 8, 7, 6, 5, 4, 3, 0xEE};  // seven bytes and the host's padding byte
  EXPECT_EQ(payload_of(ask(port, kOosWrite, odd), kOosWrite), le(0, 4));
  EXPECT_EQ(port.target().last(kOosControl)->payload, control);
  // The padding byte must be kept as well, since the target passes no judgement on what belongs to
  // the data.
  EXPECT_EQ(port.target().last(kOosWrite)->payload, odd);
  EXPECT_EQ(payload_of(ask(port, kOosRead, le(4, 4)), kOosRead), (Bytes{1, 2, 3, 4}));
  // Reads go on where the last one stopped. Two of the six scripted bytes are left, and zeros fill
  // the answer to the asked length.
  EXPECT_EQ(payload_of(ask(port, kOosRead, le(4, 4)), kOosRead), (Bytes{5, 6, 0, 0}));
}

TEST(LoaderNvm, OptionListIsAnsweredAndKept) {
  Port port(loader());
  const Bytes options = {1, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(payload_of(ask(port, kNvm, options), kNvm), (Bytes{1, 0}));
  EXPECT_EQ(port.target().last(kNvm)->payload, options);
}

TEST(LoaderReset, ForceResetIsUnansweredAndTheModuleBootsAgain) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ebl_info.caps[0] = 0;
  Port port(setup);
  port.send(text("AT"));
  const Bytes psi = image(4, 1);
  port.send(cat({{0x30}, le(4, 3), psi, {xor_of(psi)}}));
  port.send(le(3, 4));
  port.send({1, 2, 3, 1 ^ 2 ^ 3});
  // Empties the boot answers, so that the empty result of the reset below means that the reset
  // itself was not answered.
  port.read_all();
  ASSERT_EQ(port.target().mode(), sim::FlashTarget::Mode::loader);
  EXPECT_TRUE(ask(port, kReset, {1, 0, 2, 0}).empty());
  EXPECT_EQ(port.target().last(kReset)->payload, (Bytes{1, 0, 2, 0}));
  EXPECT_EQ(port.target().resets(), 1u);
  EXPECT_EQ(port.target().mode(), sim::FlashTarget::Mode::rom);
  port.send(text("AT"));
  // The same greeting is answered again, which shows that the ROM is really listening and that the
  // mode is not just a label.
  EXPECT_EQ(port.read_all().size(), 28u);
}

TEST(LoaderReset, BytesAfterTheResetInTheSameWriteMeetTheRom) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ebl_info.caps[0] = 0;
  Port port(setup);
  const Bytes psi = image(4, 1);
  const Bytes boot = cat({text("AT"), {0x30}, le(4, 3), psi, {xor_of(psi)}, le(3, 4), {1, 2, 3, 1 ^ 2 ^ 3}});
  // Sent in two pieces so the second write lands on bytes the module keeps.
  const Bytes all = cat({boot, frame_110(kReset, {0, 0, 0, 0}), text("AT")});
  // The boot bytes are 2 + 9 + 4 + 4 = 19 long, so the cut falls after the first byte of the reset
  // frame. The second write must be joined to that kept byte.
  port.send(Bytes(all.begin(), all.begin() + 20));
  port.send(Bytes(all.begin() + 20, all.end()));
  // The first and the last 28 are the ROM's answers to the two greetings, and the terms between
  // belong to the boot. The last one proves that the bytes behind the reset frame were handed to
  // the ROM and not lost or read by the loader.
  EXPECT_EQ(port.read_all().size(), 28u + 4 + 2 + 2 + 76 + 28);
  EXPECT_EQ(port.target().resets(), 1u);
}

TEST(LoaderReset, EndOfProcessIsUnanswered) {
  Port port(loader());
  // Silence alone could also mean a lost frame, so the recorded payload is checked next.
  EXPECT_TRUE(ask(port, kSetLed, {0, 0}).empty());
  EXPECT_EQ(port.target().last(kSetLed)->payload, (Bytes{0, 0}));
}

// ---- the port going away ----

TEST(LoaderVanish, PortTakesNothingAndGivesNothingOnceGone) {
  Port port(loader());
  // Counted from zero, so the address request still works and the first write takes the port away.
  port.target().add_fault(sim::Fault::vanish(1));
  ask(port, kSetAddress, le(0, 4));
  port.send(frame_110(kWrite, Bytes(16, 0)));
  EXPECT_TRUE(port.read_all().empty());
  const Bytes more = frame_110(kWrite, Bytes(16, 0));
  // Starts at a value the call must replace with 0, so an untouched count would fail.
  uint32_t written = 99;
  sim::FlashTarget::port_tx(Port::kChannel, more.data(), static_cast<uint32_t>(more.size()), &written);
  EXPECT_EQ(written, 0u);
  // The writes carry zeros, so 0xFF shows that neither of them reached the flash.
  EXPECT_EQ(port.target().flash().data()[0], 0xFF);
}

}  // namespace

namespace {

using namespace hostside;

// ---- faults aimed by package type ----

TEST(LoaderFaultByType, SecondWriteGetsTheReportAndTheEndPackNothing) {
  sim::TargetSetup setup;
  Port port(setup);
  // With a type given, just the packages of that type are counted, again from zero: 1 is the
  // second write, however many other requests came before it.
  port.target().add_fault(sim::Fault::error_indication(1, Bytes(64, 0)).on(0x804));
  port.target().add_fault(sim::Fault::silence(0).on(0x205));
  port.send(frame_110(0x802, le(0, 4)));
  EXPECT_EQ(port.read_all()[2], 0x02);
  port.send(frame_110(0x804, Bytes(8, 1)));
  EXPECT_EQ(port.read_all()[2], 0x04);
  port.send(frame_110(0x804, Bytes(8, 1)));
  EXPECT_EQ(port.read_all(), frame_110(0x041, Bytes(64, 0)));
  // The fault is used up by the second write; the third gets a normal answer.
  port.send(frame_110(0x804, Bytes(8, 1)));
  EXPECT_EQ(port.read_all()[2], 0x04);
  port.send(frame_110(0x205, {0, 0}));
  EXPECT_TRUE(port.read_all().empty());
  // Once silence has struck, it lasts: a request of another type, which was answered at the start,
  // gets nothing either.
  port.send(frame_110(0x802, le(0, 4)));
  EXPECT_TRUE(port.read_all().empty());
}

}  // namespace
