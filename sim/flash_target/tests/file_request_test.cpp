// The EBL that asks for its files, after a boot over USB: the packs it sends
// and what it takes from the host.
#include "host_side.h"

#include <gtest/gtest.h>

namespace {

using namespace hostside;
using sim::FileRequestStep;

// Boots to the running EBL; returns the first bytes the EBL sends.
Bytes boot(Port& port) {
  // Plays the host's part in order: the greeting, the PSI with a three-byte length and its XOR
  // byte, the EBL's length, then the EBL and its XOR byte. What comes back beyond the two answer
  // bytes is already the EBL talking.
  port.send(text("AT"));
  const Bytes psi = image(4, 1);
  port.send(cat({{0x30}, le(4, 3), psi, {xor_of(psi)}}));
  port.send(le(3, 4));
  // Throws away the answers collected so far, so that the next read starts with the answer to the
  // EBL itself.
  port.read_all();
  // A three-byte EBL, matching the length 3 sent above; its XOR byte is 1 ^ 2 ^ 3 = 0.
  port.send({1, 2, 3, 1 ^ 2 ^ 3});
  const Bytes answer = port.read_all();
  EXPECT_GE(answer.size(), 2u);
  // EXPECT_GE does not leave the function, so this keeps a short answer from being indexed or cut
  // past its end.
  if (answer.size() < 2) return {};
  EXPECT_EQ(answer[1], 0xA5);
  return Bytes(answer.begin() + 2, answer.end());
}

// The script has to be in the setup before the target is built, because the EBL acts on it as soon
// as the boot ends.
sim::TargetSetup requesting(const sim::FileRequestScript& script) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.file_request = true;
  setup.loader.file_request = script;
  return setup;
}

// A pack is a 32-bit type, a 32-bit payload length and the payload. This one is type 2 with 16
// zero bytes, and the zeros matter: a single 1 among them makes the target mark the acknowledge as
// wrong.
const Bytes kStartAck = cat({le(2, 4), le(16, 4), Bytes(16, 0)});
// Type 5 with no payload, so the length word is the last thing sent.
const Bytes kDoneAck = cat({le(5, 4), le(0, 4)});

struct StartCase {
  const char* name;
  uint32_t version;
  Bytes start;
};

// The payload is 4 + 2 + 2 + 4 = 12 bytes in versions 1 and 2. Version 3 adds the eight characters
// of the hardware id and a closing zero, which makes 21.
const StartCase kStartCases[] = {
    {"version_1", 1, cat({le(1, 4), le(12, 4), le(1, 4), le(8, 2), le(10, 2), le(0x100000, 4)})},
    {"version_2", 2, cat({le(1, 4), le(12, 4), le(2, 4), le(8, 2), le(10, 2), le(0x100000, 4)})},
    {"version_3_with_hardware_id", 3,
     cat({le(1, 4), le(21, 4), le(3, 4), le(8, 2), le(10, 2), le(0x100000, 4), text("SIM-HWID"), {0}})},
};

class FileRequestStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FileRequestStart, SendsStartInsteadOfTheEblInformation) {
  sim::FileRequestScript script;
  script.version = GetParam().version;
  Port port(requesting(script));
  // The start pack must follow the two boot answer bytes directly; a byte of EBL information in
  // between would fail the comparison.
  EXPECT_EQ(boot(port), GetParam().start);
  EXPECT_EQ(port.target().mode(), sim::FlashTarget::Mode::file_request);
}

INSTANTIATE_TEST_SUITE_P(Versions, FileRequestStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRequest, ReadFileTakesTheDataInAnyPiecesThenDone) {
  sim::FileRequestScript script;
  // A read step gives the name, the offset and the size to ask for. The target moves to the next
  // step once that many bytes have arrived.
  script.steps = {FileRequestStep::read("ebl.fls", 0x40, 3000), FileRequestStep::read("static.nvm", 0, 8),
                  FileRequestStep::finish(0x100)};
  Port port(requesting(script));
  boot(port);
  port.send(kStartAck);
  // Offset, size and name length take 12 bytes, and the name follows without a terminator, hence
  // 12 + 7 for "ebl.fls".
  EXPECT_EQ(port.read_all(), cat({le(3, 4), le(12 + 7, 4), le(0x40, 4), le(3000, 4), le(7, 4), text("ebl.fls")}));
  const Bytes data = image(3000, 4);
  port.send(Bytes(data.begin(), data.begin() + 1000));
  // With 1000 of 3000 bytes delivered the EBL stays quiet; its next request comes when the last
  // byte is in.
  EXPECT_TRUE(port.read_all().empty());
  port.send(Bytes(data.begin() + 1000, data.end()));
  EXPECT_EQ(port.read_all(), cat({le(3, 4), le(12 + 10, 4), le(0, 4), le(8, 4), le(10, 4), text("static.nvm")}));
  // These eight bytes have the shape of a pack, type 1 and length 0, but the EBL is waiting for
  // eight bytes of file data. They must be stored as data and not be parsed.
  port.send(cat({le(1, 4), le(0, 4)}));
  EXPECT_EQ(port.read_all(), cat({le(4, 4), le(4, 4), le(0x100, 4)}));
  port.send(kDoneAck);
  const sim::FileRequestRecord& record = port.target().file_request_record();
  EXPECT_TRUE(record.start_ack_ok);
  ASSERT_EQ(record.reads.size(), 2u);
  EXPECT_EQ(record.reads[0].data, data);
  EXPECT_EQ(record.reads[1].data, cat({le(1, 4), le(0, 4)}));
  EXPECT_EQ(record.done_ack, kDoneAck);
  EXPECT_TRUE(record.finished);
}

