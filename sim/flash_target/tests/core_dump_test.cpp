// The PSI's core-dump side driven with 8-byte commands written out by hand.
#include "core_dump.h"

#include "host_side.h"

#include <gtest/gtest.h>

namespace {

using namespace hostside;

// The check word is the XOR of the value's two halves and the code, 0x0000 ^ 0x1000 ^ 0x0010 =
// 0x1010, sent low byte first like the other fields.
const Bytes kListCommand = {0x00, 0x10, 0x00, 0x00, 0x10, 0x00, 0x10, 0x10};  // 4096, code 16

// Builds a command with code 0x11 and a matching check word, so a refusal of it must come from the
// index. For 0x10001 the two halves cancel and the check word is 0x0011.
Bytes file_command(uint32_t index) {
  const uint16_t check = static_cast<uint16_t>((index >> 16) ^ (index & 0xFFFF) ^ 0x11);
  return cat({le(index, 4), {0x11, 0x00}, le(check, 2)});
}

// Drains the output after the bytes go in, so the result holds what this call brought out. A
// command cut short stays in the server until a later call completes it.
Bytes feed(sim::CoreDumpServer& server, const Bytes& bytes) {
  server.take(bytes.data(), bytes.size());
  return server.take_output();
}

// The first size needs more than 16 bits and the last file is empty, which covers both ends of the
// size field.
sim::CoreDumpSetup three_files() {
  sim::CoreDumpSetup setup;
  setup.files = {{"cd_modem.bin", image(70000, 1)}, {"cd_app.bin", image(100, 2)}, {"cd_empty.bin", {}}};
  return setup;
}

TEST(CoreDumpList, Command16GetsTheDirectoryOf4096Bytes) {
  sim::CoreDumpServer server(three_files());
  const Bytes list = feed(server, kListCommand);
  ASSERT_EQ(list.size(), 4096u);
  // Two little-endian words open the directory: the marker 0x00010000, then the number of entries.
  EXPECT_EQ(Bytes(list.begin(), list.begin() + 8), (Bytes{0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00}));
  // Entries: uint32 size, 32 name bytes.
  EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 12), le(70000, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[12])), "cd_modem.bin");
  // An entry takes 4 + 32 = 36 bytes, so the second starts at 8 + 36 = 44 and the third at 80.
  EXPECT_EQ(Bytes(list.begin() + 44, list.begin() + 48), le(100, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[48])), "cd_app.bin");
  EXPECT_EQ(Bytes(list.begin() + 80, list.begin() + 84), le(0, 4));
  ASSERT_EQ(server.commands().size(), 1u);
  EXPECT_TRUE(server.commands()[0].check_ok);
}

TEST(CoreDumpFiles, EachFileCommandGetsThatFilesBytes) {
  const sim::CoreDumpSetup setup = three_files();
  sim::CoreDumpServer server(setup);
  feed(server, kListCommand);
  // Spelled out by hand for index 1, so file_command is not the sole source of the check word:
  // 0x0001 ^ 0x0011 = 0x0010.
  EXPECT_EQ(feed(server, {0x01, 0x00, 0x00, 0x00, 0x11, 0x00, 0x10, 0x00}), setup.files[1].data);
  EXPECT_EQ(feed(server, file_command(0)), setup.files[0].data);
  EXPECT_TRUE(feed(server, file_command(2)).empty());
  // Two commands in one write, split across writes.
  const Bytes both = cat({file_command(1), file_command(1)});
  // Five bytes stop inside the first command. The second write brings its last three bytes and the
  // whole second command, so both answers come out together.
  EXPECT_TRUE(feed(server, Bytes(both.begin(), both.begin() + 5)).empty());
  EXPECT_EQ(feed(server, Bytes(both.begin() + 5, both.end())), cat({setup.files[1].data, setup.files[1].data}));
}

TEST(CoreDumpFiles, CommandsTheServerCannotHonourGetNoAnswer) {
  struct Case {
    const char* name;
    Bytes command;
  };
  // One thing is wrong in each row. The first check word should be 0x0010; the other three match
  // their commands, so the index or the size alone decides. Index 0x10001 would hit file 1 if its
  // high half were dropped.
  const Case cases[] = {
      {"bad check word", {0x01, 0x00, 0x00, 0x00, 0x11, 0x00, 0x11, 0x00}},
      {"no such file", file_command(3)},
      {"index with a high half", file_command(0x10001)},
      {"list asked with another size", {0x00, 0x08, 0x00, 0x00, 0x10, 0x00, 0x10, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CoreDumpServer server(three_files());
    EXPECT_TRUE(feed(server, c.command).empty());
  }
}

TEST(CoreDumpList, SetupsPlayDirectoriesAHostMustNotTrust) {
  sim::CoreDumpSetup short_list = three_files();
  short_list.list_bytes = 100;
  EXPECT_EQ(sim::CoreDumpServer(short_list).list().size(), 100u);

  sim::CoreDumpSetup lying = three_files();
  // After the 8-byte head, 36-byte entries fit 113 times (8 + 113 * 36 = 4076).
  lying.count = 1000;  // more entries than 4096 bytes hold
  const Bytes list = sim::CoreDumpServer(lying).list();
  EXPECT_EQ(Bytes(list.begin() + 4, list.begin() + 8), le(1000, 4));

  sim::CoreDumpSetup long_name;
  long_name.files = {{std::string(32, 'a') + "tail", {1, 2}}};
  const Bytes named = sim::CoreDumpServer(long_name).list();
  EXPECT_EQ(Bytes(named.begin() + 12, named.begin() + 44), Bytes(32, 'a'));  // no NUL left

  sim::CoreDumpSetup no_dump = three_files();
  // The marker is the first word of the directory, so zero here shows up in bytes 0 to 3.
  no_dump.marker = 0;
  const Bytes empty = sim::CoreDumpServer(no_dump).list();
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 4), le(0, 4));
}

}  // namespace