TEST(FileRequest, WrongStartAckIsKeptForTheTest) {
  sim::FileRequestScript script;
  script.steps = {FileRequestStep::finish(0x100)};
  Port port(requesting(script));
  boot(port);
  // The type and length are right and just the last payload byte differs from kStartAck, so the
  // check has to cover the whole payload.
  port.send(cat({le(2, 4), le(16, 4), Bytes(15, 0), {1}}));
  EXPECT_FALSE(port.target().file_request_record().start_ack_ok);
}

struct DoneCase {
  const char* name;
  uint32_t version;
  uint32_t code;
  // Whether the EBL holds the session open for the host's done acknowledge after sending its done
  // pack.
  bool acked;
};

// Version 1 waits for the acknowledge on success and on error, version 2 on the success code 0x100
// but not on 0x119, and version 3 in neither row.
const DoneCase kDoneCases[] = {
    {"v1_ok", 1, 0x100, true},        {"v1_error", 1, 0x102, true},  {"v2_ok", 2, 0x100, true},
    {"v2_error", 2, 0x119, false},    {"v3_ok", 3, 0x100, false},    {"v3_host_side_error", 3, 0x1FF, false},
};

class FileRequestDone : public ::testing::TestWithParam<DoneCase> {};

TEST_P(FileRequestDone, WaitsForDoneAckOnlyWhereTheProtocolHasOne) {
  sim::FileRequestScript script;
  script.version = GetParam().version;
  script.steps = {FileRequestStep::finish(GetParam().code)};
  Port port(requesting(script));
  boot(port);
  port.send(kStartAck);
  EXPECT_EQ(port.read_all(), cat({le(4, 4), le(4, 4), le(GetParam().code, 4)}));
  // Where no acknowledge is due, sending the done pack already finishes the session.
  EXPECT_EQ(port.target().file_request_record().finished, !GetParam().acked);
  // Sent in every case on purpose. Where it is not expected, the session must stay finished and
  // done_ack must stay empty.
  port.send(kDoneAck);
  EXPECT_TRUE(port.target().file_request_record().finished);
  EXPECT_EQ(port.target().file_request_record().done_ack.empty(), !GetParam().acked);
}

INSTANTIATE_TEST_SUITE_P(Codes, FileRequestDone, ::testing::ValuesIn(kDoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRequestFault, UnknownPackThenSilence) {
  sim::FileRequestScript script;
  // The quiet step holds the script, so the finish step behind it must not be reached even when
  // the host sends something more.
  script.steps = {FileRequestStep::raw(cat({le(9, 4), le(0, 4)})), FileRequestStep::quiet(),
                  FileRequestStep::finish(0x100)};
  Port port(requesting(script));
  boot(port);
  port.send(kStartAck);
  EXPECT_EQ(port.read_all(), cat({le(9, 4), le(0, 4)}));
  port.send(kDoneAck);
  EXPECT_TRUE(port.read_all().empty());
}

TEST(FileRequestFault, SilentEblNeverStarts) {
  sim::FileRequestScript script;
  script.silent_at_start = true;
  Port port(requesting(script));
  // boot still checks the two answer bytes, so the boot itself succeeds and what is absent is the
  // start pack.
  EXPECT_TRUE(boot(port).empty());
}

}  // namespace

namespace {

TEST(FileRequestFault, PortVanishesPartWayThroughTheAnswer) {
  sim::FileRequestScript script;
  script.steps = {FileRequestStep::read("modem.elf", 0, 3000).vanishing_after(1000), FileRequestStep::finish(0x100)};
  Port port(requesting(script));
  boot(port);
  port.send(kStartAck);
  EXPECT_FALSE(port.read_all().empty());
  // One write of 1200 bytes crosses the limit of 1000. The port goes away after that write, not in
  // the middle of it, so the record below holds all 1200 bytes.
  port.send(image(1200, 1));
  EXPECT_TRUE(port.target().file_request_record().vanished);
  // From then on the port takes nothing and gives nothing.
  uint32_t written = 1;
  const Bytes rest = image(1800, 2);
  sim::FlashTarget::port_tx(Port::kChannel, rest.data(), static_cast<uint32_t>(rest.size()), &written);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(sim::FlashTarget::port_rx_avail(Port::kChannel), 0u);
  ASSERT_EQ(port.target().file_request_record().reads.size(), 1u);
  EXPECT_EQ(port.target().file_request_record().reads[0].data, image(1200, 1));
}

}  // namespace
